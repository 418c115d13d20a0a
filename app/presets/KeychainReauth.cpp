// GLib names a field "signals", which Qt defines as a keyword: GLib first.
#include <libsecret/secret.h>

#include "KeychainReauth.h"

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

// The default collection's object, or nullptr (no service, no default collection).
SecretCollection* defaultCollection(SecretService* service) {
    return secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                            nullptr, nullptr);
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
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        g_clear_error(&error);
        return Result::Cancelled;
    }
    SecretCollection* collection = defaultCollection(service);
    if (!collection) {
        g_object_unref(service);
        return Result::Cancelled;
    }
    GList* objects = g_list_append(nullptr, collection);
    Result result = Result::Cancelled;
    if (secret_service_lock_sync(service, objects, nullptr, nullptr, &error) >= 0 && !error) {
        GList* unlocked = nullptr;
        // Zero objects unlocked and no error is how a dismissed prompt ends.
        const gint count = secret_service_unlock_sync(service, objects, nullptr, &unlocked, &error);
        if (count > 0 && !error) {
            result = Result::Proceed;
        }
        g_list_free_full(unlocked, g_object_unref);
    }
    g_clear_error(&error);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
    return result;
}
