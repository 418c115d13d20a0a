// The application object needs a process of its own: it is the process's one QApplication.
#include "QRVAlertUtilities.h"
#include "QuorvelApplication.h"
#include "ShellTestSupport.h"
#include "UserDefaults.h"

#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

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
    // The application object finds no presets list of its own: the application delegate, which
    // builds the list, publishes it (StartupDelegateTest).
    EXPECT_EQ(app->presetsController(), nullptr);
}

} // namespace

int main(int argc, char** argv) {
    const shelltest::TestEnvironment environment;
    testing::InitGoogleTest(&argc, argv);
    SendaroApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
