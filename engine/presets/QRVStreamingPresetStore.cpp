#include "QRVStreamingPreset.h"

#include "AtomicFile.h"
#include "Folders.h"
#include "SystemLog.h"
#include "UnansweredServiceScope.h"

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

// The name becomes a file name in a shared folder: it must stay one name in that folder. Each
// refusal says what is wrong, so the user knows what to change.
std::optional<qrv::Error> checkName(const std::string& name) {
    switch (QRVStreamingPreset::nameProblem(name)) {
    case QRVStreamingPreset::NameProblem::None:
        return std::nullopt;
    case QRVStreamingPreset::NameProblem::Empty:
        return posixErrorText(EINVAL, {}, "A preset name cannot be empty.");
    case QRVStreamingPreset::NameProblem::FolderName:
        return posixErrorText(EINVAL, {}, "A preset cannot be named “" + name + "”.");
    case QRVStreamingPreset::NameProblem::Slash:
        return posixErrorText(EINVAL, {}, "A preset name cannot hold “/”.");
    case QRVStreamingPreset::NameProblem::NulCharacter:
        return posixErrorText(EINVAL, {}, "A preset name cannot hold a NUL character.");
    case QRVStreamingPreset::NameProblem::TooLong:
        return posixErrorText(ENAMETOOLONG, {},
                              "The preset name is too long for a file name: it can have at most " +
                                  std::to_string(QRVStreamingPreset::maximumNameBytes()) +
                                  " bytes (a letter outside English takes two or more).");
    }
    return std::nullopt;
}

// Whether the entry at path, or the file it leads to, belongs to another user of the machine.
bool ownedByAnotherUserAt(const std::string& path) {
    const uid_t me = ::geteuid();
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && st.st_uid != me) {
        return true;
    }
    return ::stat(path.c_str(), &st) == 0 && st.st_uid != me;
}

// What would stop the file at path from being removed, looked at before anything is removed.
std::optional<qrv::Error> checkRemovable(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return errno == ENOENT ? std::nullopt : std::optional(qrv::posixError(errno, path));
    }
    if (S_ISDIR(st.st_mode)) {
        return qrv::posixError(EISDIR, path);
    }
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    if (::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0) {
        return qrv::posixError(errno, path);
    }
    return std::nullopt;
}

void logDeleteFailure(const std::string& path, const qrv::Error& e) {
    qrv::systemLog(LogPriority::Error, "Streaming Preset: Error: Cannot delete streaming preset (" + path +
                                           ") - Error: '" + e.description + "'");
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

QRVStreamingPreset::NameProblem QRVStreamingPreset::nameProblem(const std::string& name) {
    if (name.empty()) {
        return NameProblem::Empty;
    }
    if (name == "." || name == "..") {
        return NameProblem::FolderName;
    }
    if (name.find('/') != std::string::npos) {
        return NameProblem::Slash;
    }
    if (name.find('\0') != std::string::npos) {
        return NameProblem::NulCharacter;
    }
    return name.size() > maximumNameBytes() ? NameProblem::TooLong : NameProblem::None;
}

size_t QRVStreamingPreset::maximumNameBytes() {
    return NAME_MAX - std::string(QRVStreamingPresetExtensionName).size();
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
        ownedByAnotherUser_ = ownedByAnotherUserAt(path);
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

qrv::Error QRVStreamingPreset::anotherUsersFileError() const {
    qrv::Error e = qrv::posixError(EPERM, sourcePath());
    e.description = "The preset “" + name() + "” belongs to another user.";
    return e;
}

std::optional<qrv::Error> QRVStreamingPreset::checkSave(const std::string& folder) const {
    // The presets folder is shared by every user: another user's preset is theirs to change.
    if (isOwnedByAnotherUser()) {
        return anotherUsersFileError();
    }
    const std::string file = fileName();
    if (auto e = checkName(name())) {
        return e;
    }
    if (auto e = checkFolder(folder)) {
        return e;
    }
    const std::string path = qrv::folders::join(folder, file);
    if (ownedByAnotherUserAt(path)) {
        auto e = anotherUsersFileError();
        e.failureReason = path;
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
        return posixErrorText(EINVAL, path,
                              "a text of the preset holds characters a preset file cannot carry");
    }
    return std::nullopt;
}

std::optional<qrv::Error> QRVStreamingPreset::migrateFile() {
    // One bound for all the keyring calls of the re-save, should the service not answer.
    qrv::keychain::UnansweredServiceScope keyringScope;
    if (isOwnedByAnotherUser()) {
        return anotherUsersFileError();
    }
    const std::string folder = locationPath();
    if (auto e = qrv::folders::ensureDirectory(folder)) {
        return e;
    }
    if (auto e = checkSave(folder)) {
        return e;
    }
    // The old file may hold a secret in plain text: it is replaced only once every secret is
    // safe in the keyring, or that secret would be lost with it.
    if (auto e = loadSecrets()) {
        return e;
    }
    if (auto e = saveSettingsInKeychain()) {
        clearKeychainCache();
        return e;
    }
    return saveFileAtPath(folder);
}

std::optional<qrv::Error> QRVStreamingPreset::saveFileAtPath(const std::string& folder) {
    // One bound for all the keyring calls of the save (the checks read secrets too), should the
    // service not answer.
    qrv::keychain::UnansweredServiceScope keyringScope;
    // Everything that would stop the file from being written is checked before the keyring
    // is touched, so a refused save changes nothing.
    if (auto e = checkSave(folder)) {
        return e;
    }
    const std::string file = fileName();

    // What the items held before, so that a file that cannot be written leaves them as they were.
    const auto before = storedItems();
    std::vector<StoredSecret> written;
    const auto keychainError = storeSecrets(&written);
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
        restoreItems(written, before);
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
        if (auto e = checkName(name())) {
            return e;
        }
        path = qrv::folders::join(locationPath(), fileName());
    }
    if (isOwnedByAnotherUser() || ownedByAnotherUserAt(path)) {
        auto e = anotherUsersFileError();
        logDeleteFailure(path, e);
        return e;
    }
    // The items go first, so that no secret outlives its preset; whatever would then stop the
    // file from going is looked at before, and items that cannot go keep the file: a preset
    // whose file stays keeps its secrets.
    if (auto e = checkRemovable(path)) {
        logDeleteFailure(path, *e);
        return e;
    }
    if (auto e = deleteKeychainData()) {
        logDeleteFailure(path, *e);
        return e;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        const auto e = qrv::posixError(errno, path);
        logDeleteFailure(path, e);
        return e;
    }
    std::lock_guard lock(mutex_);
    sourcePath_.clear();
    return std::nullopt;
}
