/*
 * Sorts GLib errors from keyring calls into the two cases that count as no secret service: nobody
 * there to answer, or no answer in time.
 */
#include "SecretServiceInternal.h"

#include <gio/gio.h>

namespace qrv::keychain::internal {

bool isServiceMissing(const GError* e) {
    // A closed GIO connection counts as a missing service; other GIO errors do not.
    if (e->domain == G_IO_ERROR) {
        return e->code == G_IO_ERROR_CLOSED;
    }
    if (e->domain != G_DBUS_ERROR) {
        return false;
    }
    switch (e->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    // Every failure to start the service on demand, whatever its cause, means the service is not
    // there.
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
    case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
    case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return true;
    default:
        return false;
    }
}

// Time-outs come in both the D-Bus and the GIO domain, so both are checked.
bool isNoAnswer(const GError* e) {
    if (e->domain == G_DBUS_ERROR) {
        return e->code == G_DBUS_ERROR_NO_REPLY || e->code == G_DBUS_ERROR_TIMEOUT ||
               e->code == G_DBUS_ERROR_TIMED_OUT;
    }
    return e->domain == G_IO_ERROR && e->code == G_IO_ERROR_TIMED_OUT;
}

} // namespace qrv::keychain::internal
