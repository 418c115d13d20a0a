#pragma once

#include "FakeWebServer.h"
#include "SerialQueue.h"
#include "web/QRVWebServiceSettings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace qrv::test {

// One awaited completion: records the value and whether it ran on the expected queue.
template <typename T> class Awaited {
public:
    explicit Awaited(qrv::SerialQueue* queue = nullptr) : queue_(queue) {}

    std::function<void(T)> callback() {
        return [this](T value) {
            std::lock_guard lock(mutex_);
            onQueue_ = queue_ == nullptr || queue_->isCurrent();
            value_ = std::move(value);
            ++calls_;
            cv_.notify_all();
        };
    }

    // The value, after a bounded wait; a completion that never comes fails the test.
    T get() {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, std::chrono::seconds(20), [&] { return calls_ > 0; })) {
            ADD_FAILURE() << "completion never ran";
            return T{};
        }
        return *value_;
    }
    bool ranOnQueue() {
        get();
        std::lock_guard lock(mutex_);
        return onQueue_;
    }

private:
    qrv::SerialQueue* queue_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<T> value_;
    int calls_ = 0;
    bool onQueue_ = false;
};

// A signal for the operations that complete without a value.
class Done {
public:
    std::function<void()> callback() {
        return [this] {
            std::lock_guard lock(mutex_);
            done_ = true;
            cv_.notify_all();
        };
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
};

// Settings that send every platform to `base` with fake credentials.
QRVWebServiceSettings settingsForServer(const std::string& base);

// Runs the library's web clients against one fake server with the log captured; settings are
// restored afterwards.
class WebTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    LogCapture log;
    FakeWebServer server;
};

} // namespace qrv::test
