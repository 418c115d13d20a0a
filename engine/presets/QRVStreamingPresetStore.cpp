#include "QRVStreamingPreset.h"

#include "AtomicFile.h"
#include "Folders.h"
#include "SystemLog.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qrv::LogPriority;

// Preset files are small; anything bigger is not one of ours and is not read into memory.
constexpr size_t maxPresetFileSize = 16 * 1024 * 1024;

qrv::Error posixErrorText(int err, const std::string& path, const std::string& text) {
    qrv::Error e = qrv::posixError(err, path);
    e.description = path.empty() ? text : path + ": " + text;
    return e;
}

// The name becomes a file name in a shared folder: it must stay one name in that folder.
std::optional<qrv::Error> checkName(const std::string& name, const std::string& fileName) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        return posixErrorText(EINVAL, {}, "A preset name cannot be empty, \".\", \"..\" or hold \"/\".");
    }
    if (fileName.size() > NAME_MAX) {
        return posixErrorText(ENAMETOOLONG, {}, "The preset name is too long for a file name.");
    }
    return std::nullopt;
}

// The dictionary without the secrets that are plain text: those belong in the keyring only.
qrv::plist::Dict withoutPlainSecrets(qrv::plist::Dict dict) {
    for (const char* key : {QRVStreamingPresetStreamKeyKey, QRVStreamingPresetAuthPasswordKey,
                            QRVStreamingPresetAccessTokenKey, QRVStreamingPresetRefreshTokenKey}) {
        if (const auto* v = dict.find(key); v && v->string()) {
            dict.erase(key);
        }
    }
    return dict;
}

std::optional<qrv::Error> checkFolder(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        return qrv::posixError(errno, folder);
    }
    if (!S_ISDIR(st.st_mode)) {
        return qrv::posixError(ENOTDIR, folder);
    }
    return std::nullopt;
}

} // namespace

std::string QRVStreamingPreset::locationPath() {
    using qrv::folders::join;
    return join(join(qrv::folders::systemSupportDir(), QRVApplicationSupportFolderName),
                QRVStreamingPresetFolderName);
}

std::string QRVStreamingPreset::fileName() const {
    return name() + QRVStreamingPresetExtensionName;
}

std::string QRVStreamingPreset::sourcePath() const {
    std::lock_guard lock(mutex_);
    return sourcePath_;
}

std::optional<qrv::Error> QRVStreamingPreset::loadError() const {
    std::lock_guard lock(mutex_);
    return loadError_;
}

std::optional<qrv::plist::Dict> QRVStreamingPreset::readPresetFile(const std::string& path) {
    auto fail = [&](qrv::Error error) -> std::optional<qrv::plist::Dict> {
        qrv::systemLog(LogPriority::Error, "Streaming Preset: Error: Cannot read streaming preset (" + path +
                                               ") - Error: " + error.description);
        std::lock_guard lock(mutex_);
        loadError_ = std::move(error);
        return std::nullopt;
    };
    {
        std::lock_guard lock(mutex_);
        sourcePath_ = path;
    }
    qrv::Bytes bytes;
    if (auto e = qrv::files::readRegularFile(path, maxPresetFileSize, bytes)) {
        return fail(*e);
    }
    auto value = qrv::plist::read(bytes);
    if (!value) {
        return fail(posixErrorText(EINVAL, path, "not a property list"));
    }
    if (!value->dict()) {
        return fail(posixErrorText(EINVAL, path, "not a property-list dictionary"));
    }
    return *value->dict();
}

std::optional<qrv::Error> QRVStreamingPreset::saveFile() {
    const std::string folder = locationPath();
    if (auto e = qrv::folders::ensureDirectory(folder)) {
        qrv::systemLog(LogPriority::Error, "Streaming Preset: Error: Cannot create folder (" + folder +
                                               ") - Error: " + e->description);
        return e;
    }
    return saveFileAtPath(folder);
}

std::optional<qrv::Error> QRVStreamingPreset::saveFileAtPath(const std::string& folder) {
    const std::string file = fileName();
    // Everything that would stop the file from being written is checked before the keyring
    // is touched, so a refused save changes nothing.
    if (auto e = checkName(name(), file)) {
        return e;
    }
    if (auto e = checkFolder(folder)) {
        return e;
    }
    if (auto e = loadError()) {
        // The file this preset came from could not be read; writing would replace what it held.
        return posixErrorText(static_cast<int>(e->code), sourcePath(),
                              "the preset file could not be read (" + e->description +
                                  "); it is kept as it is");
    }

    // A text that an XML property list cannot carry (a control character, say, from an imported
    // binary list or pasted input) would make a file other programs refuse to read.
    if (!qrv::plist::canWriteAsXML(qrv::plist::Value(withoutPlainSecrets(settings())))) {
        return posixErrorText(EINVAL, qrv::folders::join(folder, file),
                              "a text of the preset holds characters a preset file cannot carry");
    }

    const auto keychainError = saveSettingsInKeychain();
    if (version() < 1.5) {
        setVersion(1.5);
    }
    // A secret still in memory (its keyring write failed) never goes to the file in clear.
    qrv::plist::Dict dict = withoutPlainSecrets(settings());
    const std::string xml = qrv::plist::toXML(qrv::plist::Value(std::move(dict)));
    const std::string path = qrv::folders::join(folder, file);
    auto writeError = qrv::files::writeAtomically(folder, file, qrv::bytesFromString(xml));
    if (writeError) {
        qrv::systemLog(LogPriority::Error, "Streaming Preset: Error: Cannot save streaming preset (" + path +
                                               ") - Error: " + writeError->description);
    } else {
        qrv::systemLog(LogPriority::Info, "Streaming Preset: Saved (" + path + ")");
        std::lock_guard lock(mutex_);
        sourcePath_ = path;
    }
    clearKeychainCache();
    // The program routes a save error by its domain: a keyring failure gets its own alert.
    if (keychainError) {
        return keychainError;
    }
    return writeError;
}

std::optional<qrv::Error> QRVStreamingPreset::deleteFile() {
    std::string path = sourcePath();
    if (path.empty()) {
        if (auto e = checkName(name(), fileName())) {
            return e;
        }
        path = qrv::folders::join(locationPath(), fileName());
    }
    // The file goes first: a preset whose file stays keeps its secrets.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        const auto e = qrv::posixError(errno, path);
        qrv::systemLog(LogPriority::Error, "Streaming Preset: Error: Cannot delete streaming preset (" +
                                               path + ") - Error: '" + e.description + "'");
        return e;
    }
    {
        std::lock_guard lock(mutex_);
        sourcePath_.clear();
    }
    return deleteKeychainData();
}
