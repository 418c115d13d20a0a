#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Helpers for tests that run inside tests/support/with-keyring.
namespace qrvtest {

// What the library promises of a keyring service that does not answer: one call, or one action of
// the program, waits for it 5 seconds at most ("The keyring did not answer within 5 seconds").
inline constexpr std::chrono::milliseconds kKeyringBound{5000};
// What a loaded machine may add before the wait ends: waking the deadline, ending the call under
// way, running what follows it. Less than a second bound, so that a second wait shows, and far
// below the session bus's own time-out (25 s), which a call without its deadline waits for.
inline constexpr std::chrono::milliseconds kBoundSlack{3000};

// Measures, on a steady clock, the time from its making.
class SteadyWatch {
public:
    std::chrono::milliseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     start_);
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Whether what took `took` waited one bound for a silent service: not less (it did meet the
// service, and waited for it), and not more than the bound and the slack.
inline bool isOneBound(std::chrono::milliseconds took) {
    return took >= kKeyringBound && took <= kKeyringBound + kBoundSlack;
}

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

// Shows the test, while it lives, every method call this process sends on the session
// connection libsecret uses (its object path and "interface.member", such as
// "org.freedesktop.Secret.Item.Delete"), on the connection's own thread, at the moment it is sent:
// the test may act then, and may have the call fail (the service then answers it with an error),
// as a keyring that refuses that one call would.
class SecretCallHook {
public:
    // Returns true for a call that is to fail.
    using Handler = std::function<bool(const std::string& path, const std::string& call)>;
    explicit SecretCallHook(Handler handler);
    // Once it returns, the handler is not running and is never called again.
    ~SecretCallHook();
    SecretCallHook(const SecretCallHook&) = delete;
    SecretCallHook& operator=(const SecretCallHook&) = delete;

    // The handler as the connection's thread reaches it: GLib may still run a filter after its
    // removal, so what it reaches outlives the hook, and tells it the hook is gone.
    struct State {
        std::mutex mutex;
        Handler handler; // empty once the hook is gone
    };

private:
    std::shared_ptr<State> state_;
    void* bus_ = nullptr;
    unsigned filterId_ = 0;
};

// Counts, while it lives, the method calls this process sends that `counts` picks (given the
// object path and "interface.member"), on the session connection libsecret uses.
class SecretServiceCallWatch {
public:
    using Pick = std::function<bool(const std::string& path, const std::string& call)>;
    explicit SecretServiceCallWatch(Pick counts);
    SecretServiceCallWatch(const SecretServiceCallWatch&) = delete;
    SecretServiceCallWatch& operator=(const SecretServiceCallWatch&) = delete;
    int count() const { return count_; }
    // Names of the calls seen, for a failure message.
    std::string seen() const;

private:
    void look(const std::string& path, const std::string& call);

    Pick counts_;
    std::atomic<int> count_{0};
    mutable std::mutex mutex_;
    std::string seen_;
    // Last, so that it goes first: no call is looked at by a watch that is going.
    SecretCallHook hook_;
};

// Counts the calls that make the secret service prompt (Unlock and CreateCollection of the
// service, Prompt of a prompt object).
class PromptCallWatch : public SecretServiceCallWatch {
public:
    PromptCallWatch();
};

// Counts every call to an object of the secret service (the service, its collections, items,
// sessions and prompts), whatever its interface.
class ServiceCallWatch : public SecretServiceCallWatch {
public:
    ServiceCallWatch();
};

// Stops the keyring daemon of the wrapper (WITH_KEYRING_DAEMON_PID) with SIGSTOP while it lives,
// as a secret service that hangs: calls to it get no answer. Lets it go on (SIGCONT) at its end.
class StoppedKeyringDaemon {
public:
    StoppedKeyringDaemon();
    ~StoppedKeyringDaemon();
    StoppedKeyringDaemon(const StoppedKeyringDaemon&) = delete;
    StoppedKeyringDaemon& operator=(const StoppedKeyringDaemon&) = delete;
    // Whether the daemon was found and is stopped now.
    bool stopped() const { return stopped_; }

private:
    int pid_ = 0;
    bool stopped_ = false;
};

// What the wrapper's keyring daemon writes to its log (WITH_KEYRING_LOG) from this object's
// making on. gnome-keyring now and then fails to make a new keyring from the password its own
// prompter passed it ("couldn't create new collection: Cannot import an invalid key", about one
// time in 300, with secret-tool as the client too) and ends the prompt as though it had been
// dismissed: a test tells that fault of the keyring's own by this log, never by what the program
// saw, which is the same as for a dismissal.
class KeyringDaemonLog {
public:
    KeyringDaemonLog();
    // Whether the daemon said, since, that it could not make a new collection.
    bool failedToCreateACollection() const;
    // The lines it wrote since, for a failure message.
    std::string written() const;

private:
    std::string path_;
    std::streamoff start_ = 0;
};

// Takes `road`, which ends with the new keyring's password typed into the keyring's prompt, and
// takes it again after `backToItsStart` while the keyring says in its log that it failed on its
// own to make that keyring (see KeyringDaemonLog), a few times at most. A road that answers false
// (it could not go on) is not taken again. False when the keyring failed every time; what it said
// the last time goes to *said.
bool untilTheKeyringMakesIt(const std::function<bool()>& road, const std::function<void()>& backToItsStart,
                            std::string* said);

// Has the wrapper's daemon replaced by one that loads the login keyring locked from its file
// (tests/support/keyring-locked-on-disk), then has this process's libsecret forget its connection
// to the old one.
bool reloadKeyringLockedOnDisk();

} // namespace qrvtest
