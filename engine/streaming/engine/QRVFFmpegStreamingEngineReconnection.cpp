#include "QRVFFmpegStreamingEngine.h"

#include "QRVFFmpegStreamingEngineInternal.h"

#include <chrono>

extern "C" {
#include <libavformat/avformat.h>
}

using qrv::ffmpeg::extradataOf;
using qrv::ffmpeg::setExtradata;

void QRVFFmpegStreamingEngine::reconnect() {
    // The extradata goes with the closed output; the resumed header needs it again.
    {
        std::lock_guard codecLock(_codecMutex);
        _savedVideoExtradata = extradataOf(_videoCodecContext);
        _savedAudioExtradata = extradataOf(_audioCodecContext);
    }
    // Only a streaming run starts reconnecting: a stop that came first wins.
    if (!movePhase({Phase::Streaming}, Phase::Reconnecting) ||
        !changeState(StateStreaming, StateReconnecting)) {
        return;
    }
    const uint64_t run = _liveRun;
    QRVBaseStreamingEngine::reconnect();
    // The broken stream ends with its own stop report and its output is closed; these steps
    // belong to the run, and do nothing once a stop has ended it.
    QRVBaseStreamingEngine::stop();
    auto self = std::static_pointer_cast<QRVFFmpegStreamingEngine>(shared_from_this());
    streamingQueue().async([self, run] { self->stopStep(run); });
    streamingQueue().async([self, run] {
        if (self->isLiveRun(run)) {
            self->freeOutput();
            self->resetBufferQueues();
        }
    });
    streamingQueue().async(
        [weak = std::weak_ptr<QRVFFmpegStreamingEngine>(self), run] { reconnectStep(weak, run); });
}

void QRVFFmpegStreamingEngine::installSavedExtradata() {
    std::lock_guard codecLock(_codecMutex);
    if (_videoCodecContext) {
        setExtradata(_videoCodecContext, _savedVideoExtradata);
    }
    if (_audioCodecContext) {
        setExtradata(_audioCodecContext, _savedAudioExtradata);
    }
    _needsAVCC = false;
    _needsMagicCookie = false;
}

void QRVFFmpegStreamingEngine::resumeStopping() {
    // A set-up made while the stop was on its way moved the state on; the stop step queued
    // behind this one acts only in the stopping state.
    if (state() != StateStopped) {
        setState(StateStopping);
    }
}

bool QRVFFmpegStreamingEngine::waitForReconnectPause(Reconnection& reconnection, double seconds) {
    std::unique_lock lock(reconnection.mutex);
    return !reconnection.wake.wait_for(lock, std::chrono::duration<double>(seconds), [&reconnection] {
        return reconnection.stopRequested.load() || reconnection.released;
    });
}

void QRVFFmpegStreamingEngine::reconnectStep(const std::weak_ptr<QRVFFmpegStreamingEngine>& weak,
                                             uint64_t run) {
    for (;;) {
        std::shared_ptr<Reconnection> reconnection;
        double pause = 0;
        {
            auto self = weak.lock();
            if (!self || !self->isLiveRun(run)) {
                return;
            }
            if (self->_reconnection->stopRequested) {
                self->resumeStopping();
                return;
            }
            if (!self->delegate()) {
                return;
            }
            const bool listener = self->isSRTListenerMode();
            if (listener || self->isSRTRendezvousMode()) {
                self->sendMessage("Listener/Rendezvous mode auto relaunch", MessageProgress, false);
                self->relaunchWithoutOpening(listener, run);
                return;
            }
            reconnection = self->_reconnection;
            pause = self->autoReconnectInterval();
        }
        // A stop that ends the pause is taken at the top of the loop, and so is the release.
        if (!waitForReconnectPause(*reconnection, pause)) {
            continue;
        }
        auto self = weak.lock();
        if (self && self->resumeAttempt()) {
            return;
        }
    }
}

bool QRVFFmpegStreamingEngine::resumeAttempt() {
    bool setUp = false;
    // The reconnection's own set-up: a stop that comes meanwhile is taken below.
    QRVBaseStreamingEngine::setupWithCompletionHandler([&setUp](bool ok) { setUp = ok; });
    if (!setUp) {
        return false;
    }
    installSavedExtradata();
    // The set-up moved the state on. A stop that came before this point is seen here; one
    // that comes later sets the stopping state again and interrupts the step that blocks.
    if (!prepareForResume() || _reconnection->stopRequested) {
        return false;
    }
    // A set-up alone never touches the network: each attempt also reaches the server, and only
    // an attempt that does ends the loop. RTSP reaches it while its header is written.
    bool reached = protocol() == QRVStreamingProtocolRTSP ? writeHeader() : openStep();
    if (!reached) {
        if (_outputFormatContext && _outputFormatContext->pb) {
            avio_closep(&_outputFormatContext->pb);
        }
        return false;
    }
    // A stop after the server was reached is ended by its stop step.
    if (_reconnection->stopRequested) {
        return true;
    }
    announceResume();
    if (protocol() == QRVStreamingProtocolRTSP) {
        beginStreaming();
    } else {
        startStep(_liveRun);
    }
    return true;
}

void QRVFFmpegStreamingEngine::announceResume() {
    sendMessage("We were able to connect to " + safeURLString().value_or("(null)") +
                    ". Now trying to resume streaming",
                MessageProgress, false);
}

void QRVFFmpegStreamingEngine::relaunchWithoutOpening(bool listener, uint64_t run) {
    if (!listener) {
        announceResume();
    }
    // SRT listener and rendezvous wait for their peer in the open step again.
    if (!replaceOutput(url())) {
        return;
    }
    if (_reconnection->stopRequested) {
        resumeStopping();
        return;
    }
    installSavedExtradata();
    queueStart(run);
}
