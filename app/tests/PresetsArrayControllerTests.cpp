#include "CustomPresetViewController.h"
#include "EditPresetViewController.h"
#include "KeyringTestSupport.h"
#include "PresetsArrayController.h"
#include "PresetsTestSupport.h"
#include "QRVKeychain.h"
#include "QRVStreamingPreset.h"
#include "QRVStreamingPresetController.h"
#include "ShellTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace {

using PresetPtr = std::shared_ptr<QRVStreamingPreset>;

PresetPtr makePreset(const std::string& name, std::optional<std::string> key = std::nullopt) {
    auto preset = std::make_shared<QRVStreamingPreset>();
    preset->setName(name);
    preset->setDestination("custom");
    preset->setUrl(qrv::Url::parse("rtmp://127.0.0.1:1935/live"));
    preset->setStreamKey(std::move(key));
    return preset;
}

// A preset holding every kind of secret: stream key "key-a", login "user", password "pw".
PresetPtr presetWithEverySecret(const std::string& name) {
    auto preset = makePreset(name, "key-a");
    preset->setAuthLogin("user");
    preset->setAuthPassword("pw");
    return preset;
}

std::vector<std::string> names(const PresetList& presets) {
    std::vector<std::string> result;
    for (const auto& preset : presets) {
        result.push_back(preset->name());
    }
    return result;
}

std::optional<std::string> storedSecret(const std::string& uniqueID, const std::string& account) {
    return QRVKeychain::passwordForService("com.quorvelmedia.Velloria." + uniqueID + "." + account, uniqueID);
}

// Captures what the code under test writes to standard output.
struct StdoutCapture {
    std::ostringstream text;
    std::streambuf* previous = std::cout.rdbuf(text.rdbuf());
    ~StdoutCapture() { std::cout.rdbuf(previous); }
};

class PresetsArrayControllerTest : public ::testing::Test {
protected:
    void SetUp() override { clearTestPresetsFolder(); }
    void TearDown() override { clearTestPresetsFolder(); }
    PresetsArrayController model;
};

TEST_F(PresetsArrayControllerTest, ArrangesByNameAsAFileBrowserDoes) {
    ASSERT_EQ(model.addAndSave({makePreset("b"), makePreset("a10"), makePreset("A9")}), std::nullopt);
    EXPECT_EQ(names(model.arrangedObjects()), (std::vector<std::string>{"A9", "a10", "b"}));
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "A9");
    ASSERT_EQ(model.reloadPresets(), std::nullopt);
    EXPECT_EQ(names(model.arrangedObjects()), (std::vector<std::string>{"A9", "a10", "b"}));
}

TEST_F(PresetsArrayControllerTest, IdentityIsTheObject) {
    auto first = makePreset("Same");
    ASSERT_EQ(model.addAndSave({first}), std::nullopt);
    auto twin = first->copy();
    EXPECT_EQ(model.indexOf(first), 0);
    EXPECT_EQ(model.indexOf(twin), -1);
    model.removeAndDelete({twin}); // not listed: the list stays, its file goes with the twin
    EXPECT_EQ(model.arrangedObjects().size(), 1u);
}

TEST_F(PresetsArrayControllerTest, FirstPresetByCanonicalNameWithCase) {
    const PresetList presets{makePreset(QString::fromUtf8("Caf\u00e9").toStdString()), makePreset("Studio")};
    EXPECT_EQ(firstPreset(QString::fromUtf8("Cafe\u0301"), presets), presets[0]);
    EXPECT_EQ(firstPreset("Studio", presets), presets[1]);
    EXPECT_EQ(firstPreset("studio", presets), nullptr);
    EXPECT_EQ(firstPreset("Studio ", presets), nullptr);
}

TEST_F(PresetsArrayControllerTest, ReloadRewritesOlderPresetsOnce) {
    auto old = makePreset("Old");
    old->setVersion(1.2);
    old->saveFile(); // written as it is: the store raises the version itself
    std::string file = readTestPresetFile("Old.plist");
    ASSERT_FALSE(file.empty());
    // Put the older version back into the file, as an older program wrote it.
    const std::string from = "<real>1.5</real>";
    ASSERT_NE(file.find(from), std::string::npos) << file;
    file.replace(file.find(from), from.size(), "<real>1.2</real>");
    {
        QFile out(QString::fromStdString(testPresetsFolder() + "/Old.plist"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(file.data(), qint64(file.size()));
    }
    ASSERT_EQ(model.addAndSave({makePreset("Current")}), std::nullopt);
    {
        StdoutCapture capture;
        ASSERT_EQ(model.reloadPresets(), std::nullopt);
        EXPECT_EQ(capture.text.str(), "Preset: Old was updated\n");
    }
    EXPECT_NE(readTestPresetFile("Old.plist").find(from), std::string::npos);
    {
        StdoutCapture capture;
        ASSERT_EQ(model.reloadPresets(), std::nullopt);
        EXPECT_EQ(capture.text.str(), "");
    }
    EXPECT_TRUE(model.selectedObjects().empty());
}

// The re-save of a file whose name is not the one its preset's name gives (the folder's listing
// takes any letter case of ".plist" and removes every ".plist") replaces that very file: no second
// file beside it, which would hold the same identifier and be re-saved at every start, and no
// other preset's file in its place.
TEST_F(PresetsArrayControllerTest, ReloadReSavesAnOlderFileInItsOwnPlace) {
    const std::string folder = testPresetsFolder();
    auto other = makePreset("x", "other-key");
    ASSERT_EQ(model.addAndSave({other}), std::nullopt);
    const std::string otherFile = readTestPresetFile("x.plist");
    for (const std::string file : {"Odd.PLIST", "x.plist.plist"}) {
        auto older = makePreset("older");
        older->setVersion(1.2);
        qrv::plist::Dict dict = older->settings();
        dict.set("key", std::string("plain-key-of-") + file);
        const std::string xml = qrv::plist::toXML(qrv::plist::Value(dict));
        QFile out(QString::fromStdString(folder + "/" + file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(xml.data(), qint64(xml.size()));
    }
    ASSERT_EQ(model.reloadPresets(), std::nullopt);
    EXPECT_EQ(QDir(QString::fromStdString(folder)).entryList(QDir::Files),
              (QStringList{"Odd.PLIST", "x.plist", "x.plist.plist"}));
    EXPECT_EQ(readTestPresetFile("x.plist"), otherFile);
    for (const std::string file : {"Odd.PLIST", "x.plist.plist"}) {
        SCOPED_TRACE(file);
        const std::string text = readTestPresetFile(file);
        EXPECT_NE(text.find("<real>1.5</real>"), std::string::npos) << text;
        EXPECT_EQ(text.find("plain-key-of-"), std::string::npos) << text;
        auto reread = QRVStreamingPreset::initWithContentOfFile(folder + "/" + file);
        EXPECT_EQ(storedSecret(reread->uniqueID(), "streamKey"), "plain-key-of-" + file);
    }
    StdoutCapture capture;
    ASSERT_EQ(model.reloadPresets(), std::nullopt);
    EXPECT_EQ(capture.text.str(), "");
}

TEST_F(PresetsArrayControllerTest, AddAndSaveStopsAtTheFirstFailure) {
    EXPECT_EQ(model.addAndSave({}), std::nullopt);
    EXPECT_EQ(model.rowCount(), 0);
    // The store refuses a name that would leave the presets folder.
    const auto error = model.addAndSave({makePreset("One"), makePreset("Two/x"), makePreset("Three")});
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(names(model.arrangedObjects()), (std::vector<std::string>{"One", "Two/x"}));
    EXPECT_TRUE(testPresetFileExists("One.plist"));
    EXPECT_FALSE(testPresetFileExists("Three.plist"));
}

TEST_F(PresetsArrayControllerTest, RemoveAndDeleteTakesFileAndSecrets) {
    auto preset = makePreset("Gone", "k-gone");
    ASSERT_EQ(model.addAndSave({preset, makePreset("Kept")}), std::nullopt);
    ASSERT_EQ(storedSecret(preset->uniqueID(), "streamKey"), "k-gone");
    model.setSelectedObjects({preset});
    model.removeAndDelete({preset});
    EXPECT_EQ(names(model.arrangedObjects()), (std::vector<std::string>{"Kept"}));
    EXPECT_FALSE(testPresetFileExists("Gone.plist"));
    EXPECT_EQ(storedSecret(preset->uniqueID(), "streamKey"), std::nullopt);
    EXPECT_TRUE(model.selectedObjects().empty());
}

// Two files of this user's with one identifier (a preset file copied by hand) share their items.
// Deleting either, in either order, leaves the other its key, and so does an edit of one that
// drops the key; the last one deleted takes the items with it.
TEST_F(PresetsArrayControllerTest, AFileCopiedByHandKeepsItsKey) {
    // Original and its copy listed; the listed preset of that name.
    const auto seedPair = [this] {
        clearTestPresetsFolder();
        auto original = makePreset("Original", "shared-key");
        EXPECT_EQ(model.addAndSave({original}), std::nullopt);
        EXPECT_TRUE(QFile::copy(QString::fromStdString(testPresetsFolder() + "/Original.plist"),
                                QString::fromStdString(testPresetsFolder() + "/Copy.plist")));
        EXPECT_EQ(model.reloadPresets(), std::nullopt);
        EXPECT_EQ(names(model.arrangedObjects()), (std::vector<std::string>{"Copy", "Original"}));
        return original->uniqueID();
    };
    const auto keyOfTheFile = [](const std::string& name) {
        return QRVStreamingPreset::initWithContentOfFile(testPresetsFolder() + "/" + name + ".plist")
            ->streamKey();
    };
    for (const bool originalFirst : {true, false}) {
        SCOPED_TRACE(originalFirst ? "the original first" : "the copy first");
        const std::string id = seedPair();
        const PresetPtr first = model.presetAt(originalFirst ? 1 : 0);
        const PresetPtr second = model.presetAt(originalFirst ? 0 : 1);
        EXPECT_TRUE(model.removeAndDelete({first}).empty());
        EXPECT_EQ(names(model.arrangedObjects()), std::vector<std::string>{second->name()});
        EXPECT_EQ(keyOfTheFile(second->name()), "shared-key");
        EXPECT_TRUE(model.removeAndDelete({second}).empty());
        EXPECT_EQ(storedSecret(id, "streamKey"), std::nullopt);
    }

    const std::string id = seedPair();
    auto edited = model.presetAt(0)->copy();
    ASSERT_EQ(edited->streamKey(), "shared-key");
    edited->setStreamKey(std::nullopt);
    ASSERT_EQ(model.replacePresets({0}, {edited}), std::nullopt);
    EXPECT_EQ(keyOfTheFile("Original"), "shared-key");
    EXPECT_EQ(storedSecret(id, "streamKey"), "shared-key");
}

TEST_F(PresetsArrayControllerTest, RenameLeavesOnlyTheNewFileAndKeepsTheSecrets) {
    auto a = presetWithEverySecret("A");
    ASSERT_EQ(model.addAndSave({a}), std::nullopt);
    auto edited = a->copy();
    edited->setName("B");
    ASSERT_EQ(model.replacePresets({model.indexOf(a)}, {edited}), std::nullopt);
    EXPECT_FALSE(testPresetFileExists("A.plist"));
    EXPECT_TRUE(testPresetFileExists("B.plist"));
    EXPECT_EQ(storedSecret(a->uniqueID(), "streamKey"), "key-a");
    EXPECT_EQ(storedSecret(a->uniqueID(), "serverPassword"), "pw");
    EXPECT_EQ(names(model.arrangedObjects()), (std::vector<std::string>{"B"}));
    EXPECT_EQ(model.arrangedObjects()[0], edited);
    EXPECT_EQ(model.replacePresets({7}, {makePreset("C")}), std::nullopt); // no such row: nothing
    EXPECT_EQ(model.rowCount(), 1);
}

TEST_F(PresetsArrayControllerTest, DroppedPasswordLeavesNoItemBehind) {
    auto a = presetWithEverySecret("A");
    ASSERT_EQ(model.addAndSave({a}), std::nullopt);
    auto edited = a->copy();
    edited->setAuthLogin(std::nullopt);
    edited->setAuthPassword(std::nullopt);
    ASSERT_EQ(model.replacePresets({0}, {edited}), std::nullopt);
    EXPECT_EQ(storedSecret(a->uniqueID(), "serverPassword"), std::nullopt);
    EXPECT_EQ(storedSecret(a->uniqueID(), "streamKey"), "key-a");
    ASSERT_EQ(model.reloadPresets(), std::nullopt);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.presetAt(0)->authPassword(), std::nullopt);
    EXPECT_EQ(model.presetAt(0)->streamKey(), "key-a");
}

// A locked keyring refuses the new secrets: the old preset keeps its file, its items and its row.
TEST_F(PresetsArrayControllerTest, FailedReplaceKeepsTheOldPreset) {
    auto a = makePreset("A", "key-a");
    ASSERT_EQ(model.addAndSave({a, makePreset("Other")}), std::nullopt);
    const std::string oldFile = readTestPresetFile("A.plist");
    for (const std::string newName : {"A", "B"}) {
        SCOPED_TRACE(newName);
        auto edited = a->copy();
        edited->setName(newName);
        edited->setStreamKey("key-new");
        ASSERT_TRUE(qrvtest::lockDefaultCollection());
        const auto error = model.replacePresets({model.indexOf(a)}, {edited});
        ASSERT_TRUE(qrvtest::unlockDefaultCollection());
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(readTestPresetFile("A.plist"), oldFile);
        EXPECT_FALSE(testPresetFileExists("B.plist"));
        EXPECT_EQ(storedSecret(a->uniqueID(), "streamKey"), "key-a");
        EXPECT_EQ(names(model.arrangedObjects()), (std::vector<std::string>{"A", "Other"}));
        EXPECT_EQ(model.arrangedObjects()[0], a);
    }
}

// An edit whose save fails (its folder cannot be made) leaves the old preset's file byte for byte
// and its key as they were; nothing is written back through a save.
TEST_F(PresetsArrayControllerTest, AFailedEditLeavesTheOldFileAndKeyAsTheyWere) {
    auto a = makePreset("Rolled", "rolled-secret-key");
    ASSERT_EQ(model.addAndSave({a}), std::nullopt);
    const std::string before = readTestPresetFile("Rolled.plist");
    for (const std::string newName : {"Rolled", "Renamed"}) {
        SCOPED_TRACE(newName);
        auto edited = a->copy();
        edited->setName(newName);
        edited->setStreamKey("edited-secret-key");
        std::optional<qrv::Error> error;
        {
            UnreachablePresetsFolder unreachable;
            error = model.replacePresets({model.indexOf(a)}, {edited});
        }
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(readTestPresetFile("Rolled.plist"), before);
        EXPECT_FALSE(testPresetFileExists("Renamed.plist"));
        EXPECT_EQ(storedSecret(a->uniqueID(), "streamKey"), "rolled-secret-key");
        EXPECT_EQ(names(model.arrangedObjects()), std::vector<std::string>{"Rolled"});
        EXPECT_EQ(model.arrangedObjects()[0], a);
    }
}

// The whole road of an edit: sheet, Apply, replace, reload.
TEST_F(PresetsArrayControllerTest, EditedStreamKeyReachesTheKeyring) {
    ScopedAlertRecorder alerts;
    ASSERT_EQ(model.addAndSave({makePreset("Studio", "old-key")}), std::nullopt);
    ASSERT_EQ(model.reloadPresets(), std::nullopt);
    const PresetPtr listed = model.presetAt(0);

    EditPresetViewController sheet;
    RecordingEditDelegate delegate;
    std::optional<qrv::Error> replaceError;
    delegate.onApply = [&](PresetPtr applied) {
        replaceError = model.replacePresets({model.indexOf(listed)}, {applied});
    };
    sheet.setDelegate(&delegate);
    sheet.setListedPresets([&] { return model.arrangedObjects(); });
    sheet.setPreset(listed);
    sheet.open();
    auto* key = sheet.containerView()->findChild<QLineEdit*>("streamKeyTextField");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->text(), "old-key");
    retype(key, "new-key");
    QTest::mouseClick(sheet.applyButton(), Qt::LeftButton);
    ASSERT_TRUE(alerts.presenter->alerts.empty()) << alerts.presenter->messages().join("|").toStdString();
    ASSERT_EQ(delegate.applied.size(), 1u);
    ASSERT_EQ(replaceError, std::nullopt);

    ASSERT_EQ(model.reloadPresets(), std::nullopt);
    EXPECT_EQ(storedSecret(listed->uniqueID(), "streamKey"), "new-key");
    EXPECT_EQ(model.presetAt(0)->streamKey(), "new-key");
    EXPECT_EQ(readTestPresetFile("Studio.plist").find("new-key"), std::string::npos);
}

} // namespace
