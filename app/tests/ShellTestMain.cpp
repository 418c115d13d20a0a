// Test entry of the shell suites: every folder the program touches points into a fresh
// temporary tree, the clock reads UTC and windows go to the offscreen platform.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string makeTempRoot() {
    std::string templ = (std::filesystem::temp_directory_path() / "sendaro-shell-XXXXXX").string();
    if (!mkdtemp(templ.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return templ;
}

} // namespace

int main(int argc, char** argv) {
    const std::string root = makeTempRoot();
    const std::pair<const char*, const char*> dirs[] = {
        {"HOME", "home"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_STATE_HOME", "state"},
        {"XDG_CACHE_HOME", "cache"},
        {"QRV_SYSTEM_SUPPORT_DIR", "system"},
    };
    for (const auto& [var, sub] : dirs) {
        const auto path = root + "/" + sub;
        std::filesystem::create_directories(path);
        setenv(var, path.c_str(), 1);
    }
    setenv("TZ", "UTC", 1);
    tzset();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return rc;
}
