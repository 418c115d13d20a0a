/*
 * Builds and tears down the FFmpeg output for a destination. setupWithURL passes the lifecycle
 * gate, then replaceOutput checks the protocol, frees any earlier output and allocates an output
 * context whose interrupt callback asks the engine whether to abort blocking I/O. It then calls
 * setupCodecs, which adds video, audio and, for SRT, a data stream, each with its codec context.
 * loadCodecs later copies each context's parameters into its stream. Both run under CodecLock, and
 * freeOutput takes the same mutex, so freeOutput must not be called while a CodecLock is alive.
 */
#include "QRVFFmpegStreamingEngine.h"

#include "FFmpegSupport.h"
#include "QRVFFmpegStreamingEngineInternal.h"
#include "QRVStreamingPreset.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

using qrv::CMTime;
using qrv::ffmpeg::extradataOf;
using qrv::ffmpeg::setExtradata;

namespace {

// FFmpeg polls this during blocking open and write calls, and a nonzero return aborts them with
// AVERROR_EXIT, which sendPacket treats as a deliberate stop. opaque is the engine pointer set in
// replaceOutput.
int streamInterruptCallback(void* opaque) {
    return static_cast<QRVFFmpegStreamingEngine*>(opaque)->shouldInterrupt() ? 1 : 0;
}

std::string textf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // vsnprintf cuts longer messages at 1023 characters.
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// One frame of `rate` as value / time scale; rates outside the engine's table get the
// nearest rational so the stream still has a valid time base.
AVRational frameRateRational(double rate) {
    CMTime r = QRVBaseStreamingEngine::CMTimeForFrameRate(rate);
    if (r.value > 0 && r.timescale > 0) {
        return AVRational{int(r.value), int(r.timescale)};
    }
    // A non-positive rate falls back to 30, and the bound keeps the fraction's numerator and
    // denominator at most 1001000.
    return av_d2q(rate > 0 ? rate : 30.0, 1001000);
}

} // namespace

// Holds the codec lock, which an append takes: the failures reported meanwhile go out once it
// is released, so that no report is delivered while a public call may be waiting for it.
class QRVFFmpegStreamingEngine::CodecLock {
public:
    // Registers itself so that failUnderCodecLock can reach it. Because the codec mutex is a plain
    // std::mutex, a second CodecLock blocks until this one is destroyed.
    explicit CodecLock(QRVFFmpegStreamingEngine& engine) : engine_(engine), lock_(engine._codecMutex) {
        engine_._codecLock = this;
    }
    // The pointer is cleared and the mutex released before the messages go out, in the order they
    // were recorded.
    ~CodecLock() {
        engine_._codecLock = nullptr;
        lock_.unlock();
        for (const auto& failure : failures_) {
            engine_.sendMessage(failure, MessageFailure, true);
        }
    }
    CodecLock(const CodecLock&) = delete;
    CodecLock& operator=(const CodecLock&) = delete;
    void fail(std::string failure) { failures_.push_back(std::move(failure)); }

private:
    QRVFFmpegStreamingEngine& engine_;
    std::unique_lock<std::mutex> lock_;
    std::vector<std::string> failures_;
};

// Requires a live CodecLock, as in setupCodecs, the stream adders and loadCodecs; without one,
// _codecLock is null.
void QRVFFmpegStreamingEngine::failUnderCodecLock(std::string failure) {
    _codecLock->fail(std::move(failure));
}

void QRVFFmpegStreamingEngine::freeOutput() {
    std::lock_guard codecLock(_codecMutex);
    if (_outputFormatContext) {
        // A format flagged AVFMT_NOFILE does its own I/O, so pb is closed here only for formats
        // that use one.
        if (_outputFormatContext->pb && !(_outputFormatContext->oformat->flags & AVFMT_NOFILE)) {
            avio_closep(&_outputFormatContext->pb);
        }
        avformat_free_context(_outputFormatContext);
        _outputFormatContext = nullptr;
    }
    // avcodec_free_context accepts a null context and nulls the pointer, so repeated calls do
    // nothing more.
    avcodec_free_context(&_videoCodecContext);
    avcodec_free_context(&_audioCodecContext);
    avcodec_free_context(&_dataCodecContext);
    _videoStream = _audioStream = _dataStream = nullptr;
    // The flags are cleared so that they describe no output until a new one is set up.
    _prepared = _headerWritten = _trailerWritten = false;
}

bool QRVFFmpegStreamingEngine::setupWithURL(const std::optional<qrv::Url>& destination) {
    if (!admit(Call::SetUp)) {
        return false;
    }
    // If a stop or finish moved the phase off SettingUp in the meantime, movePhase leaves the
    // phase as it is.
    const bool ok = replaceOutput(destination);
    movePhase({Phase::SettingUp}, ok ? Phase::SetUp : Phase::Idle);
    return ok;
}

bool QRVFFmpegStreamingEngine::replaceOutput(const std::optional<qrv::Url>& destination) {
    // protocol() is read after the base set-up has taken this destination.
    QRVBaseStreamingEngine::setupWithURL(destination);
    int32_t p = protocol();
    // These checks run before freeOutput, so a refused destination leaves any earlier output in
    // place.
    if (p == QRVStreamingProtocolNone || !destination) {
        sendMessage("Protocol is not supported", MessageFailure, true);
        return false;
    }
    // FFmpeg's FLV muxer has no H.265 mapping: such a stream would fail at the header.
    if (videoCodecID() == AV_CODEC_ID_HEVC &&
        (p == QRVStreamingProtocolRTMP || p == QRVStreamingProtocolRTMPS)) {
        sendMessage("H.265 is not supported over RTMP", MessageFailure, true);
        return false;
    }
    // A second set-up (reconnection, web destinations) replaces the first output.
    freeOutput();
    // SRT forces the mpegts muxer, while the other protocols pick their muxer by name.
    const AVOutputFormat* format =
        p == QRVStreamingProtocolSRT ? av_guess_format("mpegts", nullptr, nullptr) : nullptr;
    std::string name = ffmpegProtocolName();
    int rc = avformat_alloc_output_context2(&_outputFormatContext, format, format ? nullptr : name.c_str(),
                                            destination->absoluteString().c_str());
    if (rc < 0 || !_outputFormatContext) {
        sendMessage(textf("Could not create %s context for %s, %s", name.c_str(),
                          safeURLString().value_or("(null)").c_str(), qrv::ffmpeg::errorText(rc).c_str()),
                    MessageFailure, true);
        _outputFormatContext = nullptr;
        return false;
    }
    // The callback holds a raw engine pointer, so the context must be freed while the engine is
    // still alive.
    _outputFormatContext->interrupt_callback = AVIOInterruptCB{streamInterruptCallback, this};
    return setupCodecs();
}

bool QRVFFmpegStreamingEngine::setupCodecs() {
    // The lock is held for the whole set-up, so appends wait, and failures are reported only after
    // this method returns.
    CodecLock codecLock(*this);
    int32_t p = protocol();
    const AVCodec* video =
        videoCodecID() != AV_CODEC_ID_NONE ? avcodec_find_encoder(AVCodecID(videoCodecID())) : nullptr;
    const AVCodec* audio =
        audioCodecID() != AV_CODEC_ID_NONE ? avcodec_find_encoder(AVCodecID(audioCodecID())) : nullptr;
    if (video) {
        // Each set-up installs a new queue for its streams.
        setVideoBufferQueue(std::make_shared<qrv::BufferQueue>());
        if (!addVideoStreamWithCodec(video)) {
            return false;
        }
        createVideoCodecContextWithCodec(video);
    }
    if (audio) {
        setAudioBufferQueues({std::make_shared<qrv::BufferQueue>()});
        if (!addAudioStreamWithCodec(audio)) {
            return false;
        }
        // A failed audio context or encoder open ends set-up after the video stream has already
        // been added. The partial output stays until the next freeOutput.
        if (!createAudioCodecContextWithCodec(audio)) {
            failUnderCodecLock("Could not open audio codec");
            return false;
        }
    }
    // MPEG-TS carries the parameter sets in band, so SRT needs no video extradata; its AAC
    // still needs the decoder configuration, from which the muxer writes ADTS headers.
    _needsAVCC = _videoCodecContext != nullptr && p != QRVStreamingProtocolSRT;
    _needsMagicCookie = _audioCodecContext != nullptr;
    // Only SRT gets a data stream, so on RTMP and RTSP sendSCTE35PacketWithSCTE104VANCPacket finds
    // no data stream and sends no cue.
    if (p == QRVStreamingProtocolSRT) {
        if (!addDataStreamWithCodec(nullptr)) {
            return false;
        }
        createDataCodecContext();
    }
    // The value is in microseconds: 50000 allows the muxer 0.05 s of interleaving buffer.
    _outputFormatContext->max_interleave_delta = 50000;
    return true;
}

bool QRVFFmpegStreamingEngine::addVideoStreamWithCodec(const AVCodec*) {
    _videoStream = avformat_new_stream(_outputFormatContext, nullptr);
    if (!_videoStream) {
        failUnderCodecLock("Could not create video stream");
        return false;
    }
    // The time base is the reciprocal of the rate, so a 30/1 rate gives a time base of 1/30, one
    // tick per frame.
    AVRational rate = frameRateRational(videoFramerate());
    _videoStream->time_base = av_inv_q(rate);
    _videoStream->avg_frame_rate = rate;
    _videoStream->r_frame_rate = rate;
    return true;
}

bool QRVFFmpegStreamingEngine::addAudioStreamWithCodec(const AVCodec*) {
    _audioStream = avformat_new_stream(_outputFormatContext, nullptr);
    if (!_audioStream) {
        failUnderCodecLock("Could not create audio stream");
        return false;
    }
    // No time base is set for audio here.
    return true;
}

// MPEG-TS has no stream type for SCTE-35 in FFmpeg's muxer: the cues go out as private data
// (stream type 0x06), and receivers see a data stream rather than SCTE-35.
bool QRVFFmpegStreamingEngine::addDataStreamWithCodec(const AVCodec*) {
    _dataStream = avformat_new_stream(_outputFormatContext, nullptr);
    if (!_dataStream) {
        failUnderCodecLock("Could not create data stream");
        return false;
    }
    // The data stream uses the same time base as the video stream, so cue timestamps count the
    // same ticks as video.
    AVRational rate = frameRateRational(videoFramerate());
    _dataStream->time_base = av_inv_q(rate);
    return true;
}

// Fills in the context but never opens an encoder, and returns true whenever the allocation
// succeeds.
bool QRVFFmpegStreamingEngine::createVideoCodecContextWithCodec(const AVCodec* codec) {
    _videoCodecContext = avcodec_alloc_context3(codec);
    if (!_videoCodecContext) {
        return false;
    }
    AVRational rate = frameRateRational(videoFramerate());
    _videoCodecContext->codec_type = AVMEDIA_TYPE_VIDEO;
    _videoCodecContext->codec_id = codec->id;
    _videoCodecContext->width = int(videoWidth());
    _videoCodecContext->height = int(videoHeight());
    _videoCodecContext->bit_rate = videoBitrate();
    _videoCodecContext->time_base = av_inv_q(rate);
    _videoCodecContext->framerate = rate;
    if (codec->id == AV_CODEC_ID_H264) {
        // Profile and level come from the preset only for H.264, and an unknown name leaves the
        // allocation defaults.
        if (auto preset = streamingPreset()) {
            getH264FFmpegProfileFromVTProfile(preset->videoEncoderProfileName(), &_videoCodecContext->profile,
                                              &_videoCodecContext->level);
        }
    }
    // Formats that ask for global headers get the codec headers placed in extradata.
    if (_outputFormatContext->oformat->flags & AVFMT_GLOBALHEADER) {
        _videoCodecContext->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    return true;
}

bool QRVFFmpegStreamingEngine::createAudioCodecContextWithCodec(const AVCodec* codec) {
    auto preset = streamingPreset();
    // No preset counts as one channel.
    uint64_t channels = preset ? preset->audioChannelsNumber() : 1;
    _audioCodecContext = avcodec_alloc_context3(codec);
    // A stream with no channel cannot be described; the channel-layout rule below would
    // otherwise silently announce stereo.
    if (!_audioCodecContext || channels < 1) {
        return false;
    }
    unsigned rate = audioSamplerate();
    _audioCodecContext->codec_type = AVMEDIA_TYPE_AUDIO;
    _audioCodecContext->sample_fmt = AV_SAMPLE_FMT_FLTP;
    _audioCodecContext->codec_id = codec->id;
    _audioCodecContext->time_base = AVRational{1, int(rate)};
    _audioCodecContext->sample_rate = int(rate);
    _audioCodecContext->bit_rate = audioBitrate();
    if (codec->id == AV_CODEC_ID_AAC) {
        _audioCodecContext->profile = FF_PROFILE_AAC_LOW;
    }
    av_channel_layout_uninit(&_audioCodecContext->ch_layout);
    // One channel gets the mono default and any other count gets the 2-channel default, so a
    // 6-channel preset is announced as stereo.
    av_channel_layout_default(&_audioCodecContext->ch_layout, channels == 1 ? 1 : 2);
    if (_outputFormatContext->oformat->flags & AVFMT_GLOBALHEADER) {
        _audioCodecContext->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    // Opening the encoder is what makes unsupported audio parameters fail set-up.
    return avcodec_open2(_audioCodecContext, codec, nullptr) >= 0;
}

bool QRVFFmpegStreamingEngine::createDataCodecContext() {
    // No codec is attached: the context only describes the data stream to the muxer.
    _dataCodecContext = avcodec_alloc_context3(nullptr);
    if (!_dataCodecContext) {
        return false;
    }
    AVRational rate = frameRateRational(videoFramerate());
    _dataCodecContext->codec_type = AVMEDIA_TYPE_DATA;
    _dataCodecContext->codec_id = AV_CODEC_ID_SCTE_35;
    _dataCodecContext->time_base = av_inv_q(rate);
    _dataCodecContext->framerate = rate;
    return true;
}

namespace {

AVCodecContext* copyContext(const AVCodecContext* from) {
    // The caller owns the returned context and must free it with avcodec_free_context. Only the
    // fields listed here, plus extradata, are copied.
    AVCodecContext* to = avcodec_alloc_context3(from->codec);
    if (!to) {
        return nullptr;
    }
    to->codec_id = from->codec_id;
    to->codec_type = from->codec_type;
    to->width = from->width;
    to->height = from->height;
    to->sample_fmt = from->sample_fmt;
    to->sample_rate = from->sample_rate;
    av_channel_layout_copy(&to->ch_layout, &from->ch_layout);
    to->bit_rate = from->bit_rate;
    to->framerate = from->framerate;
    to->time_base = from->time_base;
    to->profile = from->profile;
    to->level = from->level;
    to->flags = from->flags;
    setExtradata(to, extradataOf(from));
    return to;
}

} // namespace

AVCodecContext* QRVFFmpegStreamingEngine::copyCurrentVideoCodecContext() const {
    return _videoCodecContext ? copyContext(_videoCodecContext) : nullptr;
}

AVCodecContext* QRVFFmpegStreamingEngine::copyCurrentAudioCodecContext() const {
    // The audio copy is made only when the context has a codec.
    return _audioCodecContext && _audioCodecContext->codec ? copyContext(_audioCodecContext) : nullptr;
}

bool QRVFFmpegStreamingEngine::loadCodecs() {
    CodecLock codecLock(*this);
    // ok reflects only the last stream tried. A video failure followed by an audio success returns
    // true, and the video failure is still reported after unlocking. With no streams the method
    // returns false.
    bool ok = false;
    if (_videoStream && _videoCodecContext) {
        int rc = avcodec_parameters_from_context(_videoStream->codecpar, _videoCodecContext);
        ok = rc >= 0;
        if (!ok) {
            failUnderCodecLock("Could not load video codec from video context provided, " +
                               qrv::ffmpeg::errorText(rc));
        }
    }
    if (_audioStream && _audioCodecContext) {
        int rc = avcodec_parameters_from_context(_audioStream->codecpar, _audioCodecContext);
        ok = rc >= 0;
        if (!ok) {
            failUnderCodecLock("Could not load audio codec from audio context provided, " +
                               qrv::ffmpeg::errorText(rc));
        }
    }
    if (_dataStream && _dataCodecContext) {
        int rc = avcodec_parameters_from_context(_dataStream->codecpar, _dataCodecContext);
        ok = rc >= 0;
        if (!ok) {
            failUnderCodecLock("Could not load scte codec from context provided, " +
                               qrv::ffmpeg::errorText(rc));
        }
    }
    return ok;
}
