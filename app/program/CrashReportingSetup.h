#pragma once

#include "CrashReporter.h"

#include <QString>

class QuorvelServices;

// The crash reporters' part of the launch, shared by the application delegate and whoever
// needs the same configuration.
namespace CrashReportingSetup {

// "development" for a version holding "b", else "testing" for one holding "t", else
// "production".
QString releaseStageForVersion(const QString& bundleVersion);

// The error reporter's configuration: the bundle's "bugsnag" dictionary, background hangs
// reported, the release stage of services (production without them), a 3000 ms launch, and
// an on-send block that attaches the running application's crash-report text as
// attachment/log and lets the report go.
BugsnagConfiguration configuration(const QuorvelServices* services);

// The text the crash reporters attach: the running application object's, "" without one.
QString applicationLogForCrashManager();

} // namespace CrashReportingSetup
