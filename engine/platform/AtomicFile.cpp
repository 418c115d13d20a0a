#include "AtomicFile.h"

#include "Folders.h"

#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qrv::files {

const char* const TemporaryFilePrefix = ".qrv-save-";

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now, so a failure of the close itself can be reported.
    int close() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

std::string randomSuffix() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // Only uniqueness matters here, and O_EXCL catches a collision.
        for (auto& b : bytes) {
            b = static_cast<unsigned char>(std::rand());
        }
    }
    std::string out;
    for (unsigned char b : bytes) {
        out += alphabet[b % (sizeof alphabet - 1)];
    }
    return out;
}

std::optional<Error> writeAll(int fd, const Bytes& data, const std::string& path) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return posixError(errno, path);
        }
        done += static_cast<size_t>(n);
    }
    return std::nullopt;
}

// The refusal of an entry that is not a regular file of this user's, in the words that fit it: a
// folder is one, the rest (a link, another user's file) are not ours.
Error notMine(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return posixError(EISDIR, path);
    }
    Error e = posixError(EPERM, path);
    e.description = path + ": not a file of this user's";
    return e;
}

// The displaced file now stands at `displaced`, the new one at target: a displaced file that is
// not this user's goes back, and the new one with it. What stays displaced is told in `mine`.
std::optional<Error> keepOnlyOwnDisplaced(const std::string& displaced, const std::string& target,
                                          std::optional<FileIdentity>* mine) {
    struct stat seen {};
    if (standingAt(displaced, &seen) != Standing::Other) {
        if (mine && seen.st_mode != 0) {
            *mine = identityOf(seen);
        }
        ::unlink(displaced.c_str());
        return std::nullopt;
    }
    if (::renameat2(AT_FDCWD, displaced.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        ::unlink(displaced.c_str()); // our new file, swapped back out
    } else {
        // Its owner took it away meanwhile: the new file does not stay where it was refused.
        ::unlink(target.c_str());
    }
    return notMine(target);
}

// Renames temp to target under the rule of `replace`. The file a refusal is about is the one the
// rename actually met: a new name is taken only while free, and an existing file is swapped out
// whole and looked at where it then lies.
std::optional<Error> putInPlace(const std::string& temp, const std::string& target, Replace replace,
                                std::optional<FileIdentity>* displaced) {
    if (replace == Replace::Anything) {
        return ::rename(temp.c_str(), target.c_str()) == 0 ? std::nullopt
                                                           : std::optional(posixError(errno, target));
    }
    // A name freed and taken again between two tries is tried once more, a few times at most.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            return std::nullopt;
        }
        if (errno != EEXIST || replace == Replace::Nothing) {
            return posixError(errno, target);
        }
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
            return keepOnlyOwnDisplaced(temp, target, displaced);
        }
        if (errno != ENOENT) {
            // In a sticky folder the kernel itself refuses to move another user's file.
            return errno == EPERM ? notMine(target) : posixError(errno, target);
        }
    }
    return posixError(EAGAIN, target);
}

} // namespace

std::optional<Error> writeAtomically(const std::string& folder, const std::string& name, const Bytes& data,
                                     Replace replace, std::optional<FileIdentity>* displaced) {
    if (displaced) {
        displaced->reset();
    }
    const std::string target = folders::join(folder, name);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = folders::join(folder, TemporaryFilePrefix + randomSuffix());
        // No other user may write the file from the moment it exists: one who opened it for
        // writing in the folder (the presets folder is everyone's) would keep that descriptor
        // across the rename and change the file in place. Who may read it is the umask's to say.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NewFileMode);
        if (fd < 0 && errno != EEXIST) {
            return posixError(errno, target);
        }
    }
    if (fd < 0) {
        return posixError(EEXIST, target);
    }
    Fd file(fd);
    auto fail = [&](int err) {
        ::unlink(temp.c_str());
        return posixError(err, target);
    };
    // A file of the shared folder is readable by every user whatever the umask took away.
    if (replace != Replace::Anything && ::fchmod(file.get(), SharedFileMode) != 0) {
        return fail(errno);
    }
    if (auto e = writeAll(file.get(), data, target)) {
        ::unlink(temp.c_str());
        return e;
    }
    if (::fsync(file.get()) != 0) {
        return fail(errno);
    }
    if (file.close() != 0) {
        return fail(errno);
    }
    if (auto e = putInPlace(temp, target, replace, displaced)) {
        ::unlink(temp.c_str());
        return e;
    }
    // The rename itself is durable only once the folder is synced.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
    return std::nullopt;
}

namespace {

// Reads the regular file behind `fd`, whose fstat gave `st`.
std::optional<Error> readOpened(int fd, const struct stat& st, const std::string& path, size_t maxBytes,
                                Bytes& out) {
    if (S_ISDIR(st.st_mode)) {
        return posixError(EISDIR, path);
    }
    if (!S_ISREG(st.st_mode)) {
        Error e = posixError(EINVAL, path);
        e.description = path + ": not a regular file";
        return e;
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        return posixError(EFBIG, path);
    }
    out.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    for (;;) {
        if (done == out.size()) {
            if (out.size() > maxBytes) {
                out.clear();
                return posixError(EFBIG, path); // grew while we read it
            }
            out.resize(out.size() + 4096);
        }
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int err = errno;
            out.clear();
            return posixError(err, path);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    out.resize(done);
    if (done > maxBytes) {
        out.clear();
        return posixError(EFBIG, path);
    }
    return std::nullopt;
}

// Opened non-blocking, so a FIFO in its place cannot stall the reader.
std::optional<Error> openAndRead(const std::string& path, int extraFlags, size_t maxBytes, Bytes& out,
                                 struct stat& st) {
    out.clear();
    st = {};
    Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | extraFlags));
    if (file.get() < 0) {
        return posixError(errno, path);
    }
    if (::fstat(file.get(), &st) != 0) {
        const int err = errno;
        st = {};
        return posixError(err, path);
    }
    auto e = readOpened(file.get(), st, path, maxBytes, out);
    if (e) {
        out.clear();
    }
    return e;
}

} // namespace

std::optional<Error> readRegularFile(const std::string& path, size_t maxBytes, Bytes& out) {
    struct stat st {};
    return openAndRead(path, 0, maxBytes, out, st);
}

std::optional<Error> readRegularFileNoFollow(const std::string& path, size_t maxBytes, Bytes& out,
                                             struct stat& st) {
    return openAndRead(path, O_NOFOLLOW, maxBytes, out, st);
}

bool isRegularFileOfMineAlone(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

FileIdentity identityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_nlink};
}

namespace {

bool isFileOfMine(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

} // namespace

Standing standingAt(const std::string& path, struct stat* seen) {
    // O_PATH: the entry itself (a link stays a link), whatever its permissions.
    Fd entry(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (entry.get() < 0) {
        return errno == ENOENT ? Standing::Nothing : Standing::Other;
    }
    struct stat st {};
    if (::fstat(entry.get(), &st) != 0) {
        return Standing::Other;
    }
    if (seen) {
        *seen = st;
    }
    return isFileOfMine(st) ? Standing::FileOfMine : Standing::Other;
}

std::optional<Error> removeFileOfMine(const std::string& path, std::optional<FileIdentity>* removed) {
    if (removed) {
        removed->reset();
    }
    struct stat seen {};
    switch (standingAt(path, &seen)) {
    case Standing::Nothing:
        return std::nullopt;
    case Standing::Other:
        return notMine(path);
    case Standing::FileOfMine:
        break;
    }
    if (::unlink(path.c_str()) != 0) {
        return errno == ENOENT ? std::nullopt : std::optional(posixError(errno, path));
    }
    if (removed) {
        *removed = identityOf(seen);
    }
    return std::nullopt;
}

std::optional<Error> removeEveryNameOf(const std::string& folder, const FileIdentity& file) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        return posixError(errno, folder);
    }
    DIR* listing = ::fdopendir(::dup(dir.get()));
    if (!listing) {
        return posixError(errno, folder);
    }
    std::optional<Error> first;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        // The entry itself: a link to the file is not the file, and is never followed. In a
        // sticky folder only the owner of the file can remove the entry, so the entry looked at
        // is the one removed.
        struct stat st {};
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !isFileOfMine(st) ||
            st.st_dev != file.device || st.st_ino != file.inode) {
            continue;
        }
        if (::unlinkat(dir.get(), name.c_str(), 0) != 0 && errno != ENOENT && !first) {
            first = posixError(errno, folders::join(folder, name));
        }
    }
    ::closedir(listing);
    return first;
}

std::optional<Error> moveToFreeName(const std::string& from, const std::string& to,
                                    const std::function<bool()>& stop) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return std::nullopt;
    }
    if (errno != EXDEV && errno != EINVAL) {
        return posixError(errno, to);
    }
    Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0) {
        return posixError(errno, from);
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // A folder is only ever renamed.
        return posixError(EXDEV, to);
    }
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (out.get() < 0) {
        return posixError(errno, to);
    }
    const auto copy = [&]() -> std::optional<Error> {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            if (stop && stop()) {
                return posixError(ECANCELED, to);
            }
            const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
            if (n == 0) {
                break;
            }
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return posixError(errno, from);
            }
            for (ssize_t written = 0; written < n;) {
                const ssize_t w =
                    ::write(out.get(), buffer.data() + written, static_cast<size_t>(n - written));
                if (w < 0 && errno == EINTR) {
                    continue;
                }
                if (w <= 0) {
                    return posixError(w < 0 ? errno : EIO, to);
                }
                written += w;
            }
        }
        if (::fsync(out.get()) != 0 || out.close() != 0) {
            return posixError(errno, to);
        }
        return std::nullopt;
    };
    if (auto error = copy()) {
        // The file this open created: in a sticky folder only its owner may remove the name.
        ::unlink(to.c_str());
        return error;
    }
    ::unlink(from.c_str());
    return std::nullopt;
}

} // namespace qrv::files
