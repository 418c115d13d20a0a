// Bytes as RFC 822 and RFC 3339 date texts.
#include "InternetDateTime.h"
#include "SystemLog.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Installs a log sink that drops every line, once per process, so parse failures do not flood
    // the run's output.
    static const bool quiet = [] {
        qrv::setSystemLogSink([](qrv::LogPriority, const std::string&) {});
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)InternetDateTime::dateFromInternetDateTimeString(text, size % 2 ? 1 : 2);
    return 0;
}
