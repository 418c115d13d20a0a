// Preset files are outside input: whatever bytes a file holds, reading it as a preset, writing
// the preset's settings as XML and reading that again must give the same settings.
#include "Plist.h"
#include "QRVStreamingPreset.h"

#include <cstdio>
#include <cstdlib>

// settings() reads the secret fields, which asks the keyring for fields the input does not
// set; a bus that leads nowhere answers at once and keeps the user's keyring out of the run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qrv-fuzz-no-bus", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto value = qrv::plist::read(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!value || !value->dict()) {
        return 0;
    }
    QRVStreamingPreset first(*value->dict(), "fuzz");
    const std::string xml = qrv::plist::toXML(first.settings());
    auto again = qrv::plist::read(xml);
    if (!again || !again->dict()) {
        std::fprintf(stderr, "settings written as XML do not read back:\n%s\n", xml.c_str());
        std::abort();
    }
    QRVStreamingPreset second(*again->dict(), "fuzz");
    const std::string xml2 = qrv::plist::toXML(second.settings());
    if (xml != xml2) {
        std::fprintf(stderr, "settings changed on the way through XML:\n%s\n---\n%s\n", xml.c_str(),
                     xml2.c_str());
        std::abort();
    }
    return 0;
}
