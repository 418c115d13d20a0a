#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

// Helpers for tests that run inside tests/support/with-keyring.
namespace qrvtest {

// Runs a shell command; returns its standard output. The exit status goes to *status.
std::string run(const std::string& command, int* status = nullptr);
// Quotes a text for the shell.
std::string shellQuote(const std::string& text);

// Locks the default collection; nothing can read or change its items until unlocked.
bool lockDefaultCollection();
// Unlocks it again with the wrapper's password (WITH_KEYRING_PASSWORD), as the login would.
bool unlockDefaultCollection();
// Asks the secret service to unlock the default collection, or to create one where there is
// none, through its prompt: what a call that may prompt does. Without a display the prompt fails
// at once and nothing changes.
void attemptPromptingUnlockOrCreate();
// Writes an item of the library's schema with attributes of the test's choice ("name value"
// pairs, as secret-tool takes them), as earlier versions or other clients may have left it.
bool storeRawItem(const std::string& attributes, const std::string& secret);

// Counts, while it lives, the calls of this process that make the secret service prompt
// (Unlock and CreateCollection of the service, Prompt of a prompt object).
class PromptCallWatch {
public:
    PromptCallWatch();
    ~PromptCallWatch();
    PromptCallWatch(const PromptCallWatch&) = delete;
    PromptCallWatch& operator=(const PromptCallWatch&) = delete;
    int count() const { return count_; }
    // Names of the calls seen, for a failure message.
    std::string seen() const;
    // Called from the connection's filter for each prompting call.
    void record(const std::string& call);

private:
    void* bus_ = nullptr;
    unsigned filterId_ = 0;
    std::atomic<int> count_{0};
    mutable std::mutex mutex_;
    std::string seen_;
};

// Shows the test, while it lives, every call this process makes to the secret service
// ("org.freedesktop.Secret.Item.Delete", say), on the bus connection's own thread, at the moment
// it is sent: the test may act then, and may have the call fail (the service then answers it with
// an error), as a keyring that refuses that one call would.
class SecretCallHook {
public:
    // Returns true for a call that is to fail.
    using Handler = std::function<bool(const std::string& call)>;
    explicit SecretCallHook(Handler handler);
    ~SecretCallHook();
    SecretCallHook(const SecretCallHook&) = delete;
    SecretCallHook& operator=(const SecretCallHook&) = delete;
    bool onCall(const std::string& call) { return handler_(call); }

private:
    Handler handler_;
    void* bus_ = nullptr;
    unsigned filterId_ = 0;
};

} // namespace qrvtest
