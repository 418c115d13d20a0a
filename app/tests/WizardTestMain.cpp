// Test entry of the wizard suites: every folder the program touches (home, the XDG folders, the
// machine-wide support, preferences and log folders, the temporary folder) points into a fresh
// temporary tree; the clock reads UTC and windows go to the offscreen platform.
#include "ShellTestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    const shelltest::TestEnvironment environment;
    const std::pair<const char*, const char*> more[] = {
        {"XDG_RUNTIME_DIR", "runtime"},
        {"XDG_CONFIG_DIRS", "etc-xdg"},
        {"QRV_SYSTEM_LOG_DIR", "var-log"},
        {"TMPDIR", "tmp"},
    };
    for (const auto& [variable, folder] : more) {
        const auto path = environment.root() + "/" + folder;
        std::filesystem::create_directories(path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        setenv(variable, path.c_str(), 1);
    }
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
