#include "KeyringTestSupport.h"

#include "support/ShellCommand.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <cstring>

namespace qrvtest {

std::string run(const std::string& command, int* status) {
    auto result = runShell(command);
    if (status) {
        *status = result.status;
    }
    return result.output;
}

std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

namespace {

SecretCollection* defaultCollection(SecretService** service) {
    *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    if (!*service) {
        return nullptr;
    }
    return secret_collection_for_alias_sync(*service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                            nullptr, nullptr);
}

} // namespace

bool lockDefaultCollection() {
    SecretService* service = nullptr;
    SecretCollection* collection = defaultCollection(&service);
    bool ok = false;
    if (collection) {
        GList one = {collection, nullptr, nullptr};
        ok = secret_service_lock_sync(service, &one, nullptr, nullptr, nullptr) == 1;
        g_object_unref(collection);
    }
    if (service) {
        g_object_unref(service);
    }
    return ok;
}

// gnome-keyring takes the master password over its own interface; the standard Unlock call
// would need a prompt, and the tests run without a display.
bool unlockDefaultCollection() {
    const char* password = std::getenv("WITH_KEYRING_PASSWORD");
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!password || !bus) {
        return false;
    }
    bool ok = false;
    GVariant* session = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
        "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (session) {
        const char* sessionPath = nullptr;
        GVariant* output = nullptr;
        g_variant_get(session, "(v&o)", &output, &sessionPath);
        GVariant* value = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, strlen(password), 1);
        GVariant* params = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1);
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
            "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
            g_variant_new("(o(o@ay@ays))", "/org/freedesktop/secrets/collection/login", sessionPath, params,
                          value, "text/plain"),
            nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        ok = reply != nullptr;
        if (reply) {
            g_variant_unref(reply);
        }
        g_variant_unref(output);
        g_variant_unref(session);
    }
    g_object_unref(bus);
    return ok;
}

} // namespace qrvtest
