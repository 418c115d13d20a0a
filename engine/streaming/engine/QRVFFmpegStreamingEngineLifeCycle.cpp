#include "QRVFFmpegStreamingEngine.h"

using QRVEngineLifeCycle::Outcome;
using QRVEngineLifeCycle::ruleFor;

bool QRVFFmpegStreamingEngine::admit(Call call, const std::function<void(Phase from)>& enter) {
    QRVEngineLifeCycle::Rule rule;
    {
        std::lock_guard lock(_lifeMutex);
        const Phase from = _phase;
        rule = ruleFor(call, from);
        if (rule.outcome == Outcome::Accepted) {
            _phase = rule.next;
            if (enter) {
                enter(from);
            }
            return true;
        }
    }
    if (rule.outcome == Outcome::Refused) {
        sendMessage(rule.refusal, MessageFailure, true);
    }
    return false;
}

bool QRVFFmpegStreamingEngine::movePhase(std::initializer_list<Phase> from, Phase to) {
    std::lock_guard lock(_lifeMutex);
    for (Phase p : from) {
        if (_phase == p) {
            _phase = to;
            return true;
        }
    }
    return false;
}

void QRVFFmpegStreamingEngine::endRunThatNeverStreamed() {
    std::lock_guard lock(_lifeMutex);
    // In a reconnection a failed attempt is followed by the next one; a stop asked for
    // meanwhile ends the run with its own report.
    if (_phase == Phase::Connecting) {
        _phase = Phase::Idle;
        _liveRun = 0;
    }
}

void QRVFFmpegStreamingEngine::endRunAfterStop() {
    for (;;) {
        {
            std::lock_guard lock(_lifeMutex);
            if (_phase != Phase::Stopping) {
                return;
            }
            if (!_closeOnStop) {
                _phase = Phase::Stopped;
                _liveRun = 0;
                return;
            }
            _closeOnStop = false;
        }
        // Still stopping: no set-up can replace the output meanwhile, and a finish that comes
        // now is seen on the next pass.
        freeOutput();
        resetBufferQueues();
    }
}

void QRVFFmpegStreamingEngine::setupWithCompletionHandler(CompletionHandler completionHandler) {
    if (!admit(Call::SetUp)) {
        completionHandler(false);
        return;
    }
    // The base keeps the engine alive until it completes.
    QRVBaseStreamingEngine::setupWithCompletionHandler(
        [this, completionHandler = std::move(completionHandler)](bool ok) {
            movePhase({Phase::SettingUp}, ok ? Phase::SetUp : Phase::Idle);
            completionHandler(ok);
        });
}

void QRVFFmpegStreamingEngine::start() {
    uint64_t run = 0;
    const bool taken = admit(Call::Start, [&](Phase) {
        run = _liveRun = ++_runCount;
        _reconnection->stopRequested = false;
    });
    if (taken) {
        queueStart(run);
    }
}

void QRVFFmpegStreamingEngine::stop() {
    uint64_t run = 0;
    if (!admit(Call::Stop, [&](Phase) { run = _liveRun; })) {
        return;
    }
    requestStop(run);
}

void QRVFFmpegStreamingEngine::finish() {
    uint64_t run = 0;
    bool stopNow = false;
    const bool taken = admit(Call::Finish, [&](Phase from) {
        if (!QRVEngineLifeCycle::isRunning(from)) {
            // No run uses the output: close it now, under the lock, so that no set-up comes
            // between.
            freeOutput();
            resetBufferQueues();
            return;
        }
        _closeOnStop = true;
        run = _liveRun;
        // A stop already on its way closes the output before its report.
        stopNow = from != Phase::Stopping;
    });
    if (!taken || !stopNow) {
        return;
    }
    requestStop(run);
}

void QRVFFmpegStreamingEngine::requestStop(uint64_t run) {
    _reconnection->stopRequested = true;
    {
        std::lock_guard lock(_reconnection->mutex);
        _reconnection->wake.notify_all();
    }
    // State 6 interrupts the open or write that blocks, before the stop step runs.
    QRVBaseStreamingEngine::stop();
    streamingQueue().async([self = std::static_pointer_cast<QRVFFmpegStreamingEngine>(shared_from_this()),
                            run] { self->stopStep(run); });
}
