#pragma once

// An engine whose output hooks only record what reaches them; the queues, the streaming loop
// and the timer underneath are the real ones of the base class.
#include "QRVBaseStreamingEngine.h"
#include "RecordingDelegate.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qrvtest {

class RecordingEngine : public QRVBaseStreamingEngine {
public:
    using QRVBaseStreamingEngine::QRVBaseStreamingEngine;

    ~RecordingEngine() override {
        if (onDestroy) {
            onDestroy();
        }
    }

    void makeQueues() {
        setVideoBufferQueue(std::make_shared<qrv::BufferQueue>());
        setAudioBufferQueues({std::make_shared<qrv::BufferQueue>()});
        setCCBufferQueue(std::make_shared<qrv::BufferQueue>());
    }
    void enterState(int32_t s) { setState(s); }
    void addWritten(uint64_t n) { addBytesWritten(n); }
    std::shared_ptr<qrv::BufferQueue> video() const { return videoBufferQueue(); }
    std::shared_ptr<qrv::BufferQueue> audio() const { return audioBufferQueue(0); }
    std::shared_ptr<qrv::BufferQueue> captions() const { return ccBufferQueue(); }

    // Names buffers so that the record reads "v1", "a1"...
    static void name(const std::shared_ptr<qrv::SampleBuffer>& b, const std::string& n) {
        b->updateSampleAttachments(true, [&](std::vector<qrv::Attachments>& d) { d[0]["name"] = n; });
    }
    static std::string nameOf(const std::shared_ptr<qrv::SampleBuffer>& b) {
        auto d = b->sampleAttachments(0);
        if (!d || !d->count("name")) {
            return "?";
        }
        return std::get<std::string>(d->at("name").value);
    }

    void sendVideoSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& b) override { record(nameOf(b), b); }
    void sendAudioSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& b) override { record(nameOf(b), b); }
    void sendCCSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& b) override { record(nameOf(b), b); }
    void close() override { record("close", nullptr); }
    void stop() override {
        record("stop", nullptr);
        QRVBaseStreamingEngine::stop();
    }
    bool setupWithURL(const std::optional<qrv::Url>& url) override {
        QRVBaseStreamingEngine::setupWithURL(url);
        record("setupWithURL", nullptr);
        return setupAnswer;
    }
    void dropNextGOP() override {
        if (countDropsOnly) {
            ++_dropGOPCount;
            return;
        }
        QRVBaseStreamingEngine::dropNextGOP();
    }

    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Waits until at least n calls are recorded (bounded).
    bool waitForCalls(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return calls_.size() >= n; });
    }

    bool setupAnswer = false;
    bool countDropsOnly = false;
    std::function<void(const std::string&)> onSend; // runs on the streaming queue
    std::function<void()> onDestroy;

private:
    void record(const std::string& what, const std::shared_ptr<qrv::SampleBuffer>&) {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(what);
        }
        cv_.notify_all();
        if (onSend) {
            onSend(what);
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> calls_;
};

} // namespace qrvtest
