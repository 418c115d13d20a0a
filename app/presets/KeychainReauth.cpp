#include "KeychainReauth.h"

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
    // No prompt possible: ending here, unlocked, is the "interaction required" answer.
    if (!canPrompt()) {
        return Result::Cancelled;
    }
    if (!QRVKeychain::lockKeychain() || !QRVKeychain::unlockKeychain()) {
        return Result::Cancelled;
    }
    return Result::Proceed;
}
