/*
 * Keeps the folder of the last confirmed choice so that the next panel opens there.
 */
#include "FilePanel.h"

#include <QDir>
#include <QFileInfo>

QString FilePanel::startingFolder() const {
    return !lastFolder_.isEmpty() && QFileInfo(lastFolder_).isDir() ? lastFolder_ : QDir::homePath();
}

void FilePanel::rememberChoice(FilePanelOptions::Mode mode, const QString& chosen) {
    if (chosen.isEmpty()) {
        return;
    }
    const QFileInfo info(chosen);
    // For example, choosing the file /a/b/x.txt remembers /a/b, and choosing the folder /a/b
    // remembers /a/b.
    lastFolder_ =
        mode == FilePanelOptions::Mode::ChooseDirectory ? info.absoluteFilePath() : info.absolutePath();
}
