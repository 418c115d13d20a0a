#pragma once

#include <csignal>

#include <pthread.h>

namespace qrv::test {

// SIGTERM and SIGINT, blocked in the calling thread. Call it before a fake's server threads
// start: they inherit the block, so only waitForStopSignal takes the signals.
inline sigset_t blockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// Returns once one of the blocked stop signals arrives.
inline void waitForStopSignal(const sigset_t& signals) {
    int received = 0;
    sigwait(&signals, &received);
}

} // namespace qrv::test
