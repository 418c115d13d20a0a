// Runs inside tests/support/with-keyring (presets read from files ask the keyring for secrets).
#include "PresetTestSupport.h"
#include "QRVStreamingPreset.h"
#include "QRVStreamingPresetController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

void writePreset(const std::string& dir, const std::string& name, const std::string& uniqueID) {
    qrvtest::writeText(dir + "/" + name + ".plist",
                       "<plist version=\"1.0\"><dict><key>uniqueID</key><string>" + uniqueID +
                           "</string></dict></plist>");
}

TEST(PresetController, ListsPresetFilesInFileBrowserOrder) {
    qrvtest::TempDir dir;
    for (const char* name : {"Preset 10", "preset 2", "Preset 1", "b", "A"}) {
        writePreset(dir.path(), name, std::string("ID-") + name);
    }
    qrvtest::writeText(dir / "notes.txt", "not a preset");
    qrvtest::writeText(dir / ".qrv-save-abcdef", "half written");
    std::vector<std::string> names;
    for (const auto& p : QRVStreamingPresetController(dir.path()).presets()) {
        names.push_back(p->name());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "Preset 1", "preset 2", "Preset 10"}));
}

TEST(PresetController, FindsByUniqueIDTheFirstInSortedOrder) {
    qrvtest::TempDir dir;
    writePreset(dir.path(), "Zed", "SAME");
    writePreset(dir.path(), "Alpha", "SAME");
    writePreset(dir.path(), "Other", "OTHER");
    QRVStreamingPresetController controller(dir.path());
    EXPECT_EQ(controller.presetNameForUniqueID("SAME"), "Alpha");
    EXPECT_EQ(controller.presetFileNameForUniqueID("OTHER"), "Other.plist");
    EXPECT_EQ(controller.presetWithUniqueID("same"), nullptr);
    EXPECT_EQ(controller.presetNameForUniqueID("none"), std::nullopt);
    // Every call reads the folder anew and hands out new objects.
    EXPECT_NE(controller.presetWithUniqueID("SAME"), controller.presetWithUniqueID("SAME"));
}

TEST(PresetController, MissingOrEmptyFolderListsNothing) {
    qrvtest::TempDir dir;
    EXPECT_TRUE(QRVStreamingPresetController(dir / "missing").presets().empty());
    QRVStreamingPresetController controller(dir.path());
    writePreset(dir.path(), "One", "1");
    controller.setPresetsFolderPath("");
    EXPECT_TRUE(controller.presets().empty());
    controller.setPresetsFolderPath(dir.path());
    EXPECT_EQ(controller.presets().size(), 1u);
}

TEST(PresetController, SharedControllerIsOneInstanceOverTheLocationPath) {
    qrvtest::SupportDir support;
    std::shared_ptr<QRVStreamingPresetController> seen[4];
    std::thread threads[4];
    for (int i = 0; i < 4; ++i) {
        threads[i] = std::thread([&, i] { seen[i] = QRVStreamingPresetController::sharedController(); });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const auto& s : seen) {
        EXPECT_EQ(s, seen[0]);
    }
    EXPECT_EQ(seen[0]->presetsFolderPath(), support.presetsFolder());
}

} // namespace
