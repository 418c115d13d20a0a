#include "KeyringPrompt.h"

#include "KeyringDeadline.h"
#include "SecretServiceInternal.h"

// The collection is created through its object path: the library's collection object cannot
// tell a dismissed prompt from a failure.
#define SECRET_WITH_UNSTABLE 1
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace qrv::keychain {

namespace {

// The label a new default collection gets: the one the keyring gives it when a program stores
// a first secret in a keyring that has no default collection.
constexpr const char* kNewCollectionLabel = "Default keyring";

using internal::ErrorPtr;
using internal::GObjectPtr;
using internal::HashPtr;

// A provider that will not ask the user now (no display for its prompt, or a policy of its
// own) refuses the call instead of answering it.
bool isPromptRefused(const GError* e) {
    if (e->domain == SECRET_ERROR && e->code == SECRET_ERROR_IS_LOCKED) {
        return true;
    }
    if (e->domain != G_DBUS_ERROR) {
        return false;
    }
    return e->code == G_DBUS_ERROR_ACCESS_DENIED || e->code == G_DBUS_ERROR_NOT_SUPPORTED ||
           e->code == G_DBUS_ERROR_AUTH_FAILED;
}

// A service that gives no answer is one that is not there, for a step as for the synchronous
// calls: a call that timed out was never refused, it went unanswered.
bool isServiceUnanswering(const GError* e) {
    return internal::isServiceMissing(e) || internal::isNoAnswer(e);
}

Result failure(const GError* e) {
    const std::string message = e->message ? e->message : "";
    if (e->domain == G_IO_ERROR && e->code == G_IO_ERROR_CANCELLED) {
        return {StatusUserCanceled, message};
    }
    if (isServiceUnanswering(e)) {
        return {StatusNotAvailable, message};
    }
    if (isPromptRefused(e)) {
        return {StatusLocked, message};
    }
    return {StatusInternalComponent, message};
}

bool hasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            return true;
        }
    }
    return false;
}

// A provider whose prompt cannot show (gnome-keyring's prompter cannot open a display, say)
// ends it at once as dismissed, just as a user would. Without a display here no one could have
// seen the prompt, so such an end means the keyring cannot ask now.
Result dismissed() {
    if (!hasDisplay()) {
        return {StatusLocked, "The keyring cannot ask for its password without a display."};
    }
    return {StatusUserCanceled, "The keyring prompt was dismissed."};
}

// What a step and the libsecret calls it has under way share. The calls hold it until they
// answer, so it outlives the step object the caller holds; `pending` tells them whether
// anyone still waits for the answer.
struct StepState {
    StepState(bool reauthenticate, KeyringStepHandler handler)
        : reauthenticate(reauthenticate), done(std::move(handler)), cancellable(g_cancellable_new()) {}
    ~StepState();
    StepState(const StepState&) = delete;
    StepState& operator=(const StepState&) = delete;

    const bool reauthenticate;
    bool pending = true;
    KeyringStepHandler done;
    GObjectPtr<GCancellable> cancellable;
    GObjectPtr<SecretService> service;
    GObjectPtr<SecretCollection> collection;
    // The bound of the calls before any prompt (see startLookupBound); none once they answered.
    GSource* lookupBound = nullptr;
};
using StatePtr = std::shared_ptr<StepState>;

void endLookupBound(StepState& state) {
    if (!state.lookupBound) {
        return;
    }
    g_source_destroy(state.lookupBound);
    g_source_unref(state.lookupBound);
    state.lookupBound = nullptr;
}

StepState::~StepState() {
    endLookupBound(*this);
}

class Step final : public PendingKeyringStep {
public:
    explicit Step(StatePtr state) : state_(std::move(state)) {}
    ~Step() override { cancel(); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

    void cancel() override {
        if (!state_->pending) {
            return;
        }
        state_->pending = false;
        state_->done = nullptr;
        endLookupBound(*state_);
        g_cancellable_cancel(state_->cancellable.get());
    }
    bool isPending() const override { return state_->pending; }

private:
    StatePtr state_;
};

// The state handed to a libsecret call as its user data; the answer takes it back.
gpointer hold(const StatePtr& state) {
    return new StatePtr(state);
}
StatePtr release(gpointer data) {
    std::unique_ptr<StatePtr> held(static_cast<StatePtr*>(data));
    return std::move(*held);
}

void finish(const StatePtr& state, Result result) {
    endLookupBound(*state);
    if (!state->pending) {
        return;
    }
    state->pending = false;
    auto done = std::move(state->done);
    state->done = nullptr;
    if (done) {
        done(std::move(result));
    }
}

// Re-authentication unlocks what it has just locked itself. Any end of that Unlock but success
// or the user's own dismissal (refused, failed, or dismissed where no prompt could show) leaves
// the collection locked by this step, and no prompt of it is coming.
Result unlockAnswer(const StepState& state, Result answer) {
    if (!state.reauthenticate || answer.ok() || answer.status == StatusUserCanceled) {
        return answer;
    }
    return {StatusLeftLocked, "The keyring was locked and will not ask for its password: " + answer.message};
}

void onUnlocked(GObject* source, GAsyncResult* result, gpointer data) {
    auto state = release(data);
    GError* raw = nullptr;
    GList* unlocked = nullptr;
    const gint count = secret_service_unlock_finish(SECRET_SERVICE(source), result, &unlocked, &raw);
    ErrorPtr err(raw);
    g_list_free_full(unlocked, g_object_unref);
    if (!state->pending) {
        return;
    }
    if (err) {
        return finish(state, unlockAnswer(*state, failure(err.get())));
    }
    // Nothing unlocked and no error is how a dismissed prompt ends.
    finish(state, unlockAnswer(*state, count > 0 ? Result{} : dismissed()));
}

void unlockCollection(const StatePtr& state) {
    GList one = {state->collection.get(), nullptr, nullptr};
    secret_service_unlock(state->service.get(), &one, state->cancellable.get(), onUnlocked, hold(state));
}

// A Lock that the service refuses, or that fails, has changed nothing: the step ends with the
// collection as it was, as after any other failure of the keyring, and never answers that the
// collection stays locked.
Result lockFailure(const GError* e) {
    Result answer = failure(e);
    if (answer.status == StatusLocked) {
        answer.status = StatusInternalComponent;
    }
    return answer;
}

void onLocked(GObject* source, GAsyncResult* result, gpointer data) {
    auto state = release(data);
    GError* raw = nullptr;
    secret_service_lock_finish(SECRET_SERVICE(source), result, nullptr, &raw);
    ErrorPtr err(raw);
    if (!state->pending) {
        return;
    }
    if (err) {
        return finish(state, lockFailure(err.get()));
    }
    unlockCollection(state);
}

void lockCollection(const StatePtr& state) {
    GList one = {state->collection.get(), nullptr, nullptr};
    secret_service_lock(state->service.get(), &one, state->cancellable.get(), onLocked, hold(state));
}

void onCreated(GObject* source, GAsyncResult* result, gpointer data) {
    auto state = release(data);
    GError* raw = nullptr;
    gchar* path = secret_service_create_collection_dbus_path_finish(SECRET_SERVICE(source), result, &raw);
    const bool created = path && std::string(path) != "/";
    g_free(path);
    ErrorPtr err(raw);
    if (!state->pending) {
        return;
    }
    if (err) {
        return finish(state, failure(err.get()));
    }
    // A dismissed prompt answers the root path instead of a collection's.
    finish(state, created ? Result{} : dismissed());
}

// A new account's keyring: the service asks for the new collection's password.
void createCollection(const StatePtr& state) {
    HashPtr properties(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr,
                                             reinterpret_cast<GDestroyNotify>(g_variant_unref)));
    g_hash_table_insert(properties.get(), const_cast<char*>("org.freedesktop.Secret.Collection.Label"),
                        g_variant_ref_sink(g_variant_new_string(kNewCollectionLabel)));
    secret_service_create_collection_dbus_path(state->service.get(), properties.get(),
                                               SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_CREATE_NONE,
                                               state->cancellable.get(), onCreated, hold(state));
}

void onDefaultCollection(GObject*, GAsyncResult* result, gpointer data) {
    auto state = release(data);
    endLookupBound(*state);
    GError* raw = nullptr;
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_finish(result, &raw));
    ErrorPtr err(raw);
    if (!state->pending) {
        return;
    }
    if (err) {
        return finish(state, failure(err.get()));
    }
    if (!collection) {
        if (state->reauthenticate) {
            return finish(state, {StatusNoSuchKeychain, "The keyring has no default collection."});
        }
        return createCollection(state);
    }
    state->collection = std::move(collection);
    if (state->reauthenticate) {
        // Locking where no prompt can unlock again would leave every program without its
        // secrets until the next login.
        if (!hasDisplay()) {
            return finish(state,
                          {StatusLocked, "The keyring cannot ask for its password without a display."});
        }
        return lockCollection(state);
    }
    if (!secret_collection_get_locked(state->collection.get())) {
        return finish(state, {});
    }
    unlockCollection(state);
}

void onService(GObject*, GAsyncResult* result, gpointer data) {
    auto state = release(data);
    GError* raw = nullptr;
    GObjectPtr<SecretService> service(secret_service_get_finish(result, &raw));
    ErrorPtr err(raw);
    if (!state->pending) {
        return;
    }
    if (!service) {
        return finish(state, {StatusNotAvailable, err && err->message ? err->message : "No secret service."});
    }
    state->service = std::move(service);
    secret_collection_for_alias(state->service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                state->cancellable.get(), onDefaultCollection, hold(state));
}

gboolean onLookupBoundPassed(gpointer data) {
    if (auto state = static_cast<std::weak_ptr<StepState>*>(data)->lock()) {
        finish(state, {StatusNotAvailable, kKeyringNoAnswerMessage});
        g_cancellable_cancel(state->cancellable.get());
    }
    return G_SOURCE_REMOVE;
}

// The calls before any prompt (finding the service, then its default collection) have the bound
// of the synchronous calls: a service that has not answered them by then is one that is not
// there. What comes after may wait for the user, who takes the time they need. The bound runs on
// the caller's context, so its answer comes there too.
void startLookupBound(const StatePtr& state) {
    GSource* source = g_timeout_source_new(
        static_cast<guint>(std::chrono::duration_cast<std::chrono::milliseconds>(kKeyringCallBound).count()));
    g_source_set_callback(source, onLookupBoundPassed, new std::weak_ptr<StepState>(state),
                          [](gpointer data) { delete static_cast<std::weak_ptr<StepState>*>(data); });
    GMainContext* context = g_main_context_ref_thread_default();
    g_source_attach(source, context);
    g_main_context_unref(context);
    state->lookupBound = source;
}

// Every libsecret call of a step answers on the context that was the thread's default when the
// call began, with that context made the default again while its answer runs: so the next call,
// started from that answer, answers there too, and the whole step stays on the caller's context.
std::shared_ptr<PendingKeyringStep> start(bool reauthenticate, KeyringStepHandler done) {
    auto state = std::make_shared<StepState>(reauthenticate, std::move(done));
    startLookupBound(state);
    secret_service_get(SECRET_SERVICE_NONE, state->cancellable.get(), onService, hold(state));
    return std::make_shared<Step>(state);
}

} // namespace

std::shared_ptr<PendingKeyringStep> makeDefaultCollectionReady(KeyringStepHandler done) {
    return start(false, std::move(done));
}

std::shared_ptr<PendingKeyringStep> reauthenticateDefaultCollection(KeyringStepHandler done) {
    return start(true, std::move(done));
}

} // namespace qrv::keychain
