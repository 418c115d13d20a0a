/*
 * Builds file trees in memory and writes them to disk without touching anything already there. A
 * regular file is created new-only, with all its bytes written and flushed. A folder is made
 * first, and then its children are written beneath it in name order.
 */
#include "FileWrapper.h"

#include <QDir>
#include <QFile>

FileWrapper FileWrapper::regularFile(QByteArray contents) {
    FileWrapper w;
    w.contents_ = std::move(contents);
    return w;
}

FileWrapper FileWrapper::directory(std::map<QString, FileWrapper> children) {
    FileWrapper w;
    w.isDirectory_ = true;
    w.children_ = std::move(children);
    return w;
}

void FileWrapper::addFileWrapper(const QString& name, FileWrapper child) {
    if (isDirectory_) {
        children_.insert_or_assign(name, std::move(child));
    }
}

bool FileWrapper::isPlainFileName(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(QChar(0));
}

bool FileWrapper::writeToPath(const QString& path) const {
    // exists() follows links and is false for a dangling link, so the link itself is checked as
    // well.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        return false;
    }
    if (!isDirectory_) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && f.write(contents_) == contents_.size() &&
               f.flush();
    }
    if (!QDir().mkdir(path)) {
        return false;
    }
    for (const auto& [name, child] : children_) {
        if (!isPlainFileName(name) || !child.writeToPath(path + u'/' + name)) {
            return false;
        }
    }
    return true;
}
