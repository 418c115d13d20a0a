/*
 * Test helpers for streaming presets: SupportDir points QRV_SYSTEM_SUPPORT_DIR at a temporary
 * folder while it lives; readText and writeText copy whole files byte for byte; writeOldFormatFile
 * and readDict write and read a preset's dictionary as plist XML.
 */
#include "PresetTestSupport.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace qrvtest {

// The previous value is saved before setenv overwrites it, and hadOld_ separates an unset variable
// from a set one so the destructor restores exactly that.
SupportDir::SupportDir() {
    if (const char* v = std::getenv("QRV_SYSTEM_SUPPORT_DIR")) {
        old_ = v;
        hadOld_ = true;
    }
    setenv("QRV_SYSTEM_SUPPORT_DIR", dir_.path().c_str(), 1);
}

SupportDir::~SupportDir() {
    if (hadOld_) {
        setenv("QRV_SYSTEM_SUPPORT_DIR", old_.c_str(), 1);
    } else {
        unsetenv("QRV_SYSTEM_SUPPORT_DIR");
    }
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void writeOldFormatFile(const QRVStreamingPreset& preset, const std::string& path, double version,
                        const std::map<std::string, std::string>& plainSecrets) {
    auto dict = preset.settings();
    dict.set("version", version);
    // The stored secrets go first, so after the loop those keys hold only what plainSecrets gives.
    dict.erase("key");
    dict.erase("password");
    for (const auto& [key, value] : plainSecrets) {
        dict.set(key, value);
    }
    writeText(path, qrv::plist::toXML(qrv::plist::Value(std::move(dict))));
}

qrv::plist::Dict readDict(const std::string& path) {
    auto v = qrv::plist::read(readText(path));
    // A file that does not parse, or whose root is not a dictionary, reads as an empty Dict rather
    // than failing.
    if (!v || !v->dict()) {
        return {};
    }
    return *v->dict();
}

std::shared_ptr<QRVStreamingPreset> customPreset(const std::string& name) {
    auto p = std::make_shared<QRVStreamingPreset>();
    p->setName(name);
    p->setDestination("custom");
    p->setUrl(qrv::Url::parse("rtmp://127.0.0.1/live"));
    return p;
}

} // namespace qrvtest
