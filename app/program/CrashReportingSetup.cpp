/*
 * Builds the error reporter's configuration, with a release stage chosen from letters in the
 * version string and a send hook that attaches the running application's log text.
 */
#include "CrashReportingSetup.h"

#include "QuorvelApplication.h"
#include "QuorvelServices.h"

namespace CrashReportingSetup {

// The checks run in order, so a version holding both letters, such as "2.0b1t", is "development".
QString releaseStageForVersion(const QString& bundleVersion) {
    if (bundleVersion.contains(u'b')) {
        return QStringLiteral("development");
    }
    if (bundleVersion.contains(u't')) {
        return QStringLiteral("testing");
    }
    return QStringLiteral("production");
}

QString applicationLogForCrashManager() {
    auto* app = QuorvelApplication::instance();
    return app ? app->services().applicationLogForCrashManager() : QString();
}

BugsnagConfiguration configuration(const QuorvelServices* services) {
    BugsnagConfiguration config =
        BugsnagConfiguration::loadConfig(services ? services->applicationMainBundle() : Bundle());
    config.reportBackgroundAppHangs = true;
    config.releaseStage = services ? releaseStageForVersion(services->applicationBundleVersionString())
                                   : QStringLiteral("production");
    config.launchDurationMillis = 3000;
    // Runs at each send rather than once at setup, so the attached log is the text current when
    // the report goes out; returning true lets the report be sent.
    config.addOnSendError([](CrashReport& report) {
        report.addMetadata(applicationLogForCrashManager(), QStringLiteral("log"),
                           QStringLiteral("attachment"));
        return true;
    });
    return config;
}

} // namespace CrashReportingSetup
