#include "AlertPresenter.h"

#include "AlertTitle.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

QMessageBox::Icon iconForStyle(AlertStyle style) {
    switch (style) {
    case AlertStyle::Informational:
        return QMessageBox::Information;
    case AlertStyle::Critical:
        return QMessageBox::Critical;
    case AlertStyle::Warning:
        break;
    }
    return QMessageBox::Warning;
}

// An alert of the program: titled with its name, wide enough to show it.
void runTitled(QMessageBox& box) {
    box.setWindowTitle(AlertTitle::programName());
    AlertTitle::makeRoomForTitle(box);
    box.exec();
}

} // namespace

int MessageBoxAlertPresenter::runModal(const AlertRequest& request) {
    QMessageBox box;
    box.setIcon(iconForStyle(request.style));
    box.setText(request.title);
    box.setInformativeText(request.message);
    QStringList titles = request.buttonTitles;
    if (titles.isEmpty()) {
        titles << QMessageBox::tr("OK");
    }
    // Every button takes the action role: other roles are reordered by the platform's button
    // layout, which would break the answer numbering that follows the list order.
    QList<QAbstractButton*> buttons;
    for (const auto& title : titles) {
        buttons << box.addButton(title, QMessageBox::ActionRole);
    }
    box.setDefaultButton(static_cast<QPushButton*>(buttons.first()));
    runTitled(box);
    const auto index = buttons.indexOf(box.clickedButton());
    return AlertFirstButtonReturn + (index < 0 ? 0 : index);
}

void MessageBoxAlertPresenter::presentError(const qrv::Error& error) {
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(QString::fromStdString(error.description));
    box.setInformativeText(QString::fromStdString(error.failureReason));
    box.addButton(QMessageBox::Ok);
    runTitled(box);
}
