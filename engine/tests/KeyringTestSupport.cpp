#include "KeyringTestSupport.h"

#include "support/ShellCommand.h"

#include <libsecret/secret.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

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

// The state letter of a process in /proc/PID/stat ('T' stopped), or 0 when there is none.
char processState(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto end = line.rfind(") ");
    return end == std::string::npos ? 0 : line[end + 2];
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

void attemptPromptingUnlockOrCreate() {
    SecretService* service = nullptr;
    SecretCollection* collection = defaultCollection(&service);
    if (collection) {
        GList one = {collection, nullptr, nullptr};
        secret_service_unlock_sync(service, &one, nullptr, nullptr, nullptr);
        g_object_unref(collection);
    } else if (service) {
        SecretCollection* made = secret_collection_create_sync(
            service, "Test", SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_CREATE_NONE, nullptr, nullptr);
        if (made) {
            g_object_unref(made);
        }
    }
    if (service) {
        g_object_unref(service);
    }
}

namespace {

// Hands each call to the hook; one it wants to fail goes out under a name the service does not
// know, which it answers with an error.
GDBusMessage* callHookFilter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer hook) {
    if (incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        return message;
    }
    const char* path = g_dbus_message_get_path(message);
    const char* interface = g_dbus_message_get_interface(message);
    const char* member = g_dbus_message_get_member(message);
    if (!path || !interface || !member) {
        return message;
    }
    auto& state = **static_cast<std::shared_ptr<SecretCallHook::State>*>(hook);
    bool refuse = false;
    {
        std::lock_guard lock(state.mutex);
        refuse = state.handler && state.handler(path, std::string(interface) + "." + member);
    }
    if (!refuse) {
        return message;
    }
    GDBusMessage* refused = g_dbus_message_copy(message, nullptr);
    g_object_unref(message);
    if (refused) {
        g_dbus_message_set_member(refused, "RefusedByTheTest");
    }
    return refused;
}

} // namespace

bool storeRawItem(const std::string& attributes, const std::string& secret) {
    int status = -1;
    run("printf %s " + shellQuote(secret) +
            " | secret-tool store --label=raw xdg:schema com.quorvelmedia.qrvkeychain.GenericPassword " +
            attributes,
        &status);
    return status == 0;
}

SecretServiceCallWatch::SecretServiceCallWatch(Pick counts)
    : counts_(std::move(counts)), hook_([this](const std::string& path, const std::string& call) {
          look(path, call);
          return false;
      }) {}

std::string SecretServiceCallWatch::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

void SecretServiceCallWatch::look(const std::string& path, const std::string& call) {
    if (!counts_(path, call)) {
        return;
    }
    std::lock_guard lock(mutex_);
    seen_ += call + " ";
    ++count_;
}

SecretCallHook::SecretCallHook(Handler handler) : state_(std::make_shared<State>()) {
    state_->handler = std::move(handler);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bus_ = bus;
    if (bus) {
        filterId_ = g_dbus_connection_add_filter(
            bus, callHookFilter, new std::shared_ptr<State>(state_),
            [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
    }
}

SecretCallHook::~SecretCallHook() {
    {
        // Waits for a call being looked at, and ends the looks: what the handler uses goes next.
        std::lock_guard lock(state_->mutex);
        state_->handler = nullptr;
    }
    if (bus_) {
        g_dbus_connection_remove_filter(static_cast<GDBusConnection*>(bus_), filterId_);
        g_object_unref(bus_);
    }
}

PromptCallWatch::PromptCallWatch()
    : SecretServiceCallWatch([](const std::string&, const std::string& call) {
          return call == "org.freedesktop.Secret.Service.Unlock" ||
                 call == "org.freedesktop.Secret.Service.CreateCollection" ||
                 call == "org.freedesktop.Secret.Prompt.Prompt";
      }) {}

ServiceCallWatch::ServiceCallWatch()
    : SecretServiceCallWatch([](const std::string& path, const std::string&) {
          return path.rfind("/org/freedesktop/secrets", 0) == 0;
      }) {}

StoppedKeyringDaemon::StoppedKeyringDaemon() {
    const char* pid = std::getenv("WITH_KEYRING_DAEMON_PID");
    pid_ = pid ? std::atoi(pid) : 0;
    if (pid_ <= 0 || ::kill(pid_, SIGSTOP) != 0) {
        return;
    }
    // The signal is delivered asynchronously: wait until the daemon is seen stopped.
    for (int i = 0; i < 6000 && processState(pid_) != 'T'; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stopped_ = processState(pid_) == 'T';
}

StoppedKeyringDaemon::~StoppedKeyringDaemon() {
    if (pid_ > 0) {
        ::kill(pid_, SIGCONT);
    }
}

KeyringDaemonLog::KeyringDaemonLog() {
    const char* path = std::getenv("WITH_KEYRING_LOG");
    path_ = path ? path : "";
    std::ifstream log(path_, std::ios::ate);
    start_ = log ? std::streamoff(log.tellg()) : 0;
}

std::string KeyringDaemonLog::written() const {
    std::ifstream log(path_);
    if (!log || !log.seekg(start_)) {
        return "";
    }
    return std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
}

bool KeyringDaemonLog::failedToCreateACollection() const {
    return written().find("couldn't create new collection") != std::string::npos;
}

bool untilTheKeyringMakesIt(const std::function<bool()>& road, const std::function<void()>& backToItsStart,
                            std::string* said) {
    constexpr int kAttempts = 4;
    for (int attempt = 1;; ++attempt) {
        const KeyringDaemonLog log;
        if (!road() || !log.failedToCreateACollection()) {
            return true;
        }
        *said = log.written();
        if (attempt == kAttempts) {
            return false;
        }
        std::cerr << "The keyring failed on its own to make the new keyring; the road is taken again: "
                  << *said;
        backToItsStart();
    }
}

bool reloadKeyringLockedOnDisk() {
    const char* source = std::getenv("QRV_SOURCE_DIR");
    int status = -1;
    run(shellQuote(std::string(source ? source : ".") + "/tests/support/keyring-locked-on-disk"), &status);
    // The connection to the old daemon is of no use any more; the next call makes a new one.
    secret_service_disconnect();
    return status == 0;
}

} // namespace qrvtest
