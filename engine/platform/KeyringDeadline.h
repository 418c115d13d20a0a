#pragma once

#include "KeychainBackend.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

typedef struct _GCancellable GCancellable;

namespace qrv::keychain {

// How long one keyring call may wait for the secret service, across all its D-Bus round trips. A
// service that is there answers within milliseconds; one that hangs (stopped, deadlocked) would
// otherwise hold the caller for the bus's own time-out on every round trip, which on the main
// thread freezes the windows for minutes.
inline constexpr std::chrono::seconds kKeyringCallBound{5};

// The bound of one synchronous keyring call: a cancellable that a thread of its own cancels once
// the bound has passed, unless the deadline goes first. libsecret's synchronous calls wait on a
// private context of the calling thread, which cannot look at a clock of ours; a cancel from
// another thread ends the D-Bus call under way there.
class KeyringDeadline {
public:
    KeyringDeadline();
    ~KeyringDeadline();
    KeyringDeadline(const KeyringDeadline&) = delete;
    KeyringDeadline& operator=(const KeyringDeadline&) = delete;

    // To hand to every libsecret call the keyring call makes.
    GCancellable* cancellable() const { return cancellable_; }
    // Whether the bound passed, so that the cancellable was cancelled.
    bool expired() const;

private:
    void watch();

    GCancellable* cancellable_;
    const std::chrono::steady_clock::time_point end_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool over_ = false;
    bool expired_ = false;
    std::thread watcher_;
};

} // namespace qrv::keychain
