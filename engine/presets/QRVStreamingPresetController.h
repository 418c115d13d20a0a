#pragma once

#include "QRVExport.h"
#include "QRVStreamingPreset.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The presets of one folder. It keeps no presets: every listing reads the folder again and
// hands out new preset objects.
class QRV_EXPORT QRVStreamingPresetController {
public:
    // The one controller of the presets folder (QRVStreamingPreset::locationPath() at first use).
    static std::shared_ptr<QRVStreamingPresetController> sharedController();

    QRVStreamingPresetController();
    explicit QRVStreamingPresetController(std::string path);
    QRVStreamingPresetController(const QRVStreamingPresetController&) = delete;
    QRVStreamingPresetController& operator=(const QRVStreamingPresetController&) = delete;

    // Every "*.plist" of the folder (any letter case), read anew, in file-browser order of name.
    // A missing or unreadable folder lists as empty; an unreadable file gives a preset with the
    // defaults and its loadError().
    std::vector<std::shared_ptr<QRVStreamingPreset>> presets() const;
    // The first preset of presets() with that uniqueID.
    std::shared_ptr<QRVStreamingPreset> presetWithUniqueID(const std::string& uniqueID) const;
    std::optional<std::string> presetFileNameForUniqueID(const std::string& uniqueID) const;
    std::optional<std::string> presetNameForUniqueID(const std::string& uniqueID) const;

    std::string presetsFolderPath() const;
    void setPresetsFolderPath(std::string path);

private:
    mutable std::mutex mutex_;
    std::string presetsFolderPath_;
};
