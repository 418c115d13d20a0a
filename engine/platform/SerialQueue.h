#pragma once

#include "QRVExport.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace qrv {

// Where a piece of work runs. The library's queues implement it; the program supplies one
// that runs work on its GUI thread.
class QRV_EXPORT Executor {
public:
    virtual ~Executor() = default;
    virtual void async(std::function<void()> task) = 0;
};

// A serial dispatch queue: one thread of its own runs the tasks one at a time, in the order
// they were queued.
class QRV_EXPORT SerialQueue final : public Executor {
public:
    using ExceptionHandler = std::function<void(const std::string& label, std::exception_ptr)>;

    explicit SerialQueue(std::string label);
    // Runs what is already queued, then joins the thread. Delayed tasks that are not due yet
    // are dropped. Destroyed from one of its own tasks, the queue lets its thread finish the
    // queue on its own instead of joining itself.
    ~SerialQueue() override;

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const;

    void async(std::function<void()> task) override;
    // Runs the task on the queue and waits for it. Calling it from the queue's own thread
    // would wait for itself forever: that is a programming error and aborts the process.
    void sync(const std::function<void()>& task);
    void asyncAfter(std::chrono::milliseconds delay, std::function<void()> task);
    // True when called from a task of this queue.
    bool isCurrent() const;

    // A task that throws is reported here (default: a line on standard error) and the queue
    // goes on with the next task.
    void setExceptionHandler(ExceptionHandler handler);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace qrv
