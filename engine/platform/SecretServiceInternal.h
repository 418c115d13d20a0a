#pragma once

#include <glib-object.h>

#include <memory>

// What the keyring code shares inside the library: owners of GLib's objects and errors, and how
// a D-Bus error says that the secret service is not there.
namespace qrv::keychain::internal {

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct HashUnref {
    void operator()(GHashTable* h) const { g_hash_table_unref(h); }
};
using HashPtr = std::unique_ptr<GHashTable, HashUnref>;

// No secret service answers on the session bus: none owns its name, none could be started, or
// the bus itself is gone.
bool isServiceMissing(const GError* e);
// The service is there but gave no answer: the bus's own time-out, or a service that went away
// in the middle of a call. Every keyring call, prompting or not, gives this the meaning of a
// service that is not there.
bool isNoAnswer(const GError* e);

} // namespace qrv::keychain::internal
