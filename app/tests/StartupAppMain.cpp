// Entry of the start-up suites that need the program's own application object: one per
// process, so every scenario is a test run of its own (selected with --gtest_filter). Every
// folder points into a fresh temporary tree; a previous launch of version 0.9 is on record.
#include "QuorvelApplication.h"
#include "StartupTestSupport.h"
#include "support/Loopback.h"

#include <QDBusConnection>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

std::shared_ptr<startuptest::RecordingNotificationCenter> startupNotificationCenter;
// What the second phase of the launch did, in order, as far as the outside sees it.
std::vector<QString> startupLaunchEvents;

int main(int argc, char** argv) {
    const std::string root = startuptest::makePrivateHome("sendaro-startup");
    if (root.empty()) {
        return 2;
    }
    setenv("TZ", "UTC", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    {
        QSettings ini(QString::fromStdString(root + "/config/com.quorvelmedia.Velloria.ini"),
                      QSettings::IniFormat);
        ini.setValue("LastOpenedVersion", "0.9");
    }
    testing::InitGoogleTest(&argc, argv);

    SendaroLaunchOptions options;
    // The new-version check goes to a loopback port where nothing listens: it fails fast, and
    // never reaches the network.
    options.releaseNotesURL =
        QStringLiteral("http://127.0.0.1:%1/support/release-notes/").arg(qrvtest::closedLoopbackPort());
    startupNotificationCenter = std::make_shared<startuptest::RecordingNotificationCenter>();
    options.notificationCenter = startupNotificationCenter;
    // Under a private session bus the power-off scenario plays logind there.
    if (qEnvironmentVariable("STARTUP_POWER_OFF_BUS") == u"session") {
        options.powerOffBus = QDBusConnection::sessionBus();
    }
    QObject::connect(&UserDefaults::standardUserDefaults(), &UserDefaults::changed, [](const QString& key) {
        auto& defaults = UserDefaults::standardUserDefaults();
        if (defaults.registeredValue("technicalLogFolderPath").isValid() &&
            defaults.registeredValue("firstLaunched").toBool()) {
            startupLaunchEvents.push_back("defaults");
        }
        startupLaunchEvents.push_back(key);
    });
    int rc;
    {
        auto app = SendaroApplication::create(argc, argv, options);
        if (app->powerOffWatcher()) {
            startupLaunchEvents.push_back("power-off watch");
        }
        rc = RUN_ALL_TESTS();
    }
    startupNotificationCenter.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return rc;
}
