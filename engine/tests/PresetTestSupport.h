#pragma once

#include "Plist.h"
#include "QRVStreamingPreset.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <filesystem>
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
// The file as a dictionary, read by the library's own reader.
qrv::plist::Dict readDict(const std::string& path);

} // namespace qrvtest
