// The presets list and the import with no Secret Service on the session bus: every secret
// that must be stored fails, and the user gets the keyring alert, after the action. The alert says
// that there is no keyring service in the session, not that a keychain should be unlocked.
#include "EditPresetViewController.h"
#include "PresetImportExport.h"
#include "PresetViewController.h"
#include "PresetsListTestSupport.h"
#include "PresetsTestSupport.h"
#include "QRVStreamingPreset.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kKeychainText = keychainSaveFailedText(KeyringCause::NoService);
const QString kNotSavedText = keychainNotSavedText(KeyringCause::NoService);

class NoKeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearTestPresetsFolder();
        transfer.setFilePanel(panel);
        transfer.setKeychainReauth(std::make_shared<ScriptedReauth>());
        view = std::make_unique<PresetsViewController>(nullptr, &transfer);
        alerts->rows = [this] { return view->presetsArrayController()->rowCount(); };
        // A preset without secrets saves without the keyring.
        ASSERT_FALSE(makeListPreset("Kept")->saveFile());
        view->presetsArrayController()->reloadPresets();
    }
    void TearDown() override {
        view.reset();
        clearTestPresetsFolder();
    }
    QStringList presetFiles() {
        return QDir(QString::fromStdString(testPresetsFolder())).entryList(QDir::Files);
    }

    ScopedAlerts alerts;
    std::shared_ptr<ScriptedFilePanel> panel = std::make_shared<ScriptedFilePanel>();
    PresetImportExport transfer;
    std::unique_ptr<PresetsViewController> view;
};

TEST_F(NoKeyringTest, ApplyShowsTheKeyringAlertAfterTheReload) {
    view->didApplyPreset(makeListPreset("With key", "no-keyring-key"));
    EXPECT_TRUE(alerts->alerts.empty()) << "shown before the action finished";
    ASSERT_TRUE(finishKeyringSteps());
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts->alerts.size(), 1u);
    EXPECT_EQ(alerts->alerts[0].message, "Error saving your preset");
    EXPECT_EQ(alerts->alerts[0].informative, kKeychainText);
    EXPECT_EQ(alerts->alerts[0].style, AlertStyle::Warning);
    // Listed after the reload; the key never reached the file.
    EXPECT_EQ(alerts->alerts[0].listedRows, 2);
    EXPECT_EQ(listedNames(*view->presetsArrayController()), (std::vector<std::string>{"Kept", "With key"}));
    EXPECT_EQ(readTestPresetFile("With key.plist").find("no-keyring-key"), std::string::npos);
}

TEST_F(NoKeyringTest, ImportReportsTheKeyringAndNoSuccess) {
    QTemporaryDir dir;
    for (const char* name : {"Imported", "Kept"}) {
        auto preset = makeListPreset(name, "imported-key");
        preset->setUrl(qrv::Url::parse("rtmp://192.0.2.1/imported"));
        ASSERT_TRUE(preset->encryptWithkey("pw"));
        ASSERT_FALSE(preset->saveFileAtPath(dir.path().toStdString()));
    }
    const std::string kept = readTestPresetFile("Kept.plist");

    panel->scripts.push_back({true, dir.filePath("Imported.plist"), "pw", {}});
    transfer.importPresets();
    EXPECT_TRUE(alerts->alerts.empty());
    ASSERT_TRUE(finishKeyringSteps());
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts->messages(), QStringList{"Error saving your preset"});
    EXPECT_EQ(alerts->alerts[0].informative, kKeychainText);

    // Replacing a listed preset: without a keyring, whether it holds secrets the file does not
    // bring (a password, tokens) cannot be told, and nothing is replaced.
    alerts->alerts.clear();
    panel->scripts.push_back({true, dir.filePath("Kept.plist"), "pw", {}});
    transfer.importPresets();
    ASSERT_TRUE(finishKeyringSteps());
    QCoreApplication::processEvents();
    EXPECT_EQ(alerts->messages(), QStringList({"Another preset has already the same name.",
                                               "Error: The preset could not be replaced."}));
    EXPECT_EQ(alerts->alerts[1].informative, keychainNotReplacedText("Kept", KeyringCause::NoService));
    EXPECT_EQ(readTestPresetFile("Kept.plist"), kept);
    EXPECT_EQ(presetFiles(), QStringList({"Imported.plist", "Kept.plist"}));
}

// A preset whose older file still holds its stream key, edited under the same name or renamed
// while no keyring can take the key: its file stays as it was, key included, nothing else is
// written, and the alert says the change was not saved. The start-up's re-save says that the
// preset can still be used, as it can: its file still holds the key.
TEST_F(NoKeyringTest, AnEditOfAnOlderPresetKeepsItsFileWithItsKey) {
    for (const QString newName : {"Old", "Renamed"}) {
        SCOPED_TRACE(newName.toStdString());
        const std::string before = writeOldPresetWithPlainKey("Old", "plain-old-key");
        auto& model = *view->presetsArrayController();
        model.reloadPresets();
        ASSERT_TRUE(finishKeyringSteps());
        QCoreApplication::processEvents();
        ASSERT_EQ(alerts->messages(), QStringList{"Error saving your preset"}) << "the start-up's re-save";
        EXPECT_EQ(alerts->alerts[0].informative, keychainMigrationText(KeyringCause::NoService));
        alerts->alerts.clear();
        ASSERT_EQ(readTestPresetFile("Old.plist"), before);
        EXPECT_EQ(model.presetAt(model.rowCount() - 1)->streamKey(), "plain-old-key") << "it can be used";

        view->editPreset(model.presetAt(model.rowCount() - 1));
        ASSERT_TRUE(finishKeyringSteps());
        auto* sheet = view->editPresetViewController();
        ASSERT_TRUE(sheet->isVisible());
        auto* editor = sheet->presetViewController();
        retype(editor->nameTextField(), newName);
        auto* key = editor->findChild<QLineEdit*>("streamKeyTextField");
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->text(), "plain-old-key");
        QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
        ASSERT_TRUE(finishKeyringSteps());
        QCoreApplication::processEvents();

        ASSERT_EQ(alerts->messages(), QStringList{"Error saving your preset"});
        EXPECT_EQ(alerts->alerts[0].informative, kNotSavedText);
        EXPECT_EQ(readTestPresetFile("Old.plist"), before);
        EXPECT_EQ(presetFiles(), QStringList({"Kept.plist", "Old.plist"}));
        EXPECT_EQ(listedNames(model), (std::vector<std::string>{"Kept", "Old"}));
        alerts->alerts.clear();
    }
}

// No keyring in the session: the real keyring prompt has nothing to re-authenticate to, and the
// export goes on to its panel. The preset's stored secrets cannot be asked for: it fails rather
// than be written without them.
TEST_F(NoKeyringTest, ExportGoesOnToThePanelAndWritesNoFileWithoutTheSecrets) {
    transfer.setKeychainReauth(std::make_shared<SecretServiceKeychainReauth>());
    QTemporaryDir folder;
    panel->scripts.push_back({true, folder.path(), "pw", "pw"});
    // A copy, as the list hands its presets to the export: its identifier may name stored secrets.
    transfer.exportPresets({makeListPreset("Loose", "loose-key")->copy()});
    ASSERT_TRUE(finishKeyringSteps());
    ASSERT_EQ(panel->shown.size(), 1u) << "the export ended before its panel";
    ASSERT_EQ(alerts->messages(), QStringList{"Error: Something went wrong with one or more presets !"});
    EXPECT_EQ(alerts->alerts[0].informative, keychainExportFailedText("Loose", KeyringCause::NoService));
    EXPECT_FALSE(QFile::exists(folder.filePath("Loose.plist")));
}

// A preset whose secrets cannot be deleted stays, file and row; the alert is about a delete, and
// says why.
TEST_F(NoKeyringTest, DeleteKeepsThePresetAndSaysThereIsNoKeyringService) {
    // Its file is written, without the key the keyring could not take.
    ASSERT_TRUE(makeListPreset("Keyed", "keyed-key")->saveFile());
    ASSERT_TRUE(testPresetFileExists("Keyed.plist"));
    auto& model = *view->presetsArrayController();
    model.reloadPresets();
    const std::string before = readTestPresetFile("Keyed.plist");
    model.setSelectedObjects({model.presetAt(1)});
    alerts->answers = {AlertFirstButtonReturn}; // "Delete"
    view->deleteSelectedPresets();
    ASSERT_TRUE(finishKeyringSteps());
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts->messages(), QStringList({"Warning !", "Error deleting the preset"}));
    EXPECT_EQ(alerts->alerts[1].informative, keychainDeleteFailedText(KeyringCause::NoService));
    EXPECT_EQ(readTestPresetFile("Keyed.plist"), before);
    EXPECT_EQ(listedNames(model), (std::vector<std::string>{"Kept", "Keyed"}));
}

} // namespace
