/*
 * Runs a file or folder choice in Qt's own dialog, extended with a message row on top and, below,
 * the caller's accessory and an error label. runModal configures the dialog and starts it in the
 * remembered folder. After each accepted choice that the validator rejects, it shows the error and
 * runs the dialog again, until a choice passes or the user cancels. A choice that passes is
 * remembered for the next panel through FilePanel's stored folder.
 */
#include "FileDialogPanel.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

void configure(QFileDialog& dialog, const FilePanelOptions& options) {
    // Qt's own dialog is needed: only its widget layout can take the extra rows added to it.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (options.mode == FilePanelOptions::Mode::ChooseDirectory) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(options.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                           : QFileDialog::ExistingFile);
        if (!options.nameFilters.isEmpty()) {
            dialog.setNameFilters(options.nameFilters);
        }
        dialog.setOption(QFileDialog::ReadOnly, true);
    }
    if (!options.prompt.isEmpty()) {
        dialog.setLabelText(QFileDialog::Accept, options.prompt);
        dialog.setWindowTitle(options.prompt);
    }
}

// Qt's dialog lays itself out in a grid: full-width rows above and below it.
void addRow(QFileDialog& dialog, QWidget* widget, bool onTop) {
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid) {
        // Without a grid the widget goes at the end of whatever layout there is, whether it was
        // meant for the top or not.
        dialog.layout()->addWidget(widget);
        return;
    }
    if (!onTop) {
        grid->addWidget(widget, grid->rowCount(), 0, 1, grid->columnCount());
        return;
    }
    // Move every item one row down to free the first row.
    QList<std::tuple<QLayoutItem*, int, int, int, int>> items;
    // Index 0 is read and taken each time, so every item leaves the grid once, in layout order,
    // and is put back one row lower.
    while (grid->count() > 0) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(0, &row, &column, &rowSpan, &columnSpan);
        items.append({grid->takeAt(0), row + 1, column, rowSpan, columnSpan});
    }
    for (const auto& [item, row, column, rowSpan, columnSpan] : items) {
        grid->addItem(item, row, column, rowSpan, columnSpan);
    }
    grid->addWidget(widget, 0, 0, 1, grid->columnCount());
}

} // namespace

FilePanelResult FileDialogPanel::runModal(const FilePanelOptions& options, QWidget* accessory,
                                          const Validator& validate) {
    QWidget* parent = options.parentWindow ? options.parentWindow->window() : nullptr;
    QFileDialog dialog(parent);
    configure(dialog, options);
    dialog.setDirectory(startingFolder());
    if (!options.message.isEmpty()) {
        auto* message = new QLabel(options.message, &dialog);
        message->setObjectName(QStringLiteral("filePanelMessage"));
        message->setWordWrap(true);
        addRow(dialog, message, true);
    }
    if (accessory) {
        addRow(dialog, accessory, false);
    }
    auto* errorLabel = new QLabel(&dialog);
    errorLabel->setObjectName(QStringLiteral("accessoryErrorLabel"));
    errorLabel->setWordWrap(true);
    errorLabel->setStyleSheet(QStringLiteral("color: #c0392b;"));
    errorLabel->hide();
    addRow(dialog, errorLabel, false);
    dialog.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);

    FilePanelResult result;
    // Each pass runs the same dialog again, so its selection and the error shown carry over;
    // Cancel ends the loop with ok false.
    while ((result.ok = dialog.exec() == QDialog::Accepted)) {
        result.paths = dialog.selectedFiles();
        result.paths.removeAll(QString());
        const QString first = result.paths.value(0);
        // The validator sees only the first path, or "" when nothing was chosen; without a
        // validator the choice is accepted at once.
        const auto error = validate ? validate(first) : std::nullopt;
        if (!error) {
            break;
        }
        errorLabel->setText(QString::fromStdString(error->description));
        errorLabel->show();
    }
    // The accessory belongs to the caller, who reads it after the panel closed.
    if (accessory) {
        // Unparented before return: the dialog lives on the stack and would delete its children,
        // the accessory among them, when it is destroyed.
        accessory->setParent(nullptr);
    }
    if (!result.ok) {
        result.paths.clear();
        return result;
    }
    rememberChoice(options.mode, result.paths.value(0));
    if (!result.paths.isEmpty()) {
        result.path = result.paths.first();
    }
    return result;
}
