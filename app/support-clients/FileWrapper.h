#pragma once

#include <QByteArray>
#include <QString>

#include <map>

// An in-memory tree of named files and folders: a regular file holds its bytes, a folder holds
// its children by name. Writing it puts the tree on disk under one path.
class FileWrapper {
public:
    static FileWrapper regularFile(QByteArray contents);
    static FileWrapper directory(std::map<QString, FileWrapper> children = {});

    bool isDirectory() const { return isDirectory_; }
    const QByteArray& regularFileContents() const { return contents_; }
    const std::map<QString, FileWrapper>& fileWrappers() const { return children_; }
    // Adds or replaces a child of a folder; a regular file ignores it.
    void addFileWrapper(const QString& name, FileWrapper child);

    // Writes the tree at path, which must not exist yet. False when any part could not be
    // written, or when a child's name is not a plain file name ("", ".", "..", or holding "/").
    bool writeToPath(const QString& path) const;

    // A name that stays inside the folder it is written into.
    static bool isPlainFileName(const QString& name);

private:
    bool isDirectory_ = false;
    QByteArray contents_;
    std::map<QString, FileWrapper> children_;
};
