#include "DesktopHandOff.h"

#include "QRVAlertUtilities.h"
#include "QRVLogController.h"

#include <QCoreApplication>
#include <QDesktopServices>

bool DesktopHandOff::openURL(const QUrl& url) {
    if (QDesktopServices::openUrl(url)) {
        return true;
    }
    // The address may carry the user's own details (a prefilled request): it is shown to them,
    // never written to the log.
    QRVLogController::sharedLogController().logMessage(
        QStringLiteral("No program of the desktop opened a %1 address").arg(url.scheme()), 1, false);
    const bool folder = url.isLocalFile();
    const QString title =
        folder ? QCoreApplication::translate("DesktopHandOff", "The folder could not be opened.")
               : QCoreApplication::translate("DesktopHandOff", "No web browser could be opened.");
    const QString message =
        folder ? QCoreApplication::translate("DesktopHandOff", "Open this folder in your file manager:\n%1")
                     .arg(url.toLocalFile())
               : QCoreApplication::translate("DesktopHandOff", "Copy this address into your web browser:\n%1")
                     .arg(url.toString(QUrl::FullyEncoded));
    // Told from the event loop, not from inside the caller: a hand-off may be asked for while a
    // screen is being shown or a click is being handled.
    QMetaObject::invokeMethod(
        qApp,
        [title, message] {
            QRVAlertUtilities::runWarningAlertPanelWithTitle(title, message, {QStringLiteral("OK")});
        },
        Qt::QueuedConnection);
    return false;
}

void DesktopHandOff::openWebLink(const QString& link) {
    const QUrl url(link);
    if (url.scheme() == u"https" && !url.host().isEmpty()) {
        openURL(url);
    }
}
