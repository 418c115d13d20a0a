/*
 * Lists the preset files of one folder and turns each into a QRVStreamingPreset, sorted by preset
 * name. The folder path is the only state and is guarded by mutex_. presets() copies the path
 * under the lock, then scans and loads with no lock held, so a path change affects only later
 * listings. Every lookup by uniqueID goes through presets(), so each call reads the folder and all
 * its files again.
 */
#include "QRVStreamingPresetController.h"

#include "Folders.h"
#include "NaturalCompare.h"

#include <algorithm>
#include <dirent.h>

namespace {

// Compares the last ext.size() characters, ignoring ASCII case. The length check comes first
// because a shorter name would put the start iterator before begin(). A name that is only the
// extension also matches.
bool hasPresetExtension(const std::string& name) {
    const std::string ext = QRVStreamingPresetExtensionName;
    if (name.size() < ext.size()) {
        return false;
    }
    return std::equal(ext.begin(), ext.end(), name.end() - static_cast<long>(ext.size()), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// Names come in readdir order, which is unspecified, and any entry type passes the extension test.
// A folder that cannot be opened gives an empty list.
std::vector<std::string> presetFileNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (hasPresetExtension(name)) {
            names.push_back(std::move(name));
        }
    }
    ::closedir(dir);
    return names;
}

} // namespace

// Built once on first call, thread-safe under C++11 static initialisation; every call returns the
// same instance.
std::shared_ptr<QRVStreamingPresetController> QRVStreamingPresetController::sharedController() {
    static const std::shared_ptr<QRVStreamingPresetController> shared =
        std::make_shared<QRVStreamingPresetController>();
    return shared;
}

QRVStreamingPresetController::QRVStreamingPresetController()
    : QRVStreamingPresetController(QRVStreamingPreset::locationPath()) {}

QRVStreamingPresetController::QRVStreamingPresetController(std::string path)
    : presetsFolderPath_(std::move(path)) {}

std::string QRVStreamingPresetController::presetsFolderPath() const {
    std::lock_guard lock(mutex_);
    return presetsFolderPath_;
}

void QRVStreamingPresetController::setPresetsFolderPath(std::string path) {
    std::lock_guard lock(mutex_);
    presetsFolderPath_ = std::move(path);
}

std::vector<std::shared_ptr<QRVStreamingPreset>> QRVStreamingPresetController::presets() const {
    std::vector<std::shared_ptr<QRVStreamingPreset>> out;
    const std::string folder = presetsFolderPath();
    if (folder.empty()) {
        return out;
    }
    for (const auto& name : presetFileNames(folder)) {
        out.push_back(QRVStreamingPreset::initWithContentOfFile(qrv::folders::join(folder, name)));
    }
    std::vector<std::pair<std::string, std::shared_ptr<QRVStreamingPreset>>> keyed;
    keyed.reserve(out.size());
    for (auto& p : out) {
        keyed.emplace_back(p->name(), std::move(p));
    }
    // Each name() is read once into its pair, so the comparator never calls into the presets.
    // stable_sort keeps presets whose names compare equal in their directory order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return qrv::naturalCompare(a.first, b.first) < 0; });
    out.clear();
    for (auto& k : keyed) {
        out.push_back(std::move(k.second));
    }
    return out;
}

std::shared_ptr<QRVStreamingPreset>
QRVStreamingPresetController::presetWithUniqueID(const std::string& uniqueID) const {
    // With duplicate uniqueIDs the first in sorted name order wins; no match returns nullptr.
    for (auto& p : presets()) {
        if (p->uniqueID() == uniqueID) {
            return p;
        }
    }
    return nullptr;
}

std::optional<std::string>
QRVStreamingPresetController::presetFileNameForUniqueID(const std::string& uniqueID) const {
    auto p = presetWithUniqueID(uniqueID);
    return p ? std::optional(p->fileName()) : std::nullopt;
}

std::optional<std::string>
QRVStreamingPresetController::presetNameForUniqueID(const std::string& uniqueID) const {
    auto p = presetWithUniqueID(uniqueID);
    return p ? std::optional(p->name()) : std::nullopt;
}
