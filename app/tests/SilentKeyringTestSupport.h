#pragma once

// Actions of the program on a keyring service that takes calls and answers none: the wrapper's
// gnome-keyring (tests/support/with-keyring), stopped with SIGSTOP while the action runs.

#include "KeyringStepsTestSupport.h"
#include "KeyringTestSupport.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

// The longest time the event loop went without a turn while this lives: a timer due every 10 ms
// notes, on a steady clock, the time since its last firing. A keyring call that waits for a silent
// service on the main thread shows as a gap of the keyring's whole bound.
class EventLoopGaps {
public:
    EventLoopGaps() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { turn(); });
        timer_.start();
    }
    std::chrono::milliseconds longest() const { return std::max(longest_, since(last_)); }
    int turns() const { return turns_; }

private:
    using Clock = std::chrono::steady_clock;
    static std::chrono::milliseconds since(Clock::time_point then) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - then);
    }
    void turn() {
        longest_ = std::max(longest_, since(last_));
        last_ = Clock::now();
        ++turns_;
    }

    QTimer timer_;
    Clock::time_point last_ = Clock::now();
    std::chrono::milliseconds longest_{0};
    int turns_ = 0;
};

// What an action on a silent keyring took, and how the event loop fared meanwhile.
struct SilentKeyringRun {
    std::chrono::milliseconds took{0};
    std::chrono::milliseconds longestGap{0};
    int turns = 0;
};

// Runs `action` with the keyring's daemon stopped, until no keyring step is under way and what the
// action posted has run.
inline SilentKeyringRun runOnSilentKeyring(const std::function<void()>& action) {
    SilentKeyringRun run;
    qrvtest::StoppedKeyringDaemon daemon;
    EXPECT_TRUE(daemon.stopped());
    const qrvtest::SteadyWatch watch;
    const EventLoopGaps gaps;
    action();
    EXPECT_TRUE(finishKeyringSteps());
    QCoreApplication::processEvents();
    run.took = watch.elapsed();
    run.longestGap = gaps.longest();
    run.turns = gaps.turns();
    return run;
}

// One wait of the keyring's bound for the whole action, and the event loop turning all along.
inline void expectOneBoundWithTheLoopLive(const SilentKeyringRun& run) {
    EXPECT_TRUE(qrvtest::isOneBound(run.took)) << run.took.count() << " ms";
    EXPECT_LT(run.longestGap, qrvtest::kKeyringBound)
        << "the event loop waited " << run.longestGap.count() << " ms on the keyring";
    // The timer could fire: a gap means something.
    EXPECT_GT(run.turns, 0);
}
