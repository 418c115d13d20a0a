#pragma once

#include "Plist.h"
#include "QRVStreamingPreset.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace qrvtest {

// Points the machine-wide support folder at a temporary one for the test's lifetime.
class SupportDir {
public:
    SupportDir();
    ~SupportDir();
    const std::string& path() const { return dir_.path(); }
    std::string presetsFolder() const { return dir_.path() + "/Quorvel/Streaming Presets"; }

private:
    TempDir dir_;
    std::string old_;
    bool hadOld_ = false;
};

// The engine tests' one log capture, under the name these suites use.
using LogCapture = qrv::test::LogCapture;

// A custom RTMP preset named `name` that points at the loopback address.
std::shared_ptr<QRVStreamingPreset> customPreset(const std::string& name);

std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);
// Writes the preset's dictionary to path as a file of an older version, with the given secrets
// standing in it in plain text (keys "key", "password"), as versions below 1.5 kept them.
void writeOldFormatFile(const QRVStreamingPreset& preset, const std::string& path, double version,
                        const std::map<std::string, std::string>& plainSecrets);
// The file as a dictionary, read by the library's own reader.
qrv::plist::Dict readDict(const std::string& path);

} // namespace qrvtest
