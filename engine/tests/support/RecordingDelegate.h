#pragma once

#include "QRVBaseStreamingEngine.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qrvtest {

// An engine delegate that keeps every report and counts starts and stops; waits on it are
// bounded.
class RecordingDelegate : public QRVStreamingEngineDelegate {
public:
    struct Message {
        std::string text;
        int level;
        bool show;
    };
    void streamingEngine(QRVBaseStreamingEngine*, const std::string& message, int level, bool show) override {
        std::lock_guard lock(mutex);
        messages.push_back({message, level, show});
        cv.notify_all();
    }
    void didStartStreamingEngine(QRVBaseStreamingEngine*) override {
        std::lock_guard lock(mutex);
        ++starts;
        order += 'S';
        cv.notify_all();
    }
    void didStopStreamingEngine(QRVBaseStreamingEngine*) override {
        std::lock_guard lock(mutex);
        ++stops;
        order += 'T';
        cv.notify_all();
    }
    std::vector<Message> all() {
        std::lock_guard lock(mutex);
        return messages;
    }
    // Whether a message holding `text` was reported.
    bool said(const std::string& text) {
        std::lock_guard lock(mutex);
        for (const auto& m : messages) {
            if (m.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // Waits until `done` (called under the lock) holds after a report, a start or a stop.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, bound, done);
    }

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Message> messages;
    int starts = 0, stops = 0;
    // The start ('S') and stop ('T') reports in the order they came.
    std::string order;
};

} // namespace qrvtest
