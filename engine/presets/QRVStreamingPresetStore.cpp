#include "QRVStreamingPreset.h"

#include "AtomicFile.h"
#include "Folders.h"
#include "QRVKeychain.h"
#include "QRVStreamingPresetController.h"
#include "SystemLog.h"
#include "UnansweredServiceScope.h"
#include "Uuid.h"

#include <cerrno>
#include <set>
#include <string_view>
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

// Whether the text (UTF-8) is made only of white space: the ASCII blanks and control spaces and
// Unicode's other spaces (no-break, ideographic, line and paragraph separators, ...).
bool isBlankOnly(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            ++i;
            continue;
        }
        // The multi-byte white space: U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
        // U+202F, U+205F, U+3000.
        const std::string_view rest(text.data() + i, text.size() - i);
        const auto starts = [&](std::string_view bytes) { return rest.substr(0, bytes.size()) == bytes; };
        if (starts("\xC2\x85") || starts("\xC2\xA0")) {
            i += 2;
        } else if (starts("\xE1\x9A\x80") || starts("\xE2\x80\xA8") || starts("\xE2\x80\xA9") ||
                   starts("\xE2\x80\xAF") || starts("\xE2\x81\x9F") || starts("\xE3\x80\x80")) {
            i += 3;
        } else if (starts("\xE2\x80") && rest.size() >= 3 && static_cast<unsigned char>(rest[2]) >= 0x80 &&
                   static_cast<unsigned char>(rest[2]) <= 0x8A) {
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

// What would stop this user's file at path from being removed, looked at before anything is
// removed.
std::optional<qrv::Error> checkRemovable(const std::string& path) {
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

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? std::string("/")
                                      : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// Whether a file of the folder other than exceptPath, of this user's alone, is a preset with that
// identifier: a preset file copied by hand keeps its identifier, and so shares the keyring items
// of the preset it was copied from. A file others may have changed says nothing of whose an
// identifier is.
bool anotherFileOfMineNames(const std::string& folder, const std::string& uniqueID,
                            const std::string& exceptPath, const std::string& alsoExceptPath = {}) {
    const std::string except = fileNameOf(exceptPath);
    const std::string alsoExcept = fileNameOf(alsoExceptPath);
    for (const auto& preset : QRVStreamingPresetController(folder).presets()) {
        const std::string name = fileNameOf(preset->sourcePath());
        if (preset->uniqueID() == uniqueID && name != except && name != alsoExcept && !preset->loadError() &&
            preset->readsThisUsersKeyring()) {
            return true;
        }
    }
    return false;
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
    // Blanks alone make a file name that lists as an empty-looking row: no name either.
    if (name.empty() || isBlankOnly(name)) {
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
    qrv::Bytes bytes;
    struct stat st {};
    const auto readError = qrv::files::readRegularFileNoFollow(path, maxPresetFileSize, bytes, st);
    {
        // Whose the preset is, is judged on the descriptor that was read: another user may move
        // their file away and back, or put a link, under the name between two looks at the path.
        // A file that cannot be shown to be a regular file of this user's is treated as another
        // user's; one of this user's that is not theirs alone, as one others may have changed.
        std::lock_guard lock(mutex_);
        sourcePath_ = path;
        notAloneBecause_.clear();
        fileOthersMayHaveChanged_.reset();
        const bool looked = st.st_mode != 0; // fstat answered
        if (qrv::files::isRegularFileOfMineAlone(st)) {
            fileOwner_ = FileOwner::ThisUser;
        } else if (looked && st.st_uid != ::geteuid()) {
            fileOwner_ = FileOwner::AnotherUser;
        } else if (S_ISREG(st.st_mode)) {
            fileOwner_ = FileOwner::ThisUsersNotAlone;
            fileOthersMayHaveChanged_ = qrv::files::identityOf(st);
            const bool writable = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
            const std::string names =
                st.st_nlink == 0 ? "it was removed while it was read" : "it has a second name";
            notAloneBecause_ = !writable          ? names
                               : st.st_nlink == 1 ? "other users may write it"
                                                  : "other users may write it, and " + names;
        } else {
            fileOwner_ = FileOwner::Unknown;
        }
    }
    if (readError && readError->code == ELOOP) {
        // O_NOFOLLOW met a link: what it leads to may be anyone's.
        return fail(posixErrorText(ELOOP, path, "a link, which is not followed"));
    }
    if (readError) {
        return fail(*readError);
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

namespace {

// The presets folder, made as every user of the machine shares it when it is missing.
std::optional<qrv::Error> ensurePresetsFolder(const std::string& folder) {
    auto e = qrv::folders::ensureSharedDirectory(folder);
    if (e) {
        qrv::systemLog(LogPriority::Error, "Streaming Preset: Error: Cannot create folder (" + folder +
                                               ") - Error: " + e->description);
    }
    return e;
}

} // namespace

std::optional<qrv::Error> QRVStreamingPreset::saveFile() {
    const std::string folder = locationPath();
    if (auto e = ensurePresetsFolder(folder)) {
        return e;
    }
    return saveFileAtPath(folder);
}

std::optional<qrv::Error> QRVStreamingPreset::saveNewFile() {
    const std::string folder = locationPath();
    if (auto e = ensurePresetsFolder(folder)) {
        return e;
    }
    return saveFileAtPath(folder, SaveRule::KeepsTheFileWithoutASecret, fileName(), Placement::NewName);
}

std::optional<std::string> QRVStreamingPreset::whyOthersMayHaveChangedItsFile() const {
    std::lock_guard lock(mutex_);
    if (fileOwner_ != FileOwner::ThisUsersNotAlone) {
        return std::nullopt;
    }
    return "Others may have changed the file of the preset “" + name_ + "” (“" + sourcePath_ +
           "”): " + notAloneBecause_ + ".";
}

qrv::Error QRVStreamingPreset::anotherUsersFileError() const {
    std::lock_guard lock(mutex_);
    if (fileOwner_ == FileOwner::Unknown && loadError_) {
        // Nothing was read (a link, a folder, a file gone while it was read): that is the reason.
        qrv::Error e = *loadError_;
        e.description += "; it is left as it is";
        return e;
    }
    qrv::Error e = qrv::posixError(EPERM, sourcePath_);
    e.description = "The preset “" + name_ + "” belongs to another user.";
    return e;
}

qrv::Error QRVStreamingPreset::foreignTargetError(const std::string& path) const {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return qrv::posixError(errno, path);
    }
    if (S_ISDIR(st.st_mode)) {
        return qrv::posixError(EISDIR, path);
    }
    qrv::Error e = qrv::posixError(EPERM, path);
    const std::string file = "The preset file “" + path.substr(path.rfind('/') + 1) + "”";
    if (st.st_uid != ::geteuid()) {
        std::lock_guard lock(mutex_);
        e.description = "The preset “" + name_ + "” belongs to another user.";
    } else if (S_ISLNK(st.st_mode)) {
        e.description = file + " is not a file of yours alone (a link): it is left as it is.";
    } else {
        e.description = path + ": not a regular file";
    }
    return e;
}

std::optional<qrv::Error> QRVStreamingPreset::checkSave(const std::string& folder, const std::string& file,
                                                        Placement placement) const {
    // The presets folder is shared by every user: another user's preset is theirs to change.
    if (isOwnedByAnotherUser()) {
        return anotherUsersFileError();
    }
    if (auto e = checkName(name())) {
        return e;
    }
    if (auto e = checkFolder(folder)) {
        return e;
    }
    // A first look, so that a save that would be refused touches nothing; the write itself
    // decides again on the file it replaces.
    const std::string path = qrv::folders::join(folder, file);
    if (placement == Placement::NewName) {
        // Whatever stands there, and whoever's it is, the name is not free; a look that fails is
        // left to the write, which never takes the place of anything.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            return qrv::posixError(EEXIST, path);
        }
    } else if (qrv::files::standingAt(path) == qrv::files::Standing::Other) {
        return foreignTargetError(path);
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

bool QRVStreamingPreset::isOfOlderFormat() const {
    return version() < currentFormatVersion;
}

std::optional<qrv::Error> QRVStreamingPreset::migrateFile() {
    // One bound for all the keyring calls of the re-save, should the service not answer.
    qrv::keychain::UnansweredServiceScope keyringScope;
    if (isOwnedByAnotherUser()) {
        return anotherUsersFileError();
    }
    if (const auto why = whyOthersMayHaveChangedItsFile()) {
        // Adopting what such a file holds is the user's choice, made in a save of what they checked.
        return posixErrorText(EPERM, {},
                              *why + " It is not brought to the current format: check its server and "
                                     "type its key, then save it, which writes a fresh file of yours alone.");
    }
    const std::string folder = locationPath();
    if (auto e = ensurePresetsFolder(folder)) {
        return e;
    }
    // The re-save replaces the file it was read from, whose name may not be the one the preset's
    // name gives ("A.PLIST", "x.plist.plist"): another file would stand beside it, or take the
    // place of another preset's.
    const std::string source = sourcePath();
    const std::string file = !source.empty() && folderOf(source) == folder ? fileNameOf(source) : fileName();
    if (auto e = checkSave(folder, file)) {
        return e;
    }
    // A secret that cannot be read now is not known to be in the file or the keyring: nothing
    // is written until it can be.
    if (auto e = loadSecrets()) {
        return e;
    }
    return saveFileAtPath(folder, SaveRule::Whole, file);
}

std::optional<qrv::Error> QRVStreamingPreset::saveFileAtPath(const std::string& folder) {
    return saveFileAtPath(folder, SaveRule::KeepsTheFileWithoutASecret, fileName());
}

std::optional<qrv::Error>
QRVStreamingPreset::saveFileAtPath(const std::string& folder, SaveRule rule, const std::string& file,
                                   Placement placement, std::optional<qrv::files::FileIdentity>* displaced) {
    // One bound for all the keyring calls of the save (the checks read secrets too), should the
    // service not answer.
    qrv::keychain::UnansweredServiceScope keyringScope;
    // Everything that would stop the file from being written is checked before the keyring
    // is touched, so a refused save changes nothing.
    if (auto e = checkSave(folder, file, placement)) {
        return e;
    }
    const std::string path = qrv::folders::join(folder, file);
    const auto former = takeNewIdentifierIfDoubtful();
    // A save that does not happen leaves the preset as it was, its former identifier included.
    const auto undoIdentifier = [&] {
        if (former) {
            restoreIdentity(*former);
        }
    };

    // What the items held before, so that a save that does not happen leaves them as they were.
    const auto before = storedItems();
    std::vector<StoredSecret> written;
    const auto keychainError = storeSecrets(&written);
    if (keychainError && (isOfOlderFormat() || rule == SaveRule::Whole)) {
        // A file of an older format may hold its secrets in plain text, and this save would
        // replace it (or, for an edit under a new name, have it removed) without them: the key
        // would then live in memory only. The file stays as it is until the keyring takes them;
        // so does any file a save in the place of other presets would replace.
        restoreItems(written, before);
        clearKeychainCache();
        undoIdentifier();
        qrv::systemLog(LogPriority::Error,
                       "Streaming Preset: Error: Not saved (" + path +
                           "): the keyring did not take its secrets - Error: " + keychainError->description);
        return keychainError;
    }
    if (isOfOlderFormat()) {
        setVersion(currentFormatVersion);
    }
    // A secret still in memory (its keyring write failed) never goes to the file in clear.
    qrv::plist::Dict dict = withoutPlainSecrets(settings());
    const std::string xml = qrv::plist::toXML(qrv::plist::Value(std::move(dict)));
    std::optional<qrv::files::FileIdentity> replacedFile;
    auto writeError = qrv::files::writeAtomically(
        folder, file, qrv::bytesFromString(xml),
        placement == Placement::NewName ? qrv::files::Replace::Nothing : qrv::files::Replace::OnlyFileOfMine,
        &replacedFile);
    if (displaced) {
        *displaced = replacedFile;
    }
    if (writeError && writeError->code == EPERM) {
        writeError = foreignTargetError(path);
    }
    if (writeError) {
        qrv::systemLog(LogPriority::Error, "Streaming Preset: Error: Cannot save streaming preset (" + path +
                                               ") - Error: " + writeError->description);
        restoreItems(written, before);
        clearKeychainCache();
        undoIdentifier();
        // The program routes a save error by its domain: a keyring failure gets its own alert.
        return keychainError ? keychainError : writeError;
    }
    qrv::systemLog(LogPriority::Info, "Streaming Preset: Saved (" + path + ")");
    removeOtherNamesOfFileTakenAway(folder, replacedFile);
    {
        // Saved under an identifier of its own (one others may have chosen was replaced above), a
        // copy's secrets are this user's keyring's from now on: it reads them there, and whatever
        // replaces or deletes it takes them with it.
        std::lock_guard lock(mutex_);
        sourcePath_ = path;
        copiedFromAnotherUser_ = false;
        fileOthersMayHaveChanged_.reset();
    }
    clearKeychainCache();
    return keychainError;
}

void QRVStreamingPreset::removeOtherNamesOfFileTakenAway(
    const std::string& folder, const std::optional<qrv::files::FileIdentity>& takenAway) {
    // A file of this user's that others may have changed when it was read (they could write it,
    // or it had a second name), once this user's own save or delete took it away from its name,
    // goes from the folder with every other name it has there. A second name left behind, made
    // 0644 again by a chmod and down to one link, would pass for a file of the user's alone and
    // read their keyring under the identifier it holds, while a writer who opened it before still
    // changes its server through the descriptor they keep. (Names outside the folder are not
    // listed, and no other user can link or move the file back in once it is 0644.)
    std::optional<qrv::files::FileIdentity> doubtful;
    {
        std::lock_guard lock(mutex_);
        doubtful = fileOthersMayHaveChanged_;
    }
    // A file whose one name went has no other; an inode number freed since then could be reused.
    if (!doubtful || !takenAway || takenAway->device != doubtful->device ||
        takenAway->inode != doubtful->inode || takenAway->links < 2) {
        return;
    }
    if (auto e = qrv::files::removeEveryNameOf(folder, *takenAway)) {
        qrv::systemLog(LogPriority::Error,
                       "Streaming Preset: Error: Cannot remove another name of a streaming preset file (" +
                           folder + ") - Error: " + e->description);
    }
}

std::optional<QRVStreamingPreset::FormerIdentity> QRVStreamingPreset::takeNewIdentifierIfDoubtful() {
    std::lock_guard lock(mutex_);
    if (!identifierOthersMayHaveChosen_) {
        return std::nullopt;
    }
    FormerIdentity former{uniqueID_, fileOwner_, copiedFromAnotherUser_, identifierMadeHere_};
    // From here on the preset is a new one of this user's, whose secrets are the ones it holds in
    // memory (read from its file or typed): no keyring item has its identifier, so none is read.
    uniqueID_ = qrv::makeUUID();
    identifierMadeHere_ = true;
    identifierOthersMayHaveChosen_ = false;
    copiedFromAnotherUser_ = false;
    fileOwner_ = FileOwner::ThisUser;
    return former;
}

void QRVStreamingPreset::restoreIdentity(const FormerIdentity& former) {
    std::lock_guard lock(mutex_);
    uniqueID_ = former.uniqueID;
    fileOwner_ = former.fileOwner;
    copiedFromAnotherUser_ = former.copiedFromAnotherUser;
    identifierMadeHere_ = former.identifierMadeHere;
    identifierOthersMayHaveChosen_ = true;
}

std::optional<qrv::Error> QRVStreamingPreset::deleteFile() {
    std::string path = sourcePath();
    if (path.empty()) {
        if (auto e = checkName(name())) {
            return e;
        }
        path = qrv::folders::join(locationPath(), fileName());
    }
    auto refuse = [&](const qrv::Error& e) {
        logDeleteFailure(path, e);
        return e;
    };
    if (isOwnedByAnotherUser()) {
        return refuse(anotherUsersFileError());
    }
    // The decision is taken on what stands at the path now, which is what the removal meets: in
    // the shared folder, whose sticky bit lets only a file's owner move or remove it, this user's
    // file stays theirs until they remove it.
    switch (qrv::files::standingAt(path)) {
    case qrv::files::Standing::Nothing: {
        // Nothing of the folder goes, and so no secret either: the items may serve the same
        // preset under a file saved meanwhile elsewhere (a rename by another program).
        std::lock_guard lock(mutex_);
        sourcePath_.clear();
        return std::nullopt;
    }
    case qrv::files::Standing::Other:
        return refuse(foreignTargetError(path));
    case qrv::files::Standing::FileOfMine:
        break;
    }
    // The items go first, so that no secret outlives its preset; whatever would then stop the
    // file from going is looked at before, and items that cannot go keep the file: a preset
    // whose file stays keeps its secrets.
    if (auto e = checkRemovable(path)) {
        return refuse(*e);
    }
    // A copy of the file made by hand names the same items: they stay while such a file does. (No
    // item goes on the word of a file others may have changed: see deleteKeychainData.)
    if (!anotherFileOfMineNames(folderOf(path), uniqueID(), path)) {
        if (auto e = deleteKeychainData()) {
            return refuse(*e);
        }
    }
    std::optional<qrv::files::FileIdentity> removed;
    if (auto e = qrv::files::removeFileOfMine(path, &removed)) {
        return refuse(e->code == EPERM ? foreignTargetError(path) : *e);
    }
    removeOtherNamesOfFileTakenAway(folderOf(path), removed);
    std::lock_guard lock(mutex_);
    sourcePath_.clear();
    fileOthersMayHaveChanged_.reset();
    return std::nullopt;
}

std::shared_ptr<QRVStreamingPreset>
QRVStreamingPreset::initWithContentOfImportedFile(const std::string& path) {
    auto preset = initWithContentOfFile(path);
    std::lock_guard lock(preset->mutex_);
    // This user's own new preset, tied to no file: a later delete never reaches the imported one.
    preset->fileOwner_ = FileOwner::ThisUser;
    preset->sourcePath_.clear();
    // Its secrets are the ones its file carried, and its identifier one that no keyring item has:
    // the identifier of a file can be anyone's (every user reads the shared presets folder), and
    // this user's keyring may hold the key of another preset under it.
    for (const auto& account : {QRVKeychainAccountStreamKey, QRVKeychainAccountPassword,
                                QRVKeychainAccountAccessToken, QRVKeychainAccountRefreshToken}) {
        preset->keychainCachedValues_[account] = true;
    }
    preset->uniqueID_ = qrv::makeUUID();
    preset->identifierMadeHere_ = true;
    preset->identifierOthersMayHaveChosen_ = false;
    return preset;
}

std::vector<std::string> QRVStreamingPreset::secretsKnownToBeAbsent() const {
    std::vector<std::string> absent;
    std::lock_guard lock(mutex_);
    for (const auto& account : branchSecretAccounts()) {
        if (keychainCachedValues_.count(account) && !secretSlot(account)) {
            absent.push_back(account);
        }
    }
    return absent;
}

std::vector<std::string> QRVStreamingPreset::itemsReplacingDeletes(const QRVStreamingPreset& old,
                                                                   const std::string& folder) const {
    // Another user's preset is refused whole; one whose file others may have changed names an
    // identifier that may be another preset's: the save touches the items of neither.
    if (!old.readsThisUsersKeyring()) {
        return {};
    }
    std::string oldPath = old.sourcePath();
    if (oldPath.empty()) {
        oldPath = qrv::folders::join(folder, old.fileName());
    }
    const std::string newPath = qrv::folders::join(folder, fileName());
    // A copy of the file made by hand names the same items: they stay while such a file does.
    if (anotherFileOfMineNames(folder, old.uniqueID(), oldPath, newPath)) {
        return {};
    }
    // Another preset goes with all its items; the same preset under its new form loses only the
    // secrets it no longer has.
    return old.uniqueID() != uniqueID() ? keychainItemAccounts() : secretsKnownToBeAbsent();
}

QRVStreamingPreset::SecretsTakenAway QRVStreamingPreset::secretsSaveFileReplacingDeletes(
    const std::vector<std::shared_ptr<QRVStreamingPreset>>& replaced) const {
    qrv::keychain::UnansweredServiceScope keyringScope;
    const std::string folder = locationPath();
    std::set<std::string> lost;
    SecretsTakenAway taken;
    for (const auto& old : replaced) {
        for (const auto& account : itemsReplacingDeletes(*old, folder)) {
            if (account == QRVKeychainAccountLogin || lost.count(account)) {
                continue;
            }
            const auto brought = secret(account);
            if (brought && !brought->empty()) {
                continue;
            }
            std::optional<std::string> stored;
            qrv::Error error;
            if (!old->storedSecret(account, stored, &error)) {
                taken.unread = error;
                return taken;
            }
            if (stored && !stored->empty()) {
                lost.insert(account);
            }
        }
    }
    for (const auto& account : keychainItemAccounts()) {
        if (lost.count(account)) {
            taken.accounts.push_back(account);
        }
    }
    return taken;
}

QRVStreamingPreset::ReplaceOutcome
QRVStreamingPreset::saveFileReplacing(const std::vector<std::shared_ptr<QRVStreamingPreset>>& replaced) {
    // One bound for every keyring call of the operation, should the service not answer.
    qrv::keychain::UnansweredServiceScope keyringScope;
    ReplaceOutcome outcome;
    for (const auto& old : replaced) {
        if (old->isOwnedByAnotherUser()) {
            outcome.error = old->anotherUsersFileError();
            return outcome;
        }
    }
    const std::string folder = locationPath();
    if (auto e = ensurePresetsFolder(folder)) {
        outcome.error = e;
        return outcome;
    }
    // Decided before the save, which empties the secrets it stores.
    std::vector<std::vector<std::string>> items;
    for (const auto& old : replaced) {
        items.push_back(itemsReplacingDeletes(*old, folder));
    }
    // Nothing of the replaced presets changes before this one is saved whole: a failed save writes
    // no file and gives its items back what they held.
    std::optional<qrv::files::FileIdentity> displaced;
    if (auto e = saveFileAtPath(folder, SaveRule::Whole, fileName(), Placement::OverFileOfMine, &displaced)) {
        outcome.error = e;
        return outcome;
    }
    outcome.saved = true;
    const std::string newPath = qrv::folders::join(folder, fileName());
    for (size_t i = 0; i < replaced.size(); ++i) {
        const auto& old = replaced[i];
        std::string oldPath = old->sourcePath();
        if (oldPath.empty()) {
            oldPath = qrv::folders::join(folder, old->fileName());
        }
        std::optional<qrv::files::FileIdentity> takenAway = displaced;
        if (oldPath != newPath) {
            if (auto e = qrv::files::removeFileOfMine(oldPath, &takenAway)) {
                // Its file stays in the folder: so do the items it names.
                logDeleteFailure(oldPath, *e);
                outcome.remaining.push_back(old);
                if (!outcome.error) {
                    outcome.error = e->code == EPERM ? old->foreignTargetError(oldPath) : *e;
                }
                continue;
            }
        }
        old->removeOtherNamesOfFileTakenAway(folderOf(oldPath), takenAway);
        {
            std::lock_guard lock(old->mutex_);
            old->sourcePath_.clear();
            old->fileOthersMayHaveChanged_.reset();
        }
        for (const auto& account : items[i]) {
            qrv::Error error;
            const std::string service = old->keychainItemService(account);
            if (!QRVKeychain::deletePasswordForService(service, old->uniqueID(), &error) &&
                error.code != qrv::keychain::StatusItemNotFound) {
                qrv::systemLog(LogPriority::Error, "Streaming Preset: Error: Cannot delete keyring item (" +
                                                       service + ") of a replaced streaming preset (" +
                                                       oldPath + ") - Error: " + error.description);
            }
        }
    }
    return outcome;
}
