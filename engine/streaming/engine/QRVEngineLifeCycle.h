#pragma once

// The life cycle of a publishing engine, written once: which public call the engine takes in
// which phase of its runs, and where it goes from there. Every public call of the publisher
// asks this table first; nothing else decides whether a call is taken.
//
// A run lasts from an accepted start to its one stop report (or its one failure report when it
// never streams). The output belongs to the run while it lasts, so a set-up, which replaces
// the output, is taken only between runs. No call waits for a report: a host may call the
// engine while it holds a lock that its reports take.
namespace QRVEngineLifeCycle {

enum class Phase {
    Idle,         // nothing set up, or the last set-up or run failed
    SettingUp,    // a set-up is under way
    SetUp,        // an output is set up and no run has used it
    Connecting,   // a run was started: its open (or its header) is under way
    Streaming,    // the header was written; buffers go out
    Reconnecting, // the run lost its connection and tries again
    Stopping,     // a stop was asked for and its report has not gone out yet
    Stopped,      // the stop report went out; the output may still hold its connection
};

enum class Call { SetUp, Start, Stop, Finish, Append, Close, Prepare };

enum class Outcome {
    Accepted,
    Refused, // answered with a failure report (a set-up also completes with NO)
    Ignored, // nothing to do in this phase, nothing reported
};

struct Rule {
    Outcome outcome;
    Phase next;          // the phase once the call is taken (the same phase when it is not)
    const char* refusal; // the failure report of a refused call
};

inline constexpr int kPhases = 8;
inline constexpr int kCalls = 7;

namespace detail {
inline constexpr const char* kSettingUp = "Engine is setting up";
inline constexpr const char* kRunning = "Engine is running: stop it before setting it up again";
inline constexpr const char* kStopping = "Engine is stopping: set it up again once it has stopped";
inline constexpr const char* kNotSetUp = "Engine needs a setup to be used";
inline constexpr const char* kAlreadyStreaming = "Engine is already streaming";
inline constexpr const char* kStopped = "Engine is stopped: set it up again before starting";
inline constexpr const char* kRunningClose = "Engine is running: finish it to close its output";

constexpr Rule take(Phase next) {
    return {Outcome::Accepted, next, nullptr};
}
constexpr Rule refuse(Phase stay, const char* why) {
    return {Outcome::Refused, stay, why};
}
constexpr Rule ignore(Phase stay) {
    return {Outcome::Ignored, stay, nullptr};
}

using P = Phase;
// Rows: calls; columns: phases in the order of the enumeration.
inline constexpr Rule kTable[kCalls][kPhases] = {
    // set-up: only between runs
    {take(P::SettingUp), refuse(P::SettingUp, kSettingUp), take(P::SettingUp),
     refuse(P::Connecting, kRunning), refuse(P::Streaming, kRunning), refuse(P::Reconnecting, kRunning),
     refuse(P::Stopping, kStopping), take(P::SettingUp)},
    // start: each set-up gives one run
    {refuse(P::Idle, kNotSetUp), refuse(P::SettingUp, kSettingUp), take(P::Connecting),
     refuse(P::Connecting, kAlreadyStreaming), refuse(P::Streaming, kAlreadyStreaming),
     refuse(P::Reconnecting, kAlreadyStreaming), refuse(P::Stopping, kStopped), refuse(P::Stopped, kStopped)},
    // stop: ends a run; the stop on its way answers a second one
    {ignore(P::Idle), ignore(P::SettingUp), ignore(P::SetUp), take(P::Stopping), take(P::Stopping),
     take(P::Stopping), ignore(P::Stopping), ignore(P::Stopped)},
    // finish: a stop that also closes the output before its report; between runs it closes at once
    {take(P::Idle), refuse(P::SettingUp, kSettingUp), take(P::Idle), take(P::Stopping), take(P::Stopping),
     take(P::Stopping), take(P::Stopping), take(P::Idle)},
    // appends: only a streaming run takes buffers
    {ignore(P::Idle), ignore(P::SettingUp), ignore(P::SetUp), ignore(P::Connecting), take(P::Streaming),
     ignore(P::Reconnecting), ignore(P::Stopping), ignore(P::Stopped)},
    // close: frees the output, which a run owns until its stop report; between runs at once
    {take(P::Idle), refuse(P::SettingUp, kSettingUp), take(P::Idle), refuse(P::Connecting, kRunningClose),
     refuse(P::Streaming, kRunningClose), refuse(P::Reconnecting, kRunningClose),
     refuse(P::Stopping, kRunningClose), take(P::Idle)},
    // prepare: readies the set-up output for a start; a run's output is its start's to prepare
    {refuse(P::Idle, kNotSetUp), refuse(P::SettingUp, kSettingUp), take(P::SetUp),
     refuse(P::Connecting, kAlreadyStreaming), refuse(P::Streaming, kAlreadyStreaming),
     refuse(P::Reconnecting, kAlreadyStreaming), refuse(P::Stopping, kStopped), refuse(P::Stopped, kStopped)},
};
} // namespace detail

constexpr Rule ruleFor(Call call, Phase phase) {
    return detail::kTable[int(call)][int(phase)];
}

// A run is under way in these phases: its output is its own.
constexpr bool isRunning(Phase phase) {
    return phase == Phase::Connecting || phase == Phase::Streaming || phase == Phase::Reconnecting ||
           phase == Phase::Stopping;
}

// A refused call never moves the phase; an accepted set-up, close or prepare never touches a run's
// output.
static_assert([] {
    for (int c = 0; c < kCalls; ++c) {
        for (int p = 0; p < kPhases; ++p) {
            Rule r = detail::kTable[c][p];
            if (r.outcome != Outcome::Accepted && int(r.next) != p) {
                return false;
            }
            if ((r.outcome == Outcome::Refused) != (r.refusal != nullptr)) {
                return false;
            }
            const bool replacesOutput =
                c == int(Call::SetUp) || c == int(Call::Close) || c == int(Call::Prepare);
            if (replacesOutput && r.outcome == Outcome::Accepted && isRunning(Phase(p))) {
                return false;
            }
        }
    }
    return true;
}());

} // namespace QRVEngineLifeCycle
