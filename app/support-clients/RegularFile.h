#pragma once

#include "Error.h"

#include <QFile>
#include <QString>

#include <memory>
#include <variant>

// Opens a file that is to be uploaded without ever waiting on what is no file: a FIFO, a device
// or a folder is refused at once, and so is a file whose size tells nothing of its content (the
// kernel's own files say 0 bytes and still read). A symbolic link counts as its target.
class RegularFile {
public:
    using Opened = std::variant<std::unique_ptr<QFile>, qrv::Error>;

    // The file open for reading, or the POSIX error that says why not: the open's own, EISDIR
    // for a folder, EINVAL for anything else that is no regular file of a known size.
    static Opened open(const QString& path);
    // The system's text for the error's code ("No such file or directory").
    static QString reason(const qrv::Error& error);
};
