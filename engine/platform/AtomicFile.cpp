#include "AtomicFile.h"

#include "Folders.h"

#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

std::optional<Error> writeAtomically(const std::string& folder, const std::string& name, const Bytes& data) {
    const std::string target = folders::join(folder, name);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = folders::join(folder, TemporaryFilePrefix + randomSuffix());
        // 0666: the kernel applies the umask (reading it with umask(2) would race other threads).
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        return fail(errno);
    }
    // The rename itself is durable only once the folder is synced.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
    return std::nullopt;
}

std::optional<Error> readRegularFile(const std::string& path, size_t maxBytes, Bytes& out) {
    out.clear();
    Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        return posixError(errno, path);
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        return posixError(errno, path);
    }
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
        const ssize_t n = ::read(file.get(), out.data() + done, out.size() - done);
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

} // namespace qrv::files
