#include "SystemLog.h"

#include <mutex>
#include <syslog.h>

namespace qrv {

namespace {
std::mutex sinkMutex;
SystemLogSink& sink() {
    static SystemLogSink s;
    return s;
}
} // namespace

void systemLog(LogPriority priority, const std::string& line) {
    SystemLogSink s;
    {
        std::lock_guard lock(sinkMutex);
        s = sink();
    }
    if (s) {
        s(priority, line);
        return;
    }
    ::syslog(static_cast<int>(priority), "%s", line.c_str());
}

SystemLogSink setSystemLogSink(SystemLogSink newSink) {
    std::lock_guard lock(sinkMutex);
    auto old = std::move(sink());
    sink() = std::move(newSink);
    return old;
}

} // namespace qrv
