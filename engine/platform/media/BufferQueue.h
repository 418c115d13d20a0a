#pragma once

#include "CMTime.h"
#include "QRVExport.h"
#include "SampleBuffer.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace qrv {

// A thread-safe first-in first-out queue of sample buffers.
class QRV_EXPORT BufferQueue {
public:
    void enqueue(std::shared_ptr<SampleBuffer> buffer);
    // The oldest buffer, removed; null when the queue is empty.
    std::shared_ptr<SampleBuffer> dequeue();
    // The oldest buffer, left in place; null when empty.
    std::shared_ptr<SampleBuffer> head() const;
    size_t count() const;
    bool isEmpty() const;
    // Sum of the durations of the queued buffers (buffers without a valid duration add nothing).
    CMTime totalDuration() const;
    // Removes every buffer.
    void reset();
    // Removes every buffer for which `drop` answers true, in queue order, and answers how many.
    size_t removeIf(const std::function<bool(const std::shared_ptr<SampleBuffer>&, size_t position)>& drop);
    // Waits until the queue holds a buffer or the time-out passes; true when a buffer is there.
    bool waitForBuffer(std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::deque<std::shared_ptr<SampleBuffer>> buffers_;
};

} // namespace qrv
