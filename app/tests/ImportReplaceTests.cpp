// An import answered "Replace" over a listed preset, on each road where the keyring does not take
// the imported key (no Secret Service on the bus, the login keyring locked with no display, the
// keyring's prompt dismissed) and on the road where it does. One program; each harness run names
// its road in QRV_KEYRING_ROAD (see import-replace.cmake). The program's windows stay offscreen.
#include "KeyringPromptAnswer.h"
#include "KeyringTestSupport.h"
#include "PresetImportExport.h"
#include "PresetsListTestSupport.h"
#include "PresetsTestSupport.h"
#include "QRVKeychain.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using PresetPtr = std::shared_ptr<QRVStreamingPreset>;

enum class Road { NoKeyring, LockedWithoutDisplay, PromptDismissed, KeyringTakesTheKey };

Road road() {
    const QByteArray name = qgetenv("QRV_KEYRING_ROAD");
    if (name == "no-keyring") {
        return Road::NoKeyring;
    }
    if (name == "locked-without-display") {
        return Road::LockedWithoutDisplay;
    }
    if (name == "prompt-dismissed") {
        return Road::PromptDismissed;
    }
    EXPECT_EQ(name, "keyring-takes-the-key");
    return Road::KeyringTakesTheKey;
}

bool hasKeyring() {
    return road() != Road::NoKeyring;
}

std::optional<std::string> storedKey(const std::string& uniqueID) {
    return QRVKeychain::passwordForService("com.quorvelmedia.Velloria." + uniqueID + ".streamKey", uniqueID);
}

class ImportReplace : public ::testing::Test {
protected:
    void SetUp() override {
        clearTestPresetsFolder();
        transfer.setFilePanel(panel);
        ASSERT_TRUE(exportDir.isValid());
    }
    void TearDown() override {
        view.reset();
        clearTestPresetsFolder();
        if (hasKeyring()) {
            qrvtest::unlockDefaultCollection();
        }
    }
    PresetsArrayController& model() { return *view->presetsArrayController(); }
    // Runs the keyring step under way to its end, its prompt answered as the road's user does.
    void finishStep() {
        if (road() == Road::PromptDismissed && KeyringReadiness::pendingCount() > 0) {
            PromptAnswer helper({"dismiss"});
            EXPECT_TRUE(finishKeyringSteps());
            EXPECT_EQ(helper.finish(), 0);
        } else {
            EXPECT_TRUE(finishKeyringSteps());
        }
        QCoreApplication::processEvents();
    }
    // A start as the user's, with the keyring as the road has it: an older file is re-saved when
    // the keyring takes its key. Returns the identifier of the one listed preset, "Old".
    std::string startWithOldListed() {
        if (road() == Road::LockedWithoutDisplay || road() == Road::PromptDismissed) {
            EXPECT_TRUE(qrvtest::lockDefaultCollection());
        }
        view = std::make_unique<PresetsViewController>(nullptr, &transfer);
        finishStep();
        EXPECT_EQ(listedNames(model()), std::vector<std::string>{"Old"});
        alerts->alerts.clear();
        return model().arrangedObjects().empty() ? std::string() : model().presetAt(0)->uniqueID();
    }
    // Imports the file (password "pw"), the alerts answered in this order.
    void importAnswering(const QString& path, std::deque<int> answers) {
        alerts->answers = std::move(answers);
        panel->scripts.push_back({true, path, "pw", {}});
        view->importPresets();
        finishStep();
    }
    // The preset "Old" exported with its own key, as another installation hands it over.
    QString exportedOld(const std::string& key) {
        auto exported = makeListPreset("Old", key);
        EXPECT_TRUE(exported->encryptWithkey("pw"));
        const std::string xml = qrv::plist::toXML(qrv::plist::Value(exported->settings()));
        const QString path = exportDir.filePath("Old.plist");
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(xml.data(), qint64(xml.size()));
        return path;
    }

    ScopedAlerts alerts;
    std::shared_ptr<ScriptedFilePanel> panel = std::make_shared<ScriptedFilePanel>();
    PresetImportExport transfer;
    std::unique_ptr<PresetsViewController> view;
    QTemporaryDir exportDir;
};

// The listed "Old" is of an older format, its stream key in its file (kept there until the keyring
// takes it), or of the current one, its key in the keyring. A failed import leaves its file byte
// for byte and its keyring item as they were, lists it, and says that nothing was saved; a keyring
// that takes the key ends with the imported preset saved with it and the old one gone.
TEST_F(ImportReplace, TheReplacedPresetStaysWholeUntilTheImportIsSavedWhole) {
    for (const bool older : {true, false}) {
        SCOPED_TRACE(older ? "older format, key in the file" : "current format, key in the keyring");
        view.reset();
        clearTestPresetsFolder();
        alerts->alerts.clear();
        if (hasKeyring()) {
            ASSERT_TRUE(qrvtest::unlockDefaultCollection());
        }
        if (older) {
            writeOldPresetWithPlainKey("Old", "old-key");
        } else {
            const auto error = makeListPreset("Old", "old-key")->saveFile();
            EXPECT_EQ(error.has_value(), !hasKeyring());
        }
        const std::string importedKey = older ? "imported-key-1" : "imported-key-2";
        const QString imported = exportedOld(importedKey);
        const std::string oldID = startWithOldListed();
        const std::string before = readTestPresetFile("Old.plist");
        importAnswering(imported, {AlertFirstButtonReturn}); // "Replace"

        ASSERT_EQ(listedNames(model()), std::vector<std::string>{"Old"});
        const PresetPtr listed = model().presetAt(0);
        if (road() == Road::KeyringTakesTheKey) {
            EXPECT_EQ(alerts->messages(),
                      QStringList({"Another preset has already the same name.", "Import succeded !"}));
            const std::string file = readTestPresetFile("Old.plist");
            EXPECT_EQ(file.find(importedKey), std::string::npos);
            EXPECT_EQ(file.find("old-key"), std::string::npos);
            EXPECT_NE(listed->uniqueID(), oldID);
            EXPECT_EQ(storedKey(listed->uniqueID()), importedKey);
            EXPECT_EQ(storedKey(oldID), std::nullopt);
            EXPECT_EQ(keyringItemsHolding(importedKey), 1);
            continue;
        }
        if (hasKeyring()) {
            ASSERT_EQ(alerts->messages(),
                      QStringList({"Another preset has already the same name.", "Error saving your preset"}));
            EXPECT_EQ(alerts->alerts[1].informative, keychainNotSavedText(KeyringCause::Refused));
        } else {
            // Whether Old holds secrets the file does not bring (a password, tokens) cannot be told
            // without a keyring: nothing is replaced.
            ASSERT_EQ(alerts->messages(), QStringList({"Another preset has already the same name.",
                                                       "Error: The preset could not be replaced."}));
            EXPECT_EQ(alerts->alerts[1].informative,
                      keychainNotReplacedText("Old", hasKeyring() ? KeyringCause::Refused
                                                                  : KeyringCause::NoService));
        }
        EXPECT_EQ(readTestPresetFile("Old.plist"), before);
        EXPECT_EQ(listed->uniqueID(), oldID);
        if (hasKeyring()) {
            ASSERT_TRUE(qrvtest::unlockDefaultCollection());
            EXPECT_EQ(storedKey(oldID), older ? std::nullopt : std::optional<std::string>("old-key"));
            EXPECT_EQ(keyringItemsHolding(importedKey), 0);
        }
        // Without a keyring, a key that was never in the file is nowhere.
        EXPECT_EQ(listed->streamKey(),
                  older || hasKeyring() ? std::optional<std::string>("old-key") : std::nullopt);
    }
}

// A plain copy of the listed "Old" (a backup of its file: its key is in the keyring, not in the
// file) imported with "Replace". Where the keyring cannot be read, the import cannot tell whether it
// would delete Old's key, and replaces nothing; where it can, it asks first, and the answer that
// Return gives keeps Old whole. Either way Old's file, identifier and key stay as they were.
TEST_F(ImportReplace, APlainCopyNeverDeletesAKeyUnasked) {
    if (hasKeyring()) {
        ASSERT_TRUE(qrvtest::unlockDefaultCollection());
    }
    const auto error = makeListPreset("Old", "old-key")->saveFile();
    EXPECT_EQ(error.has_value(), !hasKeyring());
    const std::string before = readTestPresetFile("Old.plist");
    const QString copy = exportDir.filePath("Old.plist");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(testPresetsFolder() + "/Old.plist"), copy));
    const std::string oldID = startWithOldListed();
    importAnswering(copy, {AlertFirstButtonReturn, AlertFirstButtonReturn}); // "Replace", then Return

    if (road() == Road::KeyringTakesTheKey) {
        EXPECT_EQ(alerts->messages(), QStringList({"Another preset has already the same name.",
                                                   "Replacing “Old” deletes its stream key."}));
    } else {
        ASSERT_EQ(alerts->messages(), QStringList({"Another preset has already the same name.",
                                                   "Error: The preset could not be replaced."}));
        EXPECT_EQ(
            alerts->alerts[1].informative,
            keychainNotReplacedText("Old", hasKeyring() ? KeyringCause::Refused : KeyringCause::NoService));
    }
    EXPECT_EQ(readTestPresetFile("Old.plist"), before);
    ASSERT_EQ(listedNames(model()), std::vector<std::string>{"Old"});
    EXPECT_EQ(model().presetAt(0)->uniqueID(), oldID);
    if (hasKeyring()) {
        ASSERT_TRUE(qrvtest::unlockDefaultCollection());
        EXPECT_EQ(storedKey(oldID), "old-key");
    }
}

} // namespace
