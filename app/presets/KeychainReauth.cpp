#include "KeychainReauth.h"

#include "KeychainBackend.h"
#include "QRVKeychain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <cstdlib>

namespace {

const char* const kPrompterService = "org.gnome.keyring.SystemPrompter";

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
    qrv::Error error;
    if (QRVKeychain::unlockKeychain(&error) || error.code != qrv::keychain::StatusUserCanceled) {
        return Result::Proceed;
    }
    return Result::Cancelled;
}
