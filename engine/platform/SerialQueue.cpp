/*
 * Runs queued work on one thread per SerialQueue. The queue and its thread's closure share one
 * State, so the state outlives the queue when the thread is detached. async and asyncAfter add
 * under the mutex and notify; run moves due delayed tasks to the back of the immediate queue, runs
 * one task with the lock released, and otherwise waits for a notify or the next deadline. Stopping
 * drains immediate tasks, then drops delayed ones.
 */
#include "SerialQueue.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace qrv {

struct SerialQueue::State {
    std::string label;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> tasks;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> delayed;
    bool stopping = false;
    ExceptionHandler handler;
    std::thread thread;

    void run();
    void runTask(const std::function<void()>& task);
};

namespace {
// Set by run on the queue's own thread; isCurrent compares against it to tell calls from inside a
// task.
thread_local const SerialQueue::State* currentQueue = nullptr;
}

void SerialQueue::State::runTask(const std::function<void()>& task) {
    try {
        task();
    } catch (...) {
        // The handler is copied under the lock so that setExceptionHandler on another thread
        // cannot replace it while it is being called.
        ExceptionHandler h;
        {
            std::lock_guard lock(mutex);
            h = handler;
        }
        if (h) {
            h(label, std::current_exception());
        } else {
            std::fprintf(stderr, "%s: a task ended with an exception\n", label.c_str());
        }
    }
}

void SerialQueue::State::run() {
    currentQueue = this;
    std::unique_lock lock(mutex);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        // Delayed tasks due at the same time keep their queuing order, since multimap places equal
        // keys after existing ones.
        while (!stopping && !delayed.empty() && delayed.begin()->first <= now) {
            tasks.push_back(std::move(delayed.begin()->second));
            delayed.erase(delayed.begin());
        }
        if (!tasks.empty()) {
            auto task = std::move(tasks.front());
            tasks.pop_front();
            lock.unlock();
            runTask(task);
            task = nullptr; // release captures outside the lock, before the next wait
            lock.lock();
            continue;
        }
        // Tasks queued by a running task after stopping was set still run, because this check
        // comes only once tasks is empty.
        if (stopping) {
            break;
        }
        if (delayed.empty()) {
            // A spurious wake-up only repeats the loop's checks.
            cv.wait(lock);
        } else {
            cv.wait_until(lock, delayed.begin()->first);
        }
    }
    // Delayed tasks that were never due are destroyed here, on the queue's thread.
    delayed.clear();
    currentQueue = nullptr;
}

SerialQueue::SerialQueue(std::string label) : state_(std::make_shared<State>()) {
    state_->label = std::move(label);
    // The thread captures its own copy of the shared state, not this, so State stays alive after a
    // detach.
    state_->thread = std::thread([s = state_] { s->run(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->cv.notify_all();
    if (isCurrent()) {
        // std::thread refuses to join its own thread, so the thread is detached and ends after the
        // current task returns.
        state_->thread.detach();
    } else {
        state_->thread.join();
    }
}

const std::string& SerialQueue::label() const { return state_->label; }

void SerialQueue::async(std::function<void()> task) {
    // The queued task may end the queue's owner (and this object) before notify_one returns:
    // hold the state on our own.
    const auto state = state_;
    {
        std::lock_guard lock(state->mutex);
        state->tasks.push_back(std::move(task));
    }
    state->cv.notify_one();
}

void SerialQueue::sync(const std::function<void()>& task) {
    if (isCurrent()) {
        std::fprintf(stderr, "SerialQueue::sync called on its own queue \"%s\": deadlock\n",
                     state_->label.c_str());
        std::abort();
    }
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    async([&] {
        // Signal's destructor sets finished even when task throws, so the caller wakes either way;
        // the exception itself goes on to runTask's handler.
        struct Signal {
            std::mutex& m;
            std::condition_variable& done;
            bool& finished;
            ~Signal() {
                std::lock_guard lock(m);
                finished = true;
                done.notify_one();
            }
        } signal{m, done, finished};
        task();
    });
    std::unique_lock lock(m);
    // The predicate covers spurious wake-ups and a task that ends before the wait begins.
    done.wait(lock, [&] { return finished; });
}

void SerialQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> task) {
    const auto state = state_;
    {
        std::lock_guard lock(state->mutex);
        state->delayed.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
    }
    state->cv.notify_one();
}

bool SerialQueue::isCurrent() const { return currentQueue == state_.get(); }

void SerialQueue::setExceptionHandler(ExceptionHandler handler) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

} // namespace qrv
