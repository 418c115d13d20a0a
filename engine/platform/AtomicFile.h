#pragma once

#include "Bytes.h"
#include "Error.h"
#include "QRVExport.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>

// Whole-file reads and writes for files that other programs share with us.
namespace qrv::files {

// What a write may put its new file in place of.
enum class Replace {
    Anything,
    // Only a regular file of this user's (whatever its mode and other names), or nothing: in a
    // folder shared by the users of the machine, the verdict is taken on the very file the new
    // one displaces, and anything else (another user's file, a link, a folder) is put back. Such
    // a refusal is EPERM. The new file is always a fresh one, given mode SharedFileMode whatever
    // the umask, so that it is this user's alone: a descriptor another user opened on the
    // displaced file holds only that file, no longer at the name.
    OnlyFileOfMine,
    // Nothing: the name must be free when the new file takes it; anything there (a file of
    // anyone's, a link, a folder) refuses the write with EEXIST and stays as it is. The new file
    // gets SharedFileMode, as above.
    Nothing,
};

// Which file a name led to (as stat told), and how many names it had then.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    nlink_t links = 0;
};
QRV_EXPORT FileIdentity identityOf(const struct stat& st);

// The mode of a file written into a folder shared by the users of the machine: every user may
// read it, only its owner may write it.
inline constexpr mode_t SharedFileMode = 0644;

// The mode a write creates its file with, less the umask: whatever the umask, no other user may
// write it at any moment; who may read it, the umask says.
inline constexpr mode_t NewFileMode = 0644;

// Writes the bytes to folder/name so that readers see the old file or the new one, never a
// part: a new file beside it (".qrv-save-XXXXXX", created with NewFileMode less the umask, then
// given SharedFileMode unless Replace::Anything), synced, then renamed over the name (a
// symlink there is replaced, never written through), and the folder synced. Errors are of the
// POSIX domain and name the path. Under Replace::OnlyFileOfMine, `displaced` (when given) gets
// the file of this user's that the new one took the name from, if any.
QRV_EXPORT std::optional<Error> writeAtomically(const std::string& folder, const std::string& name,
                                                const Bytes& data, Replace replace = Replace::Anything,
                                                std::optional<FileIdentity>* displaced = nullptr);

// Reads a regular file of at most maxBytes. Opened non-blocking, so a FIFO in its place
// cannot stall the reader; directories, FIFOs and devices are refused.
QRV_EXPORT std::optional<Error> readRegularFile(const std::string& path, size_t maxBytes, Bytes& out);

// As readRegularFile, through one descriptor opened without following a final link; `st` gets
// what that descriptor's fstat told (all zero when the file could not be opened or looked at), so
// that whatever is judged of the file is judged of the bytes read.
QRV_EXPORT std::optional<Error> readRegularFileNoFollow(const std::string& path, size_t maxBytes, Bytes& out,
                                                        struct stat& st);

// Whether fstat's facts describe a regular file of the effective user, with one name, that
// neither its group nor others may write, whatever the group: in a folder every user writes to,
// the only file a user can take as theirs alone. No account database proves a group private
// (another account may have it as primary group and be listed nowhere), so group write counts
// as others'.
QRV_EXPORT bool isRegularFileOfMineAlone(const struct stat& st);

// What stands at path, its final link not followed: nothing, a regular file of this user's
// (alone or not), or anything else. A look that fails counts as not this user's. `seen` (when
// given) gets what the look told of the entry.
enum class Standing { Nothing, FileOfMine, Other };
QRV_EXPORT Standing standingAt(const std::string& path, struct stat* seen = nullptr);

// Removes the name path when it is a regular file of this user's, alone or not (only the name
// goes: nothing is written through the file); nothing there is no failure, and anything else is
// refused with EPERM. In a sticky folder only a file's owner can rename or remove it, so the
// file looked at is the file removed. `removed` (when given) gets the file whose name went.
QRV_EXPORT std::optional<Error> removeFileOfMine(const std::string& path,
                                                 std::optional<FileIdentity>* removed = nullptr);

// Removes every entry of the folder that is that very file (same device and inode, looked at on
// the entry itself, no link followed) and a regular file of this user's: the other names a file
// has there (a hard link another user made while they could write it, say). Symbolic links to it
// and files of the same content stay. The first failure is returned; the other entries are still
// tried.
QRV_EXPORT std::optional<Error> removeEveryNameOf(const std::string& folder, const FileIdentity& file);

// Puts the file at from (in a folder of the user's own, such as a private temporary folder) at
// the name to, in a folder that other users may write: never through a link or over anything
// that stands there (EEXIST). A rename where both lie on one file system (a folder too); else,
// for a regular file, a copy into a file that this very open creates, mode 0600 whatever the
// umask, and the original removed. stop, when given, is asked between blocks of a copy and ends
// it (ECANCELED). A copy that fails is removed.
QRV_EXPORT std::optional<Error> moveToFreeName(const std::string& from, const std::string& to,
                                               const std::function<bool()>& stop = {});

// The prefix of the temporary files of writeAtomically; listings skip names that start with it.
QRV_EXPORT extern const char* const TemporaryFilePrefix;

} // namespace qrv::files
