// The keyring steps that may prompt, against real providers: gnome-keyring with its own prompter
// (gcr-prompter on the harness's X server, answered by tests/support/answer-keyring-prompt) or
// without a display, and a small provider of our own (tests/support/fake_secret_service).
// Each suite needs its harness; keyring-prompt.cmake runs each under the right one.
#include "KeyringPrompt.h"
#include "KeyringTestSupport.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qrv::keychain;

// Generous: a step waits for a person in real use; here the harness answers at once.
constexpr guint kLoopBoundSeconds = 90;

struct ContextUnref {
    void operator()(GMainContext* c) const { g_main_context_unref(c); }
};

// Iterates `context` until `done()` holds or the bound passes, so a missing answer fails the
// test instead of hanging it. A short wake-up lets `done()` see changes made outside the loop.
bool iterateUntil(GMainContext* context, const std::function<bool()>& done) {
    bool expired = false;
    GSource* bound = g_timeout_source_new_seconds(kLoopBoundSeconds);
    g_source_set_callback(
        bound,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(bound, context);
    GSource* wake = g_timeout_source_new(50);
    g_source_set_callback(
        wake, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(wake, context);
    while (!done() && !expired) {
        g_main_context_iteration(context, TRUE);
    }
    g_source_destroy(wake);
    g_source_unref(wake);
    g_source_destroy(bound);
    g_source_unref(bound);
    return done();
}

bool iterateUntil(const std::function<bool()>& done) {
    return iterateUntil(g_main_context_default(), done);
}

// The answers one step gave its handler.
struct Answers {
    std::vector<Result> results;
    KeyringStepHandler handler() {
        return [this](Result r) { results.push_back(std::move(r)); };
    }
    bool any() const { return !results.empty(); }
};

using Starter = std::shared_ptr<PendingKeyringStep> (*)(KeyringStepHandler);

// answer-keyring-prompt, run beside the test's event loop.
class PromptAnswer {
public:
    explicit PromptAnswer(const std::vector<std::string>& args) {
        std::vector<const char*> argv{helperPath().c_str()};
        for (const auto& a : args) {
            argv.push_back(a.c_str());
        }
        argv.push_back(nullptr);
        GError* error = nullptr;
        process_ = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_NONE, &error);
        if (error) {
            ADD_FAILURE() << "answer-keyring-prompt did not start: " << error->message;
            g_error_free(error);
        }
    }
    ~PromptAnswer() {
        if (process_ && !finished()) {
            g_subprocess_force_exit(process_);
            g_subprocess_wait(process_, nullptr, nullptr);
        }
        if (process_) {
            g_object_unref(process_);
        }
    }
    PromptAnswer(const PromptAnswer&) = delete;
    PromptAnswer& operator=(const PromptAnswer&) = delete;

    // A running process has an identifier; a finished one has none.
    bool finished() const { return !process_ || !g_subprocess_get_identifier(process_); }
    // 0 when the helper did what it was asked; see the helper's usage for the others.
    int status() const { return process_ && finished() ? g_subprocess_get_exit_status(process_) : -1; }

private:
    static const std::string& helperPath() {
        static const std::string path =
            std::string(std::getenv("QRV_SOURCE_DIR") ? std::getenv("QRV_SOURCE_DIR") : ".") +
            "/tests/support/answer-keyring-prompt";
        return path;
    }

    GSubprocess* process_ = nullptr;
};

// Runs the helper to its end while the default context turns; its exit status.
int answerPrompt(const std::vector<std::string>& args) {
    PromptAnswer helper(args);
    EXPECT_TRUE(iterateUntil([&] { return helper.finished(); }));
    return helper.status();
}

bool promptShown() {
    return answerPrompt({"present"}) == 0;
}

GDBusConnection* sessionBus() {
    static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return bus;
}

GVariant* callSecrets(const char* path, const char* interface, const char* method, GVariant* args) {
    return g_dbus_connection_call_sync(sessionBus(), "org.freedesktop.secrets", path, interface, method, args,
                                       nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
}

// Whether the service's default collection is locked, asked of the service itself; nothing
// when it has none.
std::optional<bool> defaultCollectionLocked() {
    GVariant* alias = callSecrets("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                                  g_variant_new("(s)", "default"));
    if (!alias) {
        return std::nullopt;
    }
    const char* path = nullptr;
    g_variant_get(alias, "(&o)", &path);
    std::optional<bool> locked;
    if (std::string(path) != "/") {
        GVariant* reply = callSecrets(path, "org.freedesktop.DBus.Properties", "Get",
                                      g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"));
        if (reply) {
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            locked = g_variant_get_boolean(value);
            g_variant_unref(value);
            g_variant_unref(reply);
        }
    }
    g_variant_unref(alias);
    return locked;
}

// Runs one step to its answer while the answering helper (if any) does its part; the helper's
// status goes to *helperStatus.
Answers runStep(Starter start, const std::vector<std::string>& answer = {}, int* helperStatus = nullptr) {
    Answers answers;
    auto step = start(answers.handler());
    std::optional<PromptAnswer> helper;
    if (!answer.empty()) {
        helper.emplace(answer);
    }
    EXPECT_TRUE(iterateUntil([&] { return answers.any() && (!helper || helper->finished()); }))
        << "the step did not answer";
    EXPECT_FALSE(step->isPending());
    if (helper && helperStatus) {
        *helperStatus = helper->status();
    }
    return answers;
}

std::string loginPassword() {
    const char* pw = std::getenv("WITH_KEYRING_PASSWORD");
    return pw ? pw : "";
}

// ---------------------------------------------------------------------------------------------
// gnome-keyring with its login collection and its prompter on the harness's X server.

class LoginKeyringPrompt : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under with-keyring --prompter";
        if (defaultCollectionLocked().value_or(false)) {
            ASSERT_TRUE(qrvtest::unlockDefaultCollection());
        }
        ASSERT_EQ(defaultCollectionLocked(), std::optional<bool>(false));
    }
};

TEST_F(LoginKeyringPrompt, UnlockedCollectionIsReadyWithoutPrompt) {
    auto answers = runStep(makeDefaultCollectionReady);
    ASSERT_EQ(answers.results.size(), 1u);
    EXPECT_EQ(answers.results[0].status, StatusSuccess) << answers.results[0].message;
    EXPECT_FALSE(promptShown());
    EXPECT_EQ(defaultCollectionLocked(), std::optional<bool>(false));
}

struct PromptRow {
    const char* what;
    Starter start;
    bool lockFirst;
    std::vector<std::string> answer;
    long status;
    bool lockedAfter;
};

TEST_F(LoginKeyringPrompt, ThePromptDecides) {
    const std::vector<PromptRow> rows = {
        {"locked, password typed",
         makeDefaultCollectionReady,
         true,
         {"unlock", loginPassword()},
         StatusSuccess,
         false},
        {"locked, prompt dismissed", makeDefaultCollectionReady, true, {"dismiss"}, StatusUserCanceled, true},
        {"re-authentication, password typed",
         reauthenticateDefaultCollection,
         false,
         {"unlock", loginPassword()},
         StatusSuccess,
         false},
        {"re-authentication, prompt dismissed",
         reauthenticateDefaultCollection,
         false,
         {"dismiss"},
         StatusUserCanceled,
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.lockFirst) {
            ASSERT_TRUE(lockDefaultCollection().ok());
        }
        int helperStatus = -1;
        auto answers = runStep(row.start, row.answer, &helperStatus);
        EXPECT_EQ(helperStatus, 0) << "the keyring's prompt was not shown and answered";
        ASSERT_EQ(answers.results.size(), 1u);
        EXPECT_EQ(answers.results[0].status, row.status) << answers.results[0].message;
        EXPECT_EQ(defaultCollectionLocked(), std::optional<bool>(row.lockedAfter));
        if (row.lockedAfter) {
            ASSERT_TRUE(qrvtest::unlockDefaultCollection());
        }
    }
}

TEST_F(LoginKeyringPrompt, ACancelledStepTakesItsPromptAwayAndNeverAnswers) {
    const std::vector<std::pair<const char*, bool>> rows = {{"cancelled", true},
                                                            {"last reference dropped", false}};
    for (const auto& [what, cancel] : rows) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(lockDefaultCollection().ok());
        Answers first;
        auto step = makeDefaultCollectionReady(first.handler());
        ASSERT_EQ(answerPrompt({"wait-shown"}), 0);
        if (cancel) {
            step->cancel();
            EXPECT_FALSE(step->isPending());
        } else {
            step.reset();
        }
        EXPECT_EQ(answerPrompt({"wait-gone"}), 0) << "the prompt stayed up";
        EXPECT_EQ(defaultCollectionLocked(), std::optional<bool>(true));
        // A second step's answer comes after anything the first could still have delivered.
        auto second = runStep(makeDefaultCollectionReady, {"unlock", loginPassword()});
        ASSERT_EQ(second.results.size(), 1u);
        EXPECT_EQ(second.results[0].status, StatusSuccess);
        EXPECT_TRUE(first.results.empty()) << "the cancelled step answered";
    }
}

// ---------------------------------------------------------------------------------------------
// gnome-keyring of a new account (no default collection), with its prompter. In order: the
// dismissed creation must come before the answered one.

class NewAccountKeyringPrompt : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under with-keyring --prompter";
    }
};

TEST_F(NewAccountKeyringPrompt, ReauthenticationWithoutDefaultCollectionAsksNothing) {
    auto answers = runStep(reauthenticateDefaultCollection);
    ASSERT_EQ(answers.results.size(), 1u);
    EXPECT_EQ(answers.results[0].status, StatusNoSuchKeychain);
    EXPECT_FALSE(promptShown());
    EXPECT_EQ(findDefaultCollection().status, StatusNoSuchKeychain);
}

TEST_F(NewAccountKeyringPrompt, DismissedNewKeyringPromptCreatesNothing) {
    int helperStatus = -1;
    auto answers = runStep(makeDefaultCollectionReady, {"dismiss"}, &helperStatus);
    EXPECT_EQ(helperStatus, 0) << "the keyring's prompt was not shown";
    ASSERT_EQ(answers.results.size(), 1u);
    EXPECT_EQ(answers.results[0].status, StatusUserCanceled) << answers.results[0].message;
    EXPECT_EQ(findDefaultCollection().status, StatusNoSuchKeychain);
}

TEST_F(NewAccountKeyringPrompt, NewKeyringWithChosenPasswordTakesSecrets) {
    int helperStatus = -1;
    Answers answers;
    std::string said;
    EXPECT_TRUE(qrvtest::untilTheKeyringMakesIt(
        [&] {
            answers = runStep(makeDefaultCollectionReady, {"new", "a new keyring password"}, &helperStatus);
            return true;
        },
        [] {}, &said))
        << said;
    EXPECT_EQ(helperStatus, 0) << "the keyring's prompt was not shown and answered";
    ASSERT_EQ(answers.results.size(), 1u);
    EXPECT_EQ(answers.results[0].status, StatusSuccess) << answers.results[0].message;
    EXPECT_TRUE(findDefaultCollection().ok());
    EXPECT_EQ(defaultCollectionLocked(), std::optional<bool>(false));

    const ItemMatch item{"com.example.new-account", "first", std::nullopt, std::nullopt};
    const qrv::Bytes secret = {'k', 'e', 'y'};
    ASSERT_TRUE(save(item, "first secret", secret).ok());
    qrv::Bytes read;
    ASSERT_TRUE(fetch(item, read).ok());
    EXPECT_EQ(read, secret);
}

// ---------------------------------------------------------------------------------------------
// gnome-keyring where no prompt can show: the harness runs without a display.

class KeyringWithoutDisplay : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(std::getenv("DISPLAY"), nullptr) << "run under plain with-keyring"; }
};

TEST_F(KeyringWithoutDisplay, LockedCollectionCannotBeAskedFor) {
    for (Starter start : {makeDefaultCollectionReady, reauthenticateDefaultCollection}) {
        ASSERT_TRUE(lockDefaultCollection().ok());
        auto answers = runStep(start);
        ASSERT_EQ(answers.results.size(), 1u);
        EXPECT_EQ(answers.results[0].status, StatusLocked) << answers.results[0].message;
        EXPECT_EQ(defaultCollectionLocked(), std::optional<bool>(true));
        ASSERT_TRUE(qrvtest::unlockDefaultCollection());
    }
}

// The collection is not locked first: a lock that no prompt can undo would shut every program
// out of its secrets.
TEST_F(KeyringWithoutDisplay, ReauthenticationLeavesAnUnlockedCollectionUnlocked) {
    ASSERT_EQ(defaultCollectionLocked(), std::optional<bool>(false));
    auto answers = runStep(reauthenticateDefaultCollection);
    ASSERT_EQ(answers.results.size(), 1u);
    EXPECT_EQ(answers.results[0].status, StatusLocked) << answers.results[0].message;
    EXPECT_EQ(defaultCollectionLocked(), std::optional<bool>(false));
}

TEST_F(KeyringWithoutDisplay, NewAccountKeyringCannotBeCreated) {
    auto answers = runStep(makeDefaultCollectionReady);
    ASSERT_EQ(answers.results.size(), 1u);
    EXPECT_EQ(answers.results[0].status, StatusLocked) << answers.results[0].message;
    EXPECT_EQ(findDefaultCollection().status, StatusNoSuchKeychain);
}

// ---------------------------------------------------------------------------------------------
// A provider that is not gnome-keyring: tests/support/fake_secret_service, steered over its
// control interface.

void fakeControl(const char* method, GVariant* args) {
    GVariant* reply =
        callSecrets("/org/freedesktop/secrets", "org.sendaro.test.FakeSecretService", method, args);
    ASSERT_NE(reply, nullptr) << "the fake provider did not take " << method;
    g_variant_unref(reply);
}

// The Secret Service calls the fake received so far.
std::vector<std::string> fakeCalls() {
    std::vector<std::string> calls;
    GVariant* reply =
        callSecrets("/org/freedesktop/secrets", "org.sendaro.test.FakeSecretService", "Calls", nullptr);
    if (!reply) {
        return calls;
    }
    GVariantIter* iter = nullptr;
    const char* call = nullptr;
    g_variant_get(reply, "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &call)) {
        calls.emplace_back(call);
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return calls;
}

// The lock and unlock calls and prompts among the calls made after the first `from`.
std::vector<std::string> lockCallsSince(size_t from) {
    auto calls = fakeCalls();
    std::vector<std::string> out;
    for (size_t i = from; i < calls.size(); ++i) {
        if (calls[i] == "Lock" || calls[i] == "Unlock" || calls[i] == "Prompt" || calls[i] == "Dismiss") {
            out.push_back(calls[i]);
        }
    }
    return out;
}

// The D-Bus errors the fake answers its Lock and Unlock with; empty: it answers them as usual.
struct FakeRefusals {
    const char* lock = "";
    const char* unlock = "";
};

void setFake(const char* mode, bool locked, const FakeRefusals& refusals = {}) {
    fakeControl("SetError", g_variant_new("(ss)", "Lock", ""));
    fakeControl("SetError", g_variant_new("(ss)", "Unlock", ""));
    fakeControl("SetMode", g_variant_new("(s)", "complete"));
    fakeControl("SetLocked", g_variant_new("(b)", locked));
    fakeControl("SetMode", g_variant_new("(s)", mode));
    fakeControl("SetError", g_variant_new("(ss)", "Lock", refusals.lock));
    fakeControl("SetError", g_variant_new("(ss)", "Unlock", refusals.unlock));
}

struct FakeRow {
    const char* what;
    Starter start;
    const char* mode;
    bool lockedBefore;
    long status;
    std::optional<bool> lockedAfter;
    std::vector<std::string> calls;
    FakeRefusals refusals = {};
};

void runFakeRows(const std::vector<FakeRow>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        setFake(row.mode, row.lockedBefore, row.refusals);
        const size_t before = fakeCalls().size();
        auto answers = runStep(row.start);
        ASSERT_EQ(answers.results.size(), 1u);
        EXPECT_EQ(answers.results[0].status, row.status) << answers.results[0].message;
        EXPECT_EQ(defaultCollectionLocked(), row.lockedAfter);
        EXPECT_EQ(lockCallsSince(before), row.calls);
    }
}

class FakeProviderPrompt : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under with-fake-secret-service --display";
    }
};

TEST_F(FakeProviderPrompt, EveryAnswerOfTheProvider) {
    using V = std::vector<std::string>;
    const char* denied = "org.freedesktop.DBus.Error.AccessDenied";
    const char* unsupported = "org.freedesktop.DBus.Error.NotSupported";
    runFakeRows({
        {"re-authentication, prompt completes", reauthenticateDefaultCollection, "complete", false,
         StatusSuccess, false, V{"Lock", "Unlock", "Prompt"}},
        {"re-authentication, prompt dismissed", reauthenticateDefaultCollection, "dismiss", false,
         StatusUserCanceled, true, V{"Lock", "Unlock", "Prompt"}},
        // Locked by the step, and the provider will not ask to unlock it.
        {"re-authentication, provider refuses to prompt", reauthenticateDefaultCollection, "refuse", false,
         StatusLeftLocked, true, V{"Lock", "Unlock"}},
        {"re-authentication, unlock denied",
         reauthenticateDefaultCollection,
         "complete",
         false,
         StatusLeftLocked,
         true,
         V{"Lock", "Unlock"},
         {"", denied}},
        {"re-authentication, unlock not supported",
         reauthenticateDefaultCollection,
         "complete",
         false,
         StatusLeftLocked,
         true,
         V{"Lock", "Unlock"},
         {"", unsupported}},
        // A refused lock leaves the collection as it was, and the step answers no locked keyring.
        {"re-authentication, lock denied",
         reauthenticateDefaultCollection,
         "complete",
         false,
         StatusInternalComponent,
         false,
         V{"Lock"},
         {denied, ""}},
        {"re-authentication, lock not supported",
         reauthenticateDefaultCollection,
         "complete",
         false,
         StatusInternalComponent,
         false,
         V{"Lock"},
         {unsupported, ""}},
        {"re-authentication, lock denied on a locked collection",
         reauthenticateDefaultCollection,
         "complete",
         true,
         StatusInternalComponent,
         true,
         V{"Lock"},
         {denied, ""}},
        {"re-authentication, no default collection", reauthenticateDefaultCollection, "no-default", false,
         StatusNoSuchKeychain, std::nullopt, V{}},
        {"ready, unlocked", makeDefaultCollectionReady, "dismiss", false, StatusSuccess, false, V{}},
        {"ready, locked, prompt completes", makeDefaultCollectionReady, "complete", true, StatusSuccess,
         false, V{"Unlock", "Prompt"}},
        {"ready, locked, prompt dismissed", makeDefaultCollectionReady, "dismiss", true, StatusUserCanceled,
         true, V{"Unlock", "Prompt"}},
    });
}

TEST_F(FakeProviderPrompt, CancelDismissesTheProvidersPrompt) {
    setFake("hold", false);
    const size_t before = fakeCalls().size();
    Answers first;
    auto step = reauthenticateDefaultCollection(first.handler());
    auto prompted = [&] {
        return lockCallsSince(before) == std::vector<std::string>{"Lock", "Unlock", "Prompt"};
    };
    ASSERT_TRUE(iterateUntil(prompted));
    step->cancel();
    auto dismissed = [&] { return lockCallsSince(before).back() == "Dismiss"; };
    EXPECT_TRUE(iterateUntil(dismissed)) << "the provider's prompt was not dismissed";
    EXPECT_EQ(defaultCollectionLocked(), std::optional<bool>(true));
    // A second step's answer comes after anything the first could still have delivered.
    fakeControl("SetMode", g_variant_new("(s)", "complete"));
    auto second = runStep(makeDefaultCollectionReady);
    ASSERT_EQ(second.results.size(), 1u);
    EXPECT_EQ(second.results[0].status, StatusSuccess);
    EXPECT_TRUE(first.results.empty()) << "the cancelled step answered";
}

// The answer comes on the context that was the calling thread's default when the step began,
// even when that context is iterated without being the thread's default any more.
TEST_F(FakeProviderPrompt, AnswersOnTheCallersContext) {
    setFake("complete", true);
    Answers answers;
    std::thread::id answeredOn;
    std::thread worker([&] {
        std::unique_ptr<GMainContext, ContextUnref> context(g_main_context_new());
        g_main_context_push_thread_default(context.get());
        auto step = makeDefaultCollectionReady([&](Result r) {
            answeredOn = std::this_thread::get_id();
            answers.results.push_back(std::move(r));
        });
        g_main_context_pop_thread_default(context.get());
        EXPECT_TRUE(iterateUntil(context.get(), [&] { return answers.any(); }));
    });
    const auto workerId = worker.get_id();
    worker.join();
    ASSERT_EQ(answers.results.size(), 1u);
    EXPECT_EQ(answers.results[0].status, StatusSuccess) << answers.results[0].message;
    EXPECT_EQ(answeredOn, workerId);
    EXPECT_EQ(defaultCollectionLocked(), std::optional<bool>(false));
}

class FakeProviderWithoutDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(std::getenv("DISPLAY"), nullptr) << "run under with-fake-secret-service without --display";
    }
};

TEST_F(FakeProviderWithoutDisplay, ADismissedPromptMeansNoPromptCouldShow) {
    using V = std::vector<std::string>;
    runFakeRows({
        {"ready, locked", makeDefaultCollectionReady, "dismiss", true, StatusLocked, true,
         V{"Unlock", "Prompt"}},
        {"re-authentication", reauthenticateDefaultCollection, "dismiss", false, StatusLocked, false, V{}},
        {"re-authentication, provider refuses to prompt", reauthenticateDefaultCollection, "refuse", false,
         StatusLocked, false, V{}},
    });
}

// ---------------------------------------------------------------------------------------------
// No secret service at all: the session bus address leads nowhere.

TEST(KeyringPromptWithoutService, NoSecretServiceIsNotAvailable) {
    for (Starter start : {makeDefaultCollectionReady, reauthenticateDefaultCollection}) {
        auto answers = runStep(start);
        ASSERT_EQ(answers.results.size(), 1u);
        EXPECT_EQ(answers.results[0].status, StatusNotAvailable) << answers.results[0].message;
    }
}

} // namespace
