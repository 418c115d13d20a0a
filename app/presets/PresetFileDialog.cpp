#include "PresetFileDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

PresetFileDialog::PresetFileDialog(const FilePanelOptions& options, QWidget* accessory,
                                   FilePanel::Validator validate, QWidget* parent)
    : QFileDialog(parent), validate_(std::move(validate)) {
    // The desktop's own dialog has no room for the password fields.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptOpen);
    if (options.mode == FilePanelOptions::Mode::ChooseDirectory) {
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        setFileMode(QFileDialog::ExistingFile);
        setNameFilters(options.nameFilters);
        setOption(QFileDialog::ReadOnly, true);
    }
    setLabelText(QFileDialog::Accept, options.prompt);
    setWindowTitle(options.prompt);

    auto* area = new QWidget(this);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    if (accessory) {
        areaLayout->addWidget(accessory);
    }
    errorLabel_ = new QLabel(area);
    errorLabel_->setObjectName(QStringLiteral("accessoryErrorLabel"));
    errorLabel_->setWordWrap(true);
    errorLabel_->setStyleSheet(QStringLiteral("color: #c0392b;"));
    errorLabel_->hide();
    areaLayout->addWidget(errorLabel_);
    // Qt's dialog lays itself out in a grid; the accessory takes a full-width row at the bottom.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        grid->addWidget(area, grid->rowCount(), 0, 1, grid->columnCount());
    } else if (layout()) {
        layout()->addWidget(area);
    }
}

QString PresetFileDialog::errorText() const {
    return errorLabel_ && !errorLabel_->isHidden() ? errorLabel_->text() : QString();
}

void PresetFileDialog::done(int result) {
    // A refused choice leaves the dialog open. Qt sent its fileSelected signals on the way here;
    // nothing listens to them.
    if (result == QDialog::Accepted && validate_) {
        if (const auto error = validate_(selectedFiles().value(0))) {
            errorLabel_->setText(QString::fromStdString(error->description));
            errorLabel_->show();
            return;
        }
    }
    errorLabel_->hide();
    QFileDialog::done(result);
}

FilePanelResult PresetFileDialogPanel::runModal(const FilePanelOptions& options, QWidget* accessory,
                                                const Validator& validate) {
    PresetFileDialog dialog(options, accessory, validate);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setDirectory(startingFolder());
    FilePanelResult result;
    result.ok = dialog.exec() == QDialog::Accepted;
    // The accessory belongs to the caller, who reads the password after the panel closed.
    if (accessory) {
        accessory->setParent(nullptr);
    }
    if (result.ok) {
        const QString chosen = dialog.selectedFiles().value(0);
        rememberChoice(options.mode, chosen);
        if (!chosen.isEmpty()) {
            result.path = chosen;
            result.paths = {chosen};
        }
    }
    return result;
}
