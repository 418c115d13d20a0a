/*
 * Shows a dialog that explains how to grant the program full disk access, filling the program's
 * name and icon into the loaded form. Each drag of the icon ends by scheduling a delayed probe of
 * the permission. The probe's result appears in an alert, and success closes the dialog. Closing
 * the dialog never quits the application, and closing it while modal makes exec answer 1.
 */
#include "FullDiskAccessWindowController.h"

#include "DraggableApplicationImageView.h"
#include "QRVAlertUtilities.h"
#include "QuorvelApplication.h"

#include "ui_FullDiskAccess.h"

#include <QCloseEvent>
#include <QPixmap>
#include <QTimer>

FullDiskAccessWindowController::FullDiskAccessWindowController(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::FullDiskAccess>()) {
    ui_->setupUi(this);
    // Closing this window must not end the application, even when it is the last visible window.
    setAttribute(Qt::WA_QuitOnClose, false);
    connect(ui_->applicationIconImageView, &DraggableApplicationImageView::draggingEnded, this,
            &FullDiskAccessWindowController::scheduleRecheck);
    windowDidLoad();
}

FullDiskAccessWindowController::~FullDiskAccessWindowController() = default;

QString FullDiskAccessWindowController::applicationName() {
    return DraggableApplicationImageView::applicationName();
}

void FullDiskAccessWindowController::windowDidLoad() {
    // Every occurrence of the placeholder is replaced, and form text without it stays as it is.
    QString text = ui_->messageTextField->text();
    ui_->messageTextField->setText(text.replace(QStringLiteral("$APP_NAME"), applicationName()));
    if (auto* app = QuorvelApplication::instance()) {
        const QString iconName = app->services().applicationMainBundle().stringForInfoDictionaryKey(
            QStringLiteral("CFBundleName"));
        // The icon is a resource named after the bundle's name; an empty name or a missing
        // resource leaves the form's own image in place.
        const QPixmap icon =
            iconName.isEmpty() ? QPixmap() : QPixmap(QStringLiteral(":/icons/%1.png").arg(iconName));
        if (!icon.isNull()) {
            ui_->applicationIconImageView->setPixmap(icon);
        }
    }
}

int FullDiskAccessWindowController::runModal() {
    return exec();
}

void FullDiskAccessWindowController::closeEvent(QCloseEvent* event) {
    if (isModal()) {
        // This ends a modal run with answer 1, so runModal returns 1 when the window is closed.
        done(1);
    }
    QDialog::closeEvent(event);
}

QLabel* FullDiskAccessWindowController::messageTextField() const {
    return ui_->messageTextField;
}

DraggableApplicationImageView* FullDiskAccessWindowController::applicationIconImageView() const {
    return ui_->applicationIconImageView;
}

void FullDiskAccessWindowController::scheduleRecheck() {
    // The window is the timer's context: a re-check whose window is gone never runs.
    QTimer::singleShot(recheckDelayMs_, this, &FullDiskAccessWindowController::recheckFullDiskAccess);
}

void FullDiskAccessWindowController::recheckFullDiskAccess() {
    const QString name = applicationName();
    // Status 1 also covers a probe file that does not exist.
    if (QuorvelApplication::fullDiskAccessStatus() == 1) {
        QRVAlertUtilities::runInformationalAlertPanelWithTitle(
            QStringLiteral("Success !"),
            QStringLiteral("$APP_NAME has now been successfully authorized for full disk access.")
                .replace(QStringLiteral("$APP_NAME"), name),
            {QStringLiteral("OK")});
        close();
        return;
    }
    // On failure the window stays open, so another drag schedules another check.
    QRVAlertUtilities::runWarningAlertPanelWithTitle(
        QStringLiteral("Failed !"),
        QStringLiteral("$APP_NAME does not yet have full disk access. Maybe you did not enter your admin "
                       "password when we checked?\n\nMake sure to check that $APP_NAME has the option "
                       "enabled in 'System Settings > Privacy & Security > Full Disk Access'.")
            .replace(QStringLiteral("$APP_NAME"), name),
        {QStringLiteral("OK")});
}
