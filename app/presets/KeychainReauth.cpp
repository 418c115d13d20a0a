#include "KeychainReauth.h"

#include "KeychainBackend.h"
#include "QRVKeychain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QEventLoop>

#include <cstdlib>

namespace {

const char* const kPrompterService = "org.gnome.keyring.SystemPrompter";

const char* const kSecretsService = "org.freedesktop.secrets";

// The Secret Service's Unlock of the default collection, answered through the provider's own
// prompt; waits for the prompt to complete. False only when the collection stayed locked.
bool unlockDefaultCollectionWithPrompt() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString name = QString::fromLatin1(kSecretsService);
    QDBusInterface service(name, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", bus);
    const QDBusReply<QDBusObjectPath> alias = service.call("ReadAlias", QString("default"));
    if (!alias.isValid() || alias.value().path() == "/") {
        return true;
    }
    const QDBusMessage reply =
        service.call("Unlock", QVariant::fromValue(QList<QDBusObjectPath>{alias.value()}));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        return true;
    }
    const auto prompt = qdbus_cast<QDBusObjectPath>(reply.arguments().at(1));
    if (prompt.path() != "/") {
        QEventLoop completed;
        bus.connect(name, prompt.path(), "org.freedesktop.Secret.Prompt", "Completed", &completed,
                    SLOT(quit()));
        const QDBusMessage shown = QDBusInterface(name, prompt.path(), "org.freedesktop.Secret.Prompt", bus)
                                       .call("Prompt", QString());
        if (shown.type() == QDBusMessage::ReplyMessage) {
            completed.exec();
        }
    }
    QDBusInterface collection(name, alias.value().path(), "org.freedesktop.Secret.Collection", bus);
    return !collection.property("Locked").toBool();
}

bool hasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

} // namespace

bool SecretServiceKeychainReauth::canPrompt() {
    if (!hasDisplay()) {
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        return false;
    }
    if (bus.interface()->isServiceRegistered(QString::fromLatin1(kPrompterService))) {
        return true;
    }
    const auto activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(QString::fromLatin1(kPrompterService));
}

KeychainReauth::Result SecretServiceKeychainReauth::reauthenticate() {
    if (!canPrompt()) {
        // "Interaction required" where there is a default collection to lock: it stays unlocked
        // and the export ends. Without one there is nothing to re-authenticate to.
        return qrv::keychain::findDefaultCollection().ok() ? Result::Cancelled : Result::Proceed;
    }
    // Whether the lock took is not asked: the unlock's answer decides, and only a dismissed
    // prompt ends the export.
    QRVKeychain::lockKeychain();
    return unlockDefaultCollectionWithPrompt() ? Result::Proceed : Result::Cancelled;
}
