#pragma once

#include "Bytes.h"
#include "Error.h"
#include "QRVExport.h"

#include <cstddef>
#include <optional>
#include <string>

#include <sys/stat.h>

// Whole-file reads and writes for files that other programs share with us.
namespace qrv::files {

// What a write may put its new file in place of.
enum class Replace {
    Anything,
    // Only a regular file of this user's alone (see isRegularFileOfMineAlone), or nothing: in a
    // folder shared by the users of the machine, the verdict is taken on the very file the new
    // one displaces, and a file that fails it is put back. Such a refusal is EPERM. The new file
    // gets mode SharedFileMode whatever the umask, so that it stays this user's alone.
    OnlyFileOfMineAlone,
    // Nothing: the name must be free when the new file takes it; anything there (a file of
    // anyone's, a link, a folder) refuses the write with EEXIST and stays as it is. The new file
    // gets SharedFileMode, as above.
    Nothing,
};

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
// POSIX domain and name the path.
QRV_EXPORT std::optional<Error> writeAtomically(const std::string& folder, const std::string& name,
                                                const Bytes& data, Replace replace = Replace::Anything);

// Reads a regular file of at most maxBytes. Opened non-blocking, so a FIFO in its place
// cannot stall the reader; directories, FIFOs and devices are refused.
QRV_EXPORT std::optional<Error> readRegularFile(const std::string& path, size_t maxBytes, Bytes& out);

// As readRegularFile, through one descriptor opened without following a final link; `st` gets
// what that descriptor's fstat told (all zero when the file could not be opened or looked at), so
// that whatever is judged of the file is judged of the bytes read.
QRV_EXPORT std::optional<Error> readRegularFileNoFollow(const std::string& path, size_t maxBytes, Bytes& out,
                                                        struct stat& st);

// Whether fstat's facts describe a regular file of the effective user that has no other name and
// that no other user may write: in a folder every user writes to, the only file a user can take
// as theirs alone. A file its group may write passes only when that group is the user's own
// private group (see isPrivateGroup).
QRV_EXPORT bool isRegularFileOfMineAlone(const struct stat& st);

// Whether users other than the file's owner may write it, from fstat's facts: everyone may, or
// its group may and is not the effective user's private group.
QRV_EXPORT bool othersMayWrite(const struct stat& st);

// Whether the group is the effective user's private group, as far as the accounts show it: it is
// the user's primary group, bears the user's name, and its member list names no other user. Who
// else has a group as primary cannot be known where the directory does not list every account
// (sssd, LDAP), so any other group, and one that cannot be looked up, counts as shared.
QRV_EXPORT bool isPrivateGroup(gid_t gid);

// What stands at path, its final link not followed. A look that fails counts as not this
// user's.
enum class Standing { Nothing, FileOfMineAlone, Other };
QRV_EXPORT Standing standingAt(const std::string& path);

// Removes path when it is a regular file of this user's alone; nothing there is no failure, and
// anything else is refused with EPERM. In a sticky folder only a file's owner can rename or
// remove it, so the file looked at is the file removed.
QRV_EXPORT std::optional<Error> removeFileOfMineAlone(const std::string& path);

// The prefix of the temporary files of writeAtomically; listings skip names that start with it.
QRV_EXPORT extern const char* const TemporaryFilePrefix;

} // namespace qrv::files
