/*
 * Asks the file manager over D-Bus to select the file, and falls back to opening its containing
 * folder when there is no session bus or the call fails or times out.
 */
#include "FileManagerReveal.h"
#include "DesktopHandOff.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>

namespace support {

namespace {

void openParentFolder(const QUrl& file) {
    DesktopHandOff::openURL(QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath()));
}

} // namespace

void revealInFileManager(const QUrl& file, QObject* context) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openParentFolder(file);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id; the id is left empty.
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    // The watcher is a child of context and dies with it; the timeout turns a hung service into an
    // error, which takes the fallback path.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, revealTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, file] {
        watcher->deleteLater();
        if (watcher->isError()) {
            openParentFolder(file);
        }
    });
}

} // namespace support
