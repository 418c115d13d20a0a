#pragma once

#include "Plist.h"
#include "QRVStreamingPreset.h"
#include "SystemLog.h"
#include "support/TempDir.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

// Collects the library's system-log lines while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string& part) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    qrv::SystemLogSink previous_;
};

// A custom RTMP preset named `name` that points at the loopback address.
std::shared_ptr<QRVStreamingPreset> customPreset(const std::string& name);

std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);
// The file as a dictionary, read by the library's own reader.
qrv::plist::Dict readDict(const std::string& path);

} // namespace qrvtest
