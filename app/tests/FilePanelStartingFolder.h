#pragma once

#include "FilePanel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace filepaneltest {

inline QString canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

// Runs the panel once; act answers the dialog it shows. Returns the folder the dialog opened in.
inline QString folderShown(FilePanel& panel, const std::function<void(QFileDialog&)>& act) {
    QString shownIn;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no file dialog is shown";
            if (QWidget* other = QApplication::activeModalWidget()) {
                other->close();
            }
            return;
        }
        shownIn = canonical(dialog->directory().absolutePath());
        act(*dialog);
    });
    FilePanelOptions options;
    options.mode = FilePanelOptions::Mode::ChooseFile;
    panel.runModal(options, nullptr, {});
    return shownIn;
}

// A panel opens in the user's home folder, whatever the program's working directory; then in
// the folder it was last confirmed in (a cancelled panel changes nothing), and in the home
// folder again once that folder is gone.
inline void expectHomeThenLastConfirmedFolder(FilePanel& panel) {
    QTemporaryDir workingDirectory;
    QTemporaryDir chosen;
    ASSERT_TRUE(workingDirectory.isValid() && chosen.isValid());
    const QString home = canonical(QDir::homePath());
    ASSERT_NE(canonical(workingDirectory.path()), home);
    const QString previous = QDir::currentPath();
    QDir::setCurrent(workingDirectory.path());
    const QString picked = chosen.filePath("picked.txt");
    QFile file(picked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    const auto cancel = [](QFileDialog& dialog) { dialog.reject(); };
    EXPECT_EQ(folderShown(panel, cancel), home) << "first use";
    EXPECT_EQ(folderShown(panel,
                          [&](QFileDialog& dialog) {
                              dialog.setDirectory(chosen.path());
                              dialog.selectFile(picked);
                              static_cast<QDialog&>(dialog).accept();
                          }),
              home);
    EXPECT_EQ(folderShown(panel, cancel), canonical(chosen.path())) << "after a choice there";
    EXPECT_EQ(folderShown(panel,
                          [&](QFileDialog& dialog) {
                              dialog.setDirectory(workingDirectory.path());
                              dialog.reject();
                          }),
              canonical(chosen.path()));
    EXPECT_EQ(folderShown(panel, cancel), canonical(chosen.path())) << "a cancelled panel changes nothing";
    ASSERT_TRUE(chosen.remove());
    EXPECT_EQ(folderShown(panel, cancel), home) << "once the folder is gone";
    QDir::setCurrent(previous);
}

} // namespace filepaneltest
