// The machine-wide presets folder as users share it: run by shared-presets-folder.sh as user
// 65534 over a sticky folder (1777) that holds "Theirs.plist", a preset file of another user.
// The library refuses to replace or delete it (the sticky bit would too); the list says so,
// naming the preset, and loses nothing.
#include "EditPresetViewController.h"
#include "PresetImportExport.h"
#include "PresetViewController.h"
#include "PresetsListTestSupport.h"
#include "PresetsTestSupport.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include <cstdlib>
#include <filesystem>

namespace {

class SharedPresetsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const char* shared = std::getenv("SHARED_PRESETS_SUPPORT_DIR");
        ASSERT_NE(shared, nullptr) << "run by shared-presets-folder.sh";
        setenv("QRV_SYSTEM_SUPPORT_DIR", shared, 1);
        theirs = QRVStreamingPreset::locationPath() + "/Theirs.plist";
        theirsBefore = readAll(QString::fromStdString(theirs));
        ASSERT_FALSE(theirsBefore.isEmpty());
        view = std::make_unique<PresetsViewController>(nullptr, &transfer);
        ASSERT_EQ(model().reloadPresets(), std::nullopt);
        ASSERT_EQ(listedNames(model()), std::vector<std::string>{"Theirs"});
    }

    PresetsArrayController& model() { return *view->presetsArrayController(); }
    // The one alert the action posted, once the event loop has run.
    ShownAlert postedAlert() {
        EXPECT_TRUE(finishKeyringSteps());
        QCoreApplication::processEvents();
        EXPECT_EQ(alerts->alerts.size(), 1u) << alerts->messages().join("|").toStdString();
        return alerts->alerts.empty() ? ShownAlert{} : alerts->alerts.front();
    }
    void expectTheirsUntouched() { EXPECT_EQ(readAll(QString::fromStdString(theirs)), theirsBefore); }

    std::string theirs;
    QByteArray theirsBefore;
    ScopedAlerts alerts;
    PresetImportExport transfer;
    std::unique_ptr<PresetsViewController> view;
};

TEST_F(SharedPresetsFolder, SavingOverAnotherUsersPresetNamesTheFile) {
    view->didApplyPreset(makeListPreset("Theirs"));
    const ShownAlert alert = postedAlert();
    EXPECT_EQ(alert.message, "Error saving your preset");
    EXPECT_EQ(alert.informative,
              "Reopen the streaming preset, and check your settings again\nThe preset “Theirs” belongs to "
              "another user.");
    expectTheirsUntouched();
    EXPECT_EQ(listedNames(model()), std::vector<std::string>{"Theirs"});
}

// Renamed, the edit would write a file of this user's under the other preset's identifier before
// the old file turned out not to be ours to remove.
TEST_F(SharedPresetsFolder, EditingOrRenamingAnotherUsersPresetWritesNothing) {
    for (const char* name : {"Theirs", "Renamed"}) {
        SCOPED_TRACE(name);
        view->editPreset(model().presetAt(0));
        ASSERT_TRUE(finishKeyringSteps());
        auto* sheet = view->editPresetViewController();
        ASSERT_TRUE(sheet->isVisible());
        QLineEdit* field = sheet->presetViewController()->nameTextField();
        field->selectAll();
        QTest::keyClicks(field, QString::fromUtf8(name));
        QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
        const ShownAlert alert = postedAlert();
        alerts->alerts.clear();
        EXPECT_EQ(alert.message, "Error saving your preset");
        EXPECT_TRUE(alert.informative.endsWith("The preset “Theirs” belongs to another user."))
            << alert.informative.toStdString();
        EXPECT_FALSE(std::filesystem::exists(QRVStreamingPreset::locationPath() + "/Renamed.plist"));
        expectTheirsUntouched();
        EXPECT_EQ(listedNames(model()), std::vector<std::string>{"Theirs"});
    }
}

TEST_F(SharedPresetsFolder, DeletingAnotherUsersPresetKeepsItListed) {
    alerts->answers = {AlertFirstButtonReturn}; // "Delete"
    model().setSelectedObjects({model().presetAt(0)});
    view->deleteSelectedPresets();
    ASSERT_EQ(alerts->alerts.size(), 1u);
    EXPECT_EQ(alerts->alerts[0].message, "Warning !");
    alerts->alerts.clear();
    // A refused delete is told as a delete, with its reason and what can be done about it.
    const ShownAlert alert = postedAlert();
    EXPECT_EQ(alert.message, "Error deleting the preset");
    EXPECT_EQ(alert.informative, anotherUsersDeleteText("Theirs"));
    expectTheirsUntouched();
    EXPECT_EQ(listedNames(model()), std::vector<std::string>{"Theirs"});
}

// The folder still serves its user: a preset of one's own is saved as anywhere. Without a
// keyring here its secrets cannot be removed, so its delete is refused and the file kept.
TEST_F(SharedPresetsFolder, OwnPresetsAreSavedAndKeptWhenTheirSecretsCannotGo) {
    const auto mine = makeListPreset("Mine");
    ASSERT_EQ(model().addAndSave({mine}), std::nullopt);
    const std::string path = QRVStreamingPreset::locationPath() + "/Mine.plist";
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(model().removeAndDelete({mine}).size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(path));
    model().reloadPresets();
    EXPECT_EQ(listedNames(model()), (std::vector<std::string>{"Mine", "Theirs"}));
    expectTheirsUntouched();
}

} // namespace
