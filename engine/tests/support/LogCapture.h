#pragma once

#include "SystemLog.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qrv::test {

// Keeps every line the library writes to the system log while it lives, then gives the log
// back to the sink it had before. Lines that arrive late (from a thread still running) go to
// a record that outlives the capture.
class LogCapture {
public:
    LogCapture() : state_(std::make_shared<State>()) {
        previous_ = qrv::setSystemLogSink([s = state_](qrv::LogPriority, const std::string& line) {
            std::lock_guard lock(s->mutex);
            s->lines.push_back(line);
        });
    }
    ~LogCapture() { qrv::setSystemLogSink(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard lock(state_->mutex);
        return state_->lines;
    }
    // Lines containing `text`.
    std::vector<std::string> matching(const std::string& text) const {
        std::vector<std::string> found;
        for (auto& line : lines()) {
            if (line.find(text) != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }
    bool contains(const std::string& text) const { return !matching(text).empty(); }
    void clear() {
        std::lock_guard lock(state_->mutex);
        state_->lines.clear();
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<State> state_;
    qrv::SystemLogSink previous_;
};

} // namespace qrv::test
