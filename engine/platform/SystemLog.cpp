#include "SystemLog.h"

#include "LiveSecrets.h"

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

void systemLog(LogPriority priority, const std::string& text) {
    // Whoever wrote the line (FFmpeg repeating a server's answer, say), no live secret leaves.
    const std::string line = LiveSecrets::mask(text);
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
