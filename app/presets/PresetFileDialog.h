#pragma once

#include "FilePanel.h"

#include <QFileDialog>
#include <QLabel>
#include <QPointer>

// The file dialog of the import and export: Qt's own (not the desktop's) so that the password
// accessory sits inside it, under the file view. A confirmation that chooses asks the validator
// first; while it answers an error the dialog stays open and shows that error's text. One that
// enters a folder (a folder selected or typed in the file choice, "..") moves there as Qt's
// dialog does, without asking: the password is wanted only for the file.
class PresetFileDialog : public QFileDialog {
    Q_OBJECT
public:
    PresetFileDialog(const FilePanelOptions& options, QWidget* accessory, FilePanel::Validator validate,
                     QWidget* parent = nullptr);

    // The text of the pending error the last refused confirmation showed; empty otherwise.
    QString errorText() const;
    QLabel* errorLabel() const { return errorLabel_; }

    // Qt's accept() enters folders itself and ends here only for a real choice.
    void done(int result) override;

private:
    FilePanel::Validator validate_;
    QPointer<QLabel> errorLabel_;
};

// The program's FilePanel: a PresetFileDialog run application-modal.
class PresetFileDialogPanel final : public FilePanel {
public:
    FilePanelResult runModal(const FilePanelOptions& options, QWidget* accessory,
                             const Validator& validate) override;
};
