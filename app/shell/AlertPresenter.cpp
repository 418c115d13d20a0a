#include "AlertPresenter.h"

#include "AlertTitle.h"
#include "SelectableAlertText.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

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

// An alert of the program, run modally for the whole program. It belongs to the window the
// user is working in: centred on it and kept by the window manager in that window's layer, so
// no floating window hides it. That window is its transient parent only, not its owner: the
// window may go while the alert is up.
std::unique_ptr<QMessageBox> makeBox() {
    auto box = std::make_unique<QMessageBox>();
    box->setWindowModality(Qt::ApplicationModal);
    if (const QWidget* active = QApplication::activeWindow(); active && active->windowHandle()) {
        box->winId();
        box->windowHandle()->setTransientParent(active->windowHandle());
    }
    return box;
}

// The text to copy goes between the message and the buttons, in the message's column. Call after
// the texts are set: setting them lays the box out anew.
void addSelectableText(QMessageBox& box, const QString& text) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* buttons = box.findChild<QDialogButtonBox*>();
    const int at = grid && buttons ? grid->indexOf(buttons) : -1;
    if (at < 0) {
        return;
    }
    int row = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
    grid->removeWidget(buttons);
    auto* selectable = new SelectableAlertText(text, &box);
    grid->addWidget(selectable, row, column, 1, columnSpan);
    grid->addWidget(buttons, row + 1, column, rowSpan, columnSpan);
    // Ready to be selected and copied; Return still answers the default button.
    selectable->setFocus();
}

// Titled with the program's name, wide enough to show it.
void runTitled(QMessageBox& box) {
    box.setWindowTitle(AlertTitle::programName());
    AlertTitle::makeRoomForTitle(box);
    box.exec();
}

} // namespace

int MessageBoxAlertPresenter::runModal(const AlertRequest& request) {
    auto box = makeBox();
    box->setIcon(iconForStyle(request.style));
    box->setText(request.title);
    box->setInformativeText(request.message);
    QStringList titles = request.buttonTitles;
    if (titles.isEmpty()) {
        titles << QMessageBox::tr("OK");
    }
    // Every button takes the action role: other roles are reordered by the platform's button
    // layout, which would break the answer numbering that follows the list order.
    QList<QAbstractButton*> buttons;
    for (const auto& title : titles) {
        buttons << box->addButton(title, QMessageBox::ActionRole);
    }
    box->setDefaultButton(static_cast<QPushButton*>(buttons.first()));
    // As alerts do on every desktop: Escape answers the button titled "Cancel".
    const auto cancel = titles.indexOf(QStringLiteral("Cancel"));
    if (cancel >= 0) {
        box->setEscapeButton(buttons[cancel]);
    }
    if (!request.selectableText.isEmpty()) {
        addSelectableText(*box, request.selectableText);
    }
    runTitled(*box);
    const auto index = buttons.indexOf(box->clickedButton());
    return AlertFirstButtonReturn + (index < 0 ? 0 : index);
}

void MessageBoxAlertPresenter::presentError(const qrv::Error& error) {
    auto box = makeBox();
    box->setIcon(QMessageBox::Warning);
    box->setText(QString::fromStdString(error.description));
    box->setInformativeText(QString::fromStdString(error.failureReason));
    box->addButton(QMessageBox::Ok);
    runTitled(*box);
}
