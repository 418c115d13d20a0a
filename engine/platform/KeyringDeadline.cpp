#include "KeyringDeadline.h"

#include <gio/gio.h>

namespace qrv::keychain {

const char* const kKeyringNoAnswerMessage = "The keyring did not answer within 5 seconds.";

KeyringDeadline::KeyringDeadline()
    : cancellable_(g_cancellable_new()), end_(std::chrono::steady_clock::now() + kKeyringCallBound),
      watcher_([this] { watch(); }) {}

KeyringDeadline::~KeyringDeadline() {
    {
        std::lock_guard lock(mutex_);
        over_ = true;
    }
    wake_.notify_one();
    watcher_.join();
    g_object_unref(cancellable_);
}

bool KeyringDeadline::expired() const {
    std::lock_guard lock(mutex_);
    return expired_;
}

void KeyringDeadline::watch() {
    std::unique_lock lock(mutex_);
    if (wake_.wait_until(lock, end_, [this] { return over_; })) {
        return;
    }
    expired_ = true;
    lock.unlock();
    g_cancellable_cancel(cancellable_);
}

} // namespace qrv::keychain
