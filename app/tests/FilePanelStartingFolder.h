#pragma once

#include "FilePanel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace filepaneltest {

inline QString canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

// Runs the panel once, for a file choice unless told; act answers the dialog it shows. Returns
// the folder the dialog opened in.
inline QString folderShown(FilePanel& panel, const std::function<void(QFileDialog&)>& act,
                           FilePanelOptions::Mode mode = FilePanelOptions::Mode::ChooseFile) {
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
    options.mode = mode;
    panel.runModal(options, nullptr, {});
    return shownIn;
}

// The dialog's file-name field with the keyboard focus in an active dialog, as a user typing in
// it has it: Qt's dialog rewrites a typed path from the list's selection while the field has no
// focus. Null (after a failure) when that cannot be had.
inline QLineEdit* focusFileNameField(QFileDialog& dialog) {
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    dialog.activateWindow();
    if (!field || !QTest::qWaitForWindowActive(&dialog)) {
        ADD_FAILURE() << "no active dialog with a file-name field";
        return nullptr;
    }
    field->setFocus();
    if (!field->hasFocus()) {
        ADD_FAILURE() << "the file-name field takes no focus";
        return nullptr;
    }
    return field;
}

// Types a path into the dialog's file-name field and presses Return, as a keyboard user does; a
// dialog that stays open after it is a failure, and is closed.
inline void typePathAndReturn(QFileDialog& dialog, const QString& path) {
    QLineEdit* field = focusFileNameField(dialog);
    if (!field) {
        dialog.reject();
        return;
    }
    QTest::keyClicks(field, path);
    QTest::keyClick(field, Qt::Key_Return);
    if (dialog.isVisible()) {
        ADD_FAILURE() << "Return on " << path.toStdString() << " left the dialog open";
        dialog.reject();
    }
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

// The next panel opens where the last choice was made, not in the folder the panel showed: in
// the folder of a file chosen by typing its full path, in a folder chosen by typing its path.
inline void expectFolderOfTypedChoiceRemembered(FilePanel& panel) {
    QTemporaryDir shown;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(shown.isValid() && elsewhere.isValid());
    const QString typedFile = elsewhere.filePath("typed.txt");
    QFile file(typedFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString typedFolder = elsewhere.filePath("typed folder");
    ASSERT_TRUE(QDir().mkdir(typedFolder));
    const auto cancel = [](QFileDialog& dialog) { dialog.reject(); };

    folderShown(panel, [&](QFileDialog& dialog) {
        dialog.setDirectory(shown.path());
        typePathAndReturn(dialog, typedFile);
    });
    EXPECT_EQ(folderShown(panel, cancel), canonical(elsewhere.path())) << "after a typed file path";
    folderShown(
        panel,
        [&](QFileDialog& dialog) {
            dialog.setDirectory(shown.path());
            typePathAndReturn(dialog, typedFolder);
        },
        FilePanelOptions::Mode::ChooseDirectory);
    EXPECT_EQ(folderShown(panel, cancel), canonical(typedFolder)) << "after a typed folder path";
}

} // namespace filepaneltest
