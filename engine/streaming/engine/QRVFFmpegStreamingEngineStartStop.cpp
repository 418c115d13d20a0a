#include "QRVFFmpegStreamingEngine.h"

#include "FFmpegSupport.h"
#include "QRVFFmpegStreamingEngineInternal.h"
#include "QRVStreamingPreset.h"

#include <cerrno>
#include <cstdlib>

extern "C" {
#include <libavformat/avformat.h>
}

using qrv::ffmpeg::nowNanoseconds;

namespace {

// Bound of a single read or write on RTMP and RTMPS, so a peer that stops answering
// ends in a time-out instead of a hang.
constexpr const char* kRtmpReadWriteTimeoutMicroseconds = "10000000";

} // namespace

void QRVFFmpegStreamingEngine::prepare() {
    // A host's own prepare readies the output of a set-up; it belongs to no run, so the open
    // step it queues does nothing.
    if (admit(Call::Prepare)) {
        prepareRun(0);
    }
}

bool QRVFFmpegStreamingEngine::prepareRun(uint64_t run) {
    if (!prepareForResume()) {
        return false;
    }
    switch (protocol()) {
    case QRVStreamingProtocolRTMP:
    case QRVStreamingProtocolRTMPS:
    case QRVStreamingProtocolSRT:
        streamingQueue().async([weak = weakSelf(), run] {
            if (auto self = weak.lock(); self && self->isLiveRun(run)) {
                self->openStep();
            }
        });
        break;
    case QRVStreamingProtocolRTSP:
        break;
    default:
        setServerConnectionState(ServerFailed);
    }
    return true;
}

bool QRVFFmpegStreamingEngine::prepareForResume() {
    _prepared = false;
    if (!_outputFormatContext || !loadCodecs()) {
        endRunThatNeverStreamed();
        sendMessage("Could not load codecs", MessageFailure, true);
        return false;
    }
    // A stop that came meanwhile keeps its state, which interrupts the open to come.
    for (int32_t now = state(); now != StateStopping && now != StateStopped; now = state()) {
        if (changeState(now, StateReady)) {
            break;
        }
    }
    _prepared = true;
    if (!isSRTListenerMode() && !isSRTRendezvousMode()) {
        sendMessage("Connecting to " + safeURLString().value_or("(null)") + " ...", MessageProgress, false);
    }
    if (protocol() == QRVStreamingProtocolRTSP) {
        // RTSP connects while the header is written; its transport is a header option.
        std::string transport;
        if (auto preset = streamingPreset()) {
            transport = preset->transportProtocol();
        }
        std::transform(transport.begin(), transport.end(), transport.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        av_dict_set(&_headerOptions, "rtsp_transport", transport.c_str(), 0);
    }
    return true;
}

AVDictionary* QRVFFmpegStreamingEngine::openOptions() const {
    AVDictionary* options = nullptr;
    int32_t p = protocol();
    if (p == QRVStreamingProtocolRTMP || p == QRVStreamingProtocolRTMPS) {
        // Bounds each read and write. (The RTMP "timeout" option would make a listener.)
        av_dict_set(&options, "rw_timeout", kRtmpReadWriteTimeoutMicroseconds, 0);
    }
    if (p == QRVStreamingProtocolRTMPS) {
        // Verify the server's certificate; a private authority comes from the environment.
        av_dict_set(&options, "tls_verify", "1", 0);
        if (const char* ca = std::getenv("QRV_CA_FILE"); ca && *ca) {
            av_dict_set(&options, "ca_file", ca, 0);
        }
    }
    int64_t deadline = _deadline.load();
    if (deadline != 0 && p == QRVStreamingProtocolSRT && isSRTListenerMode()) {
        int64_t left = std::max<int64_t>((deadline - nowNanoseconds()) / 1000, 1000);
        av_dict_set_int(&options, "listen_timeout", left, 0);
    }
    return options;
}

bool QRVFFmpegStreamingEngine::openStep() {
    if (!_outputFormatContext || !_prepared) {
        return false;
    }
    AVDictionary* options = openOptions();
    int rc = avio_open2(&_outputFormatContext->pb, _outputFormatContext->url, AVIO_FLAG_WRITE,
                        &_outputFormatContext->interrupt_callback, &options);
    av_dict_free(&options);
    if (rc >= 0) {
        setServerConnectionState(ServerConnected);
        sendMessage(protocolText() + ": Connection established, now streaming ...", MessageProgress, false);
        return true;
    }
    // A stop interrupted the open: its stop step, queued behind, ends the stream.
    if (isStopping()) {
        return false;
    }
    int32_t answer = qrv::ffmpeg::connectionStateForOpenError(rc, _deadlineFired);
    setServerConnectionState(answer);
    // The failed open's state, before its report: a run set up and started from inside the
    // report is the next one, whose state nothing here overwrites. A stop that came meanwhile
    // keeps its state.
    changeState(StateReady, StateIdle);
    endRunThatNeverStreamed();
    if (answer == ServerTimedOut) {
        sendMessage(protocolText() + ": Could not reach server", MessageFailure, true);
    } else if (rc == AVERROR(ECONNREFUSED)) {
        sendMessage(protocolText() + ": Could not open connection to " + safeURLString().value_or("(null)"),
                    MessageFailure, true);
    } else if (rc == AVERROR(EPERM)) {
        sendMessage(protocolText() + ": Stream is already publishing", MessageFailure, true);
    } else {
        sendMessage(protocolText() + ": Could not connect. Check your settings in Sendaro (" +
                        qrv::ffmpeg::errorText(rc) + ")",
                    MessageFailure, true);
    }
    return false;
}

bool QRVFFmpegStreamingEngine::isStopping() {
    return (state() >= StateStopping && !_deadlineFired) || isReleased();
}

bool QRVFFmpegStreamingEngine::isReleased() {
    // The connection test's engine has no host: its own steps hold it until it answers, and its
    // deadline ends what blocks.
    return _deadline.load() == 0 && streamingQueue().isCurrent() && weak_from_this().use_count() <= 1;
}

void QRVFFmpegStreamingEngine::queueStart(uint64_t run) {
    if (!prepareRun(run)) {
        return;
    }
    if (!url()) {
        stop();
        return;
    }
    streamingQueue().async([weak = weakSelf(), run] {
        if (auto self = weak.lock()) {
            self->startStep(run);
        }
    });
}

void QRVFFmpegStreamingEngine::startStep(uint64_t run) {
    // A run that ended before this step came (a stop while it connected) starts nothing, and
    // leaves the output to the set-up that may follow.
    if (!isLiveRun(run)) {
        return;
    }
    int32_t s = state();
    if (s == StateSettingUp) {
        sendMessage("Engine is setting up", MessageFailure, true);
    } else if (s == StateStreaming) {
        sendMessage("Engine is already streaming", MessageFailure, true);
    }
    // Only an output that was prepared and, apart from RTSP, opened gets a header.
    if (s != StateReady || !_prepared || !_outputFormatContext ||
        (protocol() != QRVStreamingProtocolRTSP && !_outputFormatContext->pb)) {
        return;
    }
    if (writeHeader()) {
        beginStreaming();
    }
}

bool QRVFFmpegStreamingEngine::writeHeader() {
    int32_t p = protocol();
    AVDictionary* options = nullptr;
    av_dict_copy(&options, _headerOptions, 0);
    if (int64_t deadline = _deadline.load(); p == QRVStreamingProtocolRTSP && deadline != 0) {
        // A backstop behind the deadline, which is the one that answers (an RTSP time-out
        // looks like invalid data).
        int64_t left = std::max<int64_t>((deadline - nowNanoseconds()) / 1000, 0) + 1000000;
        av_dict_set_int(&options, "timeout", left, 0);
    }
    int rc = avformat_write_header(_outputFormatContext, &options);
    av_dict_free(&options);
    if (rc >= 0) {
        _headerWritten = true;
        return true;
    }
    // A stop interrupted the write: its stop step, queued behind, ends the stream.
    if (isStopping()) {
        return false;
    }
    // RTSP connects here, so its refusals and time-outs mean what they mean at an open.
    bool rtspConnectFailure =
        p == QRVStreamingProtocolRTSP &&
        (_deadlineFired || rc == AVERROR(ECONNREFUSED) || rc == AVERROR(EPERM) || rc == AVERROR(ETIMEDOUT));
    setServerConnectionState(rtspConnectFailure ? qrv::ffmpeg::connectionStateForOpenError(rc, _deadlineFired)
                                                : int32_t(ServerHeaderFailed));
    // As after a failed open: the state before the report.
    changeState(StateReady, StateIdle);
    endRunThatNeverStreamed();
    sendMessage("Failed to open connection:  " + qrv::ffmpeg::errorText(rc), MessageFailure, true);
    return false;
}

void QRVFFmpegStreamingEngine::beginStreaming() {
    if (auto d = delegate()) {
        d->didStartStreamingEngine(this);
        d->streamAvailableAtURL(browserURLString());
    }
    if (protocol() == QRVStreamingProtocolRTSP) {
        setServerConnectionState(ServerConnected);
    }
    // A stop that came while the header was written wins: its stop step writes the trailer.
    if (movePhase({Phase::Connecting, Phase::Reconnecting}, Phase::Streaming) &&
        changeState(StateReady, StateStreaming)) {
        startStreamThread();
    }
}

void QRVFFmpegStreamingEngine::stopStep(uint64_t run) {
    // A run that has ended (an earlier report answered its stop) owes nothing more, and a run
    // set up and started since then is not this step's.
    if (!isLiveRun(run)) {
        return;
    }
    // Without an output (a reconnection closed it) there is nothing to close, but the stop
    // still ends.
    if (_outputFormatContext && _headerWritten && !_trailerWritten) {
        int rc = av_write_trailer(_outputFormatContext);
        _trailerWritten = true;
        if (rc < 0) {
            sendMessage("Failed to close the stream " + qrv::ffmpeg::errorText(rc), MessageWarning, false);
        }
    }
    if (_outputFormatContext && _headerWritten) {
        avformat_flush(_outputFormatContext);
    }
    // This report answers every stop asked for until now, even one that came while the
    // reconnection ended its broken stream: the run ends before the report goes out, so a
    // set-up from inside the report (or from any thread after this) gives the next run, whose
    // state nothing here overwrites.
    setState(StateStopped);
    endRunAfterStop();
    if (auto d = delegate()) {
        d->didStopStreamingEngine(this);
    }
}

void QRVFFmpegStreamingEngine::close() {
    // Under the life cycle's lock, as finish's close between runs: no set-up comes between.
    admit(Call::Close, [this](Phase) { freeOutput(); });
}
