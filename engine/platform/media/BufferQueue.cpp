#include "BufferQueue.h"

namespace qrv {

void BufferQueue::enqueue(std::shared_ptr<SampleBuffer> buffer) {
    if (!buffer) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        buffers_.push_back(std::move(buffer));
    }
    cv_.notify_all();
}

std::shared_ptr<SampleBuffer> BufferQueue::dequeue() {
    std::lock_guard lock(mutex_);
    if (buffers_.empty()) {
        return nullptr;
    }
    auto b = std::move(buffers_.front());
    buffers_.pop_front();
    return b;
}

std::shared_ptr<SampleBuffer> BufferQueue::head() const {
    std::lock_guard lock(mutex_);
    return buffers_.empty() ? nullptr : buffers_.front();
}

size_t BufferQueue::count() const {
    std::lock_guard lock(mutex_);
    return buffers_.size();
}

bool BufferQueue::isEmpty() const {
    return count() == 0;
}

CMTime BufferQueue::totalDuration() const {
    std::lock_guard lock(mutex_);
    CMTime total = CMTime::zero();
    for (const auto& b : buffers_) {
        const CMTime d = b->duration();
        if (d.isNumeric()) {
            total = CMTimeAdd(total, d);
        }
    }
    return total;
}

void BufferQueue::reset() {
    std::deque<std::shared_ptr<SampleBuffer>> old;
    {
        std::lock_guard lock(mutex_);
        old.swap(buffers_);
    }
}

size_t BufferQueue::removeIf(const std::function<bool(const std::shared_ptr<SampleBuffer>&, size_t)>& drop) {
    std::lock_guard lock(mutex_);
    size_t removed = 0;
    std::deque<std::shared_ptr<SampleBuffer>> kept;
    for (size_t i = 0; i < buffers_.size(); ++i) {
        if (drop(buffers_[i], i)) {
            ++removed;
        } else {
            kept.push_back(std::move(buffers_[i]));
        }
    }
    buffers_.swap(kept);
    return removed;
}

bool BufferQueue::waitForBuffer(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return !buffers_.empty(); });
}

} // namespace qrv
