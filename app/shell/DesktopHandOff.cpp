#include "DesktopHandOff.h"

#include "QRVAlertUtilities.h"
#include "QRVLogController.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

namespace {

// What the opener is given: a folder as its path, a web page as its whole address.
QString openerArgument(const QUrl& url) {
    return url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
}

} // namespace

void DesktopHandOff::openURL(const QUrl& url) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty()) {
        runOpener(opener, url);
        return;
    }
    if (!QDesktopServices::openUrl(url)) {
        tellNotOpened(url, QStringLiteral("no opener"));
    }
}

void DesktopHandOff::runOpener(const QString& opener, const QUrl& url) {
    // Not a child of any object: a browser that the opener runs in its foreground must not be
    // killed with it when the program quits. It deletes itself once it has ended.
    auto* process = new QProcess;
    process->setProgram(opener);
    // One argument, no shell: nothing in the address is ever read as a command.
    process->setArguments({openerArgument(url)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto running = std::make_shared<QElapsedTimer>();
    QObject::connect(process, &QProcess::finished, process,
                     [process, url, running](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         const bool failed = status != QProcess::NormalExit || code != 0;
                         if (!failed || running->elapsed() >= openerVerdictMs) {
                             QRVLogController::sharedLogController().logMessage(
                                 QStringLiteral("The desktop's opener took a %1 address").arg(url.scheme()),
                                 3, false);
                             return;
                         }
                         tellNotOpened(url, QStringLiteral("the opener ended with status %1").arg(code));
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, url](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) {
                             process->deleteLater();
                             tellNotOpened(url, QStringLiteral("the opener did not start"));
                         }
                     });
    running->start();
    process->start();
}

void DesktopHandOff::tellNotOpened(const QUrl& url, const QString& why) {
    // The address may carry the user's own details (a prefilled request): it is shown to them,
    // never written to the log.
    QRVLogController::sharedLogController().logMessage(
        QStringLiteral("No program of the desktop opened a %1 address: %2").arg(url.scheme(), why), 1, false);
    const bool folder = url.isLocalFile();
    AlertRequest request;
    request.style = AlertStyle::Warning;
    request.title = folder ? QCoreApplication::translate("DesktopHandOff", "The folder could not be opened.")
                           : QCoreApplication::translate("DesktopHandOff", "No web browser could be opened.");
    request.message =
        folder ? QCoreApplication::translate("DesktopHandOff", "Open this folder in your file manager:")
               : QCoreApplication::translate("DesktopHandOff", "Copy this address into your web browser:");
    request.selectableText = folder ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
    request.buttonTitles = {QStringLiteral("OK")};
    // Told from the event loop, not from inside the caller: a hand-off may be asked for while a
    // screen is being shown or a click is being handled.
    QMetaObject::invokeMethod(
        qApp, [request] { QRVAlertUtilities::presenter()->runModal(request); }, Qt::QueuedConnection);
}

void DesktopHandOff::openWebLink(const QString& link) {
    const QUrl url(link);
    if (url.scheme() == u"https" && !url.host().isEmpty()) {
        openURL(url);
    }
}
