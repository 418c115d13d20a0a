#include "RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Why the open file `fd` cannot be uploaded, as an errno value; 0 when it can.
int refusal(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return errno;
    }
    if (S_ISDIR(st.st_mode)) {
        return EISDIR;
    }
    if (!S_ISREG(st.st_mode)) {
        return EINVAL;
    }
    if (st.st_size > 0) {
        return 0;
    }
    // An empty file reads nothing; one that reads something has a size that lies.
    char byte = 0;
    const ssize_t n = ::pread(fd, &byte, 1, 0);
    if (n < 0) {
        return errno;
    }
    return n == 0 ? 0 : EINVAL;
}

} // namespace

RegularFile::Opened RegularFile::open(const QString& path) {
    const QByteArray local = QFile::encodeName(path);
    // Without O_NONBLOCK the open of a FIFO would wait for a writer.
    const int fd = ::open(local.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return qrv::posixError(errno, local.toStdString());
    }
    if (const int err = refusal(fd)) {
        ::close(fd);
        return qrv::posixError(err, local.toStdString());
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return qrv::posixError(EIO, local.toStdString());
    }
    return file;
}

QString RegularFile::reason(const qrv::Error& error) {
    return QString::fromLocal8Bit(std::strerror(static_cast<int>(error.code)));
}
