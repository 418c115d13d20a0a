#pragma once

#include "Plist.h"
#include "SystemLog.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace qrvtest {

// A temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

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

std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);
// The file as a dictionary, read by the library's own reader.
qrv::plist::Dict readDict(const std::string& path);

} // namespace qrvtest
