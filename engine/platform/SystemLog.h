#pragma once

#include "QRVExport.h"

#include <functional>
#include <string>

namespace qrv {

// The library's one system-log sink. It writes to syslog unless replaced (tests capture it).
// Callers never pass secrets: URLs lose their userinfo and query before they get here, and
// every line is masked with the secrets that are live (LiveSecrets) before it reaches the sink.
enum class LogPriority { Error = 3, Warning = 4, Info = 6, Debug = 7 };

using SystemLogSink = std::function<void(LogPriority, const std::string& line)>;

QRV_EXPORT void systemLog(LogPriority priority, const std::string& line);
// Replaces the sink; an empty function restores syslog. Returns the previous sink.
QRV_EXPORT SystemLogSink setSystemLogSink(SystemLogSink sink);

} // namespace qrv
