#include "FilePanel.h"

#include <QDir>
#include <QFileInfo>

QString FilePanel::startingFolder() const {
    return !lastFolder_.isEmpty() && QFileInfo(lastFolder_).isDir() ? lastFolder_ : QDir::homePath();
}

void FilePanel::rememberFolder(const QString& folder) {
    lastFolder_ = folder;
}
