// The application object needs a process of its own: it is the process's one QApplication.
#include "QRVAlertUtilities.h"
#include "QuorvelApplication.h"
#include "UserDefaults.h"

#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(SendaroApplication, IsTheProductAndInitRecordsTheLaunch) {
    auto* app = SendaroApplication::instance();
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(QuorvelApplication::instance(), app);
    auto& services = app->sendaroServices();
    EXPECT_EQ(services.applicationBundleName(), "Velloria");
    EXPECT_EQ(services.applicationMainBundle().stringForInfoDictionaryKey("CFBundleName"), "Sendaro");
    EXPECT_EQ(services.applicationBundleIdentifier(), "com.quorvelmedia.Velloria");
    EXPECT_FALSE(services.applicationBundleVersionString().isEmpty());
    EXPECT_EQ(QRVAlertUtilities::errorDomain(), "com.quorvelmedia.Velloria.ErrorDomain");

    const QString ini = qEnvironmentVariable("XDG_CONFIG_HOME") + "/com.quorvelmedia.Velloria.ini";
    EXPECT_EQ(UserDefaults::standardUserDefaults().filePath(), ini);
    EXPECT_FALSE(QFileInfo::exists(ini)) << "construction writes nothing";
    app->init();
    EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value("LastOpenedVersion").toString(),
              services.applicationBundleVersionString());
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("technicalLogFolderPath"),
              qEnvironmentVariable("XDG_STATE_HOME") + "/Quorvel/Sendaro");
    EXPECT_FALSE(services.isPoweringOff());
    app->setPresetsController(nullptr);
    EXPECT_EQ(app->presetsController(), nullptr);
}

} // namespace

int main(int argc, char** argv) {
    std::string root = (std::filesystem::temp_directory_path() / "sendaro-app-XXXXXX").string();
    if (!mkdtemp(root.data())) {
        return 2;
    }
    for (const auto& [var, sub] : {std::pair{"HOME", "home"},
                                   {"XDG_DATA_HOME", "data"},
                                   {"XDG_CONFIG_HOME", "config"},
                                   {"XDG_STATE_HOME", "state"},
                                   {"XDG_CACHE_HOME", "cache"},
                                   {"QRV_SYSTEM_SUPPORT_DIR", "system"}}) {
        std::filesystem::create_directories(root + "/" + sub);
        setenv(var, (root + "/" + sub).c_str(), 1);
    }
    setenv("TZ", "UTC", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    int rc;
    {
        SendaroApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return rc;
}
