/*
 * Shows a window-modal message box attached to one visible window and reports the clicked button
 * through a callback. No modal loop runs.
 */
#include "SupportSheet.h"

#include "AlertTitle.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QWidget>

namespace support {

QMessageBox* showSheet(QWidget* window, QMessageBox::Icon icon, const QString& message,
                       const QString& informativeText, const QStringList& buttonTitles, QObject* context,
                       std::function<void(int buttonIndex)> completion) {
    // When the window is null or hidden, the function returns nullptr and the completion is never
    // called.
    if (!window || !window->isVisible()) {
        return nullptr;
    }
    // The box takes the window's title and is parented to the top-level window, so a child widget
    // still gets a sheet on its window.
    auto* box =
        new QMessageBox(icon, window->windowTitle(), message, QMessageBox::NoButton, window->window());
    box->setObjectName(QStringLiteral("SupportSheet"));
    box->setInformativeText(informativeText);
    box->setWindowModality(Qt::WindowModal);
    // The box deletes itself when closed, so the returned pointer is only valid until then.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < buttonTitles.size(); ++i) {
        // The first title gets the accept role and every later title gets the reject role.
        const auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        buttons << box->addButton(buttonTitles[i], role);
    }
    if (!buttons.isEmpty()) {
        // The first button is the default and the last is the escape button; with a single button,
        // that one button is both.
        box->setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
        box->setEscapeButton(buttons.last());
    }
    if (completion) {
        // Passing context as the receiver drops the connection when context is destroyed. If the
        // clicked button is not one of those added, the completion gets -1.
        QObject::connect(box, &QMessageBox::finished, context,
                         [box, buttons, completion = std::move(completion)](int) {
                             completion(static_cast<int>(buttons.indexOf(box->clickedButton())));
                         });
    }
    AlertTitle::makeRoomForTitle(*box);
    box->open();
    return box;
}

} // namespace support
