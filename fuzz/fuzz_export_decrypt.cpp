// Decrypting an exported preset: bytes → property list → preset → decryptWithkey. A failed
// decryption must leave the preset exactly as it was read; a successful one leaves no field
// encrypted.
#include "Plist.h"
#include "QRVStreamingPreset.h"

#include <cstdlib>
#include <string_view>

// Secret getters ask the keyring for fields the dictionary does not set; a bus that leads
// nowhere answers at once and keeps the user's keyring out of the run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qrv-fuzz-no-bus", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the password: the seeds' own one (the golden export's) or another.
    if (size < 1) {
        return 0;
    }
    const std::string password = (data[0] & 1) ? "Export p\xC3\xA4ssword" : "wrong";
    auto value = qrv::plist::read(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    if (!value || !value->dict()) {
        return 0;
    }
    auto preset = QRVStreamingPreset::initWithDictionary(*value->dict(), "fuzz");
    const auto before = preset->settings();
    if (preset->decryptWithkey(password)) {
        if (preset->isEncrypted()) {
            std::abort();
        }
    } else if (!(preset->settings() == before)) {
        std::abort(); // a half-decrypted preset
    }
    return 0;
}
