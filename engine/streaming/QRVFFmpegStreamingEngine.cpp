/*
 * Sends encoded video, AAC audio and, over SRT, SCTE-35 cues through FFmpeg's muxers: FLV for RTMP
 * and RTMPS, RTSP, and MPEG-TS for SRT. Set-up builds the output context, streams and codec
 * contexts, and the first video and audio buffers supply the codec extradata. start() queues an
 * open step, which RTSP skips because it connects while the header is written, and then a header
 * step on the streaming queue; after that, sendPacket writes interleaved packets until stop()
 * queues the trailer. A failed write with auto-reconnect enabled saves the extradata, closes the
 * output and loops set-up and open until an open succeeds, a stop arrives or the delegate is gone.
 * _codecMutex guards the contexts, while _deadline and _deadlineFired are shared with FFmpeg's
 * interrupt callback so a connection test can end blocking I/O and tell a time-out from a stop.
 */
#include "QRVFFmpegStreamingEngine.h"

#include "FFmpegSupport.h"
#include "QRVCMSampleBuffer.h"
#include "QRVClosedCaptionsUtilities.h"
#include "QRVH264Utilities.h"
#include "QRVRecorderEngineCMSampleBufferUtilities.h"
#include "QRVStreamingPreset.h"
#include "QRVStreamingSRTUtilities.h"
#include "SystemLog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

using qrv::CMTime;
using qrv::SampleBuffer;

namespace {

// How long a connection test may take before it answers "server not reachable".
constexpr std::chrono::seconds kConnectionTestDeadline(15);
// How long the connection test lets a server act on the header before it looks whether
// the server closed the connection.
constexpr std::chrono::milliseconds kRefusalGrace(100);

// The results the connection test takes as the server having closed its side: a broken pipe, a
// reset or end of file met while writing the trailer or closing.
bool isClosedByPeer(int rc) {
    return rc == AVERROR(EPIPE) || rc == AVERROR(ECONNRESET) || rc == AVERROR_EOF;
}

// Bound of a single read or write on RTMP and RTMPS, so a peer that stops answering
// ends in a time-out instead of a hang.
constexpr const char* kRtmpReadWriteTimeoutMicroseconds = "10000000";

// Installed as the output's interrupt callback with the engine as opaque. FFmpeg polls it during
// blocking I/O, and a return of 1 makes the pending call give up with AVERROR_EXIT. The raw
// pointer stays valid because the destructor frees the output first.
int streamInterruptCallback(void* opaque) {
    return static_cast<QRVFFmpegStreamingEngine*>(opaque)->shouldInterrupt() ? 1 : 0;
}

// Formats into a fixed 1024-byte buffer, so longer messages are cut to 1023 characters.
std::string textf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// Monotonic time on the same clock as _deadline, so a change of the wall clock neither fires nor
// delays a deadline.
int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Puts bytes into a codec context's extradata, in FFmpeg's allocation with its padding.
void setExtradata(AVCodecContext* context, const qrv::Bytes& bytes) {
    // Freeing first means a repeated call replaces the old bytes; empty input or a failed
    // allocation leaves no extradata and a size of 0. av_mallocz zeroes the padding that FFmpeg's
    // readers may read past the end.
    av_freep(&context->extradata);
    context->extradata_size = 0;
    if (bytes.empty()) {
        return;
    }
    context->extradata = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context->extradata) {
        return;
    }
    std::memcpy(context->extradata, bytes.data(), bytes.size());
    context->extradata_size = int(bytes.size());
}

// Returns a copy, so the bytes survive freeOutput; a null context or null extradata gives empty
// bytes.
qrv::Bytes extradataOf(const AVCodecContext* context) {
    if (!context || !context->extradata) {
        return {};
    }
    return qrv::Bytes(context->extradata, context->extradata + context->extradata_size);
}

// One frame of `rate` as value / time scale; rates outside the engine's table get the
// nearest rational so the stream still has a valid time base.
AVRational frameRateRational(double rate) {
    // The fallback uses av_d2q with 1001000 as the largest numerator or denominator; a rate of 0
    // or below becomes 30, and 25.0 gives 25/1. Callers invert the result to get one tick per
    // frame.
    CMTime r = QRVBaseStreamingEngine::CMTimeForFrameRate(rate);
    if (r.value > 0 && r.timescale > 0) {
        return AVRational{int(r.value), int(r.timescale)};
    }
    return av_d2q(rate > 0 ? rate : 30.0, 1001000);
}

} // namespace

// FFmpeg's global initialisation runs before anything else touches the library; both constructors
// do it.
QRVFFmpegStreamingEngine::QRVFFmpegStreamingEngine() {
    qrv::ffmpeg::initialiseOnce();
}

QRVFFmpegStreamingEngine::QRVFFmpegStreamingEngine(std::shared_ptr<QRVStreamingPreset> preset)
    : QRVBaseStreamingEngine(std::move(preset)) {
    qrv::ffmpeg::initialiseOnce();
}

// _headerOptions is kept across set-ups and reconnections, so it is freed only here, after the
// output.
QRVFFmpegStreamingEngine::~QRVFFmpegStreamingEngine() {
    freeOutput();
    av_dict_free(&_headerOptions);
}

// Returns a shared_ptr because every queued step captures shared_from_this().
std::shared_ptr<QRVFFmpegStreamingEngine>
QRVFFmpegStreamingEngine::initWithStreamingPreset(std::shared_ptr<QRVStreamingPreset> preset) {
    return std::make_shared<QRVFFmpegStreamingEngine>(std::move(preset));
}

// Polled from FFmpeg's blocking calls through streamInterruptCallback. A deadline of 0 means none.
// Once the deadline passes, _deadlineFired records that the abort came from the time-out and not
// from a stop, and openStep and startStep read that flag to choose their answer.
bool QRVFFmpegStreamingEngine::shouldInterrupt() {
    int32_t s = state();
    if (s == StateStopping || s == StateStopped) {
        return true;
    }
    int64_t deadline = _deadline.load();
    if (deadline != 0 && nowNanoseconds() >= deadline) {
        _deadlineFired = true;
        return true;
    }
    return false;
}

// MARK: URL and settings

std::optional<qrv::Url> QRVFFmpegStreamingEngine::url() const {
    // Adds the preset's stream key to the base URL through urlWithStreamKey, except for SRT, which
    // gets no key. A failure there yields nullopt, and without a preset the base URL is returned
    // unchanged.
    std::optional<qrv::Url> base = QRVBaseStreamingEngine::url();
    auto preset = streamingPreset();
    if (!base || !preset) {
        return base;
    }
    int32_t p = QRVStreamingPreset::protocolFromURL(*base);
    std::optional<std::string> key = p == QRVStreamingProtocolSRT ? std::nullopt : preset->streamKey();
    std::optional<std::string> text = qrv::ffmpeg::urlWithStreamKey(base->absoluteString(), key, p);
    if (!text) {
        return std::nullopt;
    }
    return qrv::Url::parse(*text);
}

// Width, height and frame rate read 0 until a video codec context exists.
qrv::plist::Dict QRVFFmpegStreamingEngine::muxerSettings() const {
    auto preset = streamingPreset();
    if (!preset) {
        return {};
    }
    qrv::plist::Dict d;
    d.set("width", uint64_t(_videoCodecContext ? _videoCodecContext->width : 0));
    d.set("height", uint64_t(_videoCodecContext ? _videoCodecContext->height : 0));
    d.set("profile", preset->videoEncoderProfileName());
    d.set("framerate", _videoCodecContext ? av_q2d(_videoCodecContext->framerate) : 0.0);
    d.set("bitrate", uint64_t(videoBitrate()));
    return d;
}

// Splits the query on '&' and percent-decodes both halves of each pair. An item without '=' is
// skipped, and a repeated key keeps its last value: "a=1&b&a=2" gives {a: "2"}.
std::map<std::string, std::string> QRVFFmpegStreamingEngine::queryParameters() const {
    std::map<std::string, std::string> out;
    std::optional<qrv::Url> u = url();
    if (!u || !u->query()) {
        return out;
    }
    std::string_view q = *u->query();
    while (!q.empty()) {
        size_t amp = q.find('&');
        std::string_view item = q.substr(0, amp);
        size_t eq = item.find('=');
        if (eq != std::string_view::npos) {
            out[qrv::percentDecode(item.substr(0, eq))] = qrv::percentDecode(item.substr(eq + 1));
        }
        if (amp == std::string_view::npos) {
            break;
        }
        q.remove_prefix(amp + 1);
    }
    return out;
}

// Each of the three SRT mode checks rebuilds url(), so each call pays for the stream-key rewrite
// and the parse.
bool QRVFFmpegStreamingEngine::isSRTListenerMode() const {
    std::optional<qrv::Url> u = url();
    return protocol() == QRVStreamingProtocolSRT && u &&
           QRVStreamingSRTUtilities::isSRTInListenerModeWithURL(*u);
}

bool QRVFFmpegStreamingEngine::isSRTCallerMode() const {
    std::optional<qrv::Url> u = url();
    return protocol() == QRVStreamingProtocolSRT && u &&
           QRVStreamingSRTUtilities::isSRTInCallerModeWithURL(*u);
}

bool QRVFFmpegStreamingEngine::isSRTRendezvousMode() const {
    std::optional<qrv::Url> u = url();
    return protocol() == QRVStreamingProtocolSRT && u &&
           QRVStreamingSRTUtilities::isSRTInRendezVousModeWithURL(*u);
}

// For SRT, setupWithURL passes the mpegts format object directly, so this name only appears in its
// error message.
std::string QRVFFmpegStreamingEngine::ffmpegProtocolName() const {
    switch (protocol()) {
    case QRVStreamingProtocolRTMP:
    case QRVStreamingProtocolRTMPS:
        return "flv";
    case QRVStreamingProtocolRTSP:
        return "rtsp";
    case QRVStreamingProtocolSRT:
        return "srt";
    default:
        return "";
    }
}

std::string QRVFFmpegStreamingEngine::protocolText() const {
    return QRVStreamingPreset::protocolStringFromStreamingProtocol(protocol());
}

// Preset code 0 is H.264 and 1 is HEVC; any other code, or no preset, means no video stream is
// created.
int QRVFFmpegStreamingEngine::videoCodecID() const {
    auto preset = streamingPreset();
    switch (preset ? preset->videoCodec() : -1) {
    case 0:
        return AV_CODEC_ID_H264;
    case 1:
        return AV_CODEC_ID_HEVC;
    default:
        return AV_CODEC_ID_NONE;
    }
}

// Only preset code 0 maps to AAC; otherwise the output has no audio stream.
int QRVFFmpegStreamingEngine::audioCodecID() const {
    auto preset = streamingPreset();
    return preset && preset->audioCodec() == 0 ? AV_CODEC_ID_AAC : AV_CODEC_ID_NONE;
}

// MARK: Set-up

void QRVFFmpegStreamingEngine::freeOutput() {
    // Formats flagged AVFMT_NOFILE manage their own connection, so pb is closed only for the
    // others. The streams are owned by the format context and go with it, hence the plain nulling.
    // The flags are reset so the next set-up starts from scratch.
    std::lock_guard codecLock(_codecMutex);
    if (_outputFormatContext) {
        if (_outputFormatContext->pb && !(_outputFormatContext->oformat->flags & AVFMT_NOFILE)) {
            avio_closep(&_outputFormatContext->pb);
        }
        avformat_free_context(_outputFormatContext);
        _outputFormatContext = nullptr;
    }
    avcodec_free_context(&_videoCodecContext);
    avcodec_free_context(&_audioCodecContext);
    avcodec_free_context(&_dataCodecContext);
    _videoStream = _audioStream = _dataStream = nullptr;
    _prepared = _headerWritten = _trailerWritten = false;
}

// Calls the base set-up first, then refuses an unknown protocol, a missing URL, or HEVC over RTMP
// before anything is allocated.
bool QRVFFmpegStreamingEngine::setupWithURL(const std::optional<qrv::Url>& destination) {
    QRVBaseStreamingEngine::setupWithURL(destination);
    int32_t p = protocol();
    if (p == QRVStreamingProtocolNone || !destination) {
        sendMessage("Protocol is not supported", 0, true);
        return false;
    }
    // FFmpeg's FLV muxer has no H.265 mapping: such a stream would fail at the header.
    if (videoCodecID() == AV_CODEC_ID_HEVC &&
        (p == QRVStreamingProtocolRTMP || p == QRVStreamingProtocolRTMPS)) {
        sendMessage("H.265 is not supported over RTMP", 0, true);
        return false;
    }
    // A second set-up (reconnection, web destinations) replaces the first output.
    freeOutput();
    // SRT always muxes MPEG-TS, whatever the URL says; the other protocols are looked up by the
    // name from ffmpegProtocolName.
    const AVOutputFormat* format =
        p == QRVStreamingProtocolSRT ? av_guess_format("mpegts", nullptr, nullptr) : nullptr;
    std::string name = ffmpegProtocolName();
    int rc = avformat_alloc_output_context2(&_outputFormatContext, format, format ? nullptr : name.c_str(),
                                            destination->absoluteString().c_str());
    if (rc < 0 || !_outputFormatContext) {
        sendMessage(textf("Could not create %s context for %s, %s", name.c_str(),
                          safeURLString().value_or("(null)").c_str(), qrv::ffmpeg::errorText(rc).c_str()),
                    0, true);
        _outputFormatContext = nullptr;
        return false;
    }
    // The callback is in place before avio_open2 or the header write can block, so a stop or the
    // deadline can cut either short.
    _outputFormatContext->interrupt_callback = AVIOInterruptCB{streamInterruptCallback, this};
    return setupCodecs();
}

// Streams are added video, audio, then data, so their indexes follow that order when present. Only
// the audio context is opened, and a failed open fails the set-up.
bool QRVFFmpegStreamingEngine::setupCodecs() {
    std::lock_guard codecLock(_codecMutex);
    int32_t p = protocol();
    const AVCodec* video =
        videoCodecID() != AV_CODEC_ID_NONE ? avcodec_find_encoder(AVCodecID(videoCodecID())) : nullptr;
    const AVCodec* audio =
        audioCodecID() != AV_CODEC_ID_NONE ? avcodec_find_encoder(AVCodecID(audioCodecID())) : nullptr;
    if (video) {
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
        if (!createAudioCodecContextWithCodec(audio)) {
            sendMessage("Could not open audio codec", 0, true);
            return false;
        }
    }
    // MPEG-TS carries the parameter sets in band, so SRT needs no video extradata; its AAC
    // still needs the decoder configuration, from which the muxer writes ADTS headers.
    _needsAVCC = _videoCodecContext != nullptr && p != QRVStreamingProtocolSRT;
    _needsMagicCookie = _audioCodecContext != nullptr;
    if (p == QRVStreamingProtocolSRT) {
        if (!addDataStreamWithCodec(nullptr)) {
            return false;
        }
        createDataCodecContext();
    }
    // The value is in microseconds: the interleaver holds packets for at most 50 ms while waiting
    // for the other streams.
    _outputFormatContext->max_interleave_delta = 50000;
    return true;
}

// avformat_write_header may replace this time base with one the muxer prefers. The send methods
// read time_base at send time, so packets follow whichever time base is in place. At 30 fps this
// sets 1/30.
bool QRVFFmpegStreamingEngine::addVideoStreamWithCodec(const AVCodec*) {
    _videoStream = avformat_new_stream(_outputFormatContext, nullptr);
    if (!_videoStream) {
        sendMessage("Could not create video stream", 0, true);
        return false;
    }
    AVRational rate = frameRateRational(videoFramerate());
    _videoStream->time_base = av_inv_q(rate);
    _videoStream->avg_frame_rate = rate;
    _videoStream->r_frame_rate = rate;
    return true;
}

bool QRVFFmpegStreamingEngine::addAudioStreamWithCodec(const AVCodec*) {
    _audioStream = avformat_new_stream(_outputFormatContext, nullptr);
    if (!_audioStream) {
        sendMessage("Could not create audio stream", 0, true);
        return false;
    }
    return true;
}

// MPEG-TS has no stream type for SCTE-35 in FFmpeg's muxer: the cues go out as private data
// (stream type 0x06), and receivers see a data stream rather than SCTE-35.
bool QRVFFmpegStreamingEngine::addDataStreamWithCodec(const AVCodec*) {
    _dataStream = avformat_new_stream(_outputFormatContext, nullptr);
    if (!_dataStream) {
        sendMessage("Could not create data stream", 0, true);
        return false;
    }
    // The data stream shares the video time base, so cue timestamps tick once per frame, like
    // video.
    AVRational rate = frameRateRational(videoFramerate());
    _dataStream->time_base = av_inv_q(rate);
    return true;
}

// Profile and level are set only for H.264, from the preset's encoder profile name. GLOBAL_HEADER
// is set when the container wants the parameter sets out of band.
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
        if (auto preset = streamingPreset()) {
            getH264FFmpegProfileFromVTProfile(preset->videoEncoderProfileName(), &_videoCodecContext->profile,
                                              &_videoCodecContext->level);
        }
    }
    if (_outputFormatContext->oformat->flags & AVFMT_GLOBALHEADER) {
        _videoCodecContext->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    return true;
}

// Channel counts map to a default layout of 1 channel for mono and 2 for anything above, so a
// 6-channel preset is announced as stereo. The time base is one sample, 1/48000 at 48 kHz.
bool QRVFFmpegStreamingEngine::createAudioCodecContextWithCodec(const AVCodec* codec) {
    auto preset = streamingPreset();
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
    av_channel_layout_default(&_audioCodecContext->ch_layout, channels == 1 ? 1 : 2);
    if (_outputFormatContext->oformat->flags & AVFMT_GLOBALHEADER) {
        _audioCodecContext->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    return avcodec_open2(_audioCodecContext, codec, nullptr) >= 0;
}

// A codec-less context that only carries the SCTE-35 type and the video time base into the data
// stream's parameters.
bool QRVFFmpegStreamingEngine::createDataCodecContext() {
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

// Copies only the listed fields and the extradata into a fresh, unopened context. The caller owns
// the result and frees it with avcodec_free_context; a failed extradata allocation leaves the copy
// with none.
AVCodecContext* copyContext(const AVCodecContext* from) {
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
    return _audioCodecContext && _audioCodecContext->codec ? copyContext(_audioCodecContext) : nullptr;
}

// Copies each present context into its stream's codecpar, extradata included. It must therefore
// run after the extradata is in place and before the header is written.
bool QRVFFmpegStreamingEngine::loadCodecs() {
    std::lock_guard codecLock(_codecMutex);
    bool ok = false;
    if (_videoStream && _videoCodecContext) {
        int rc = avcodec_parameters_from_context(_videoStream->codecpar, _videoCodecContext);
        ok = rc >= 0;
        if (!ok) {
            sendMessage("Could not load video codec from video context provided, " +
                            qrv::ffmpeg::errorText(rc),
                        0, true);
        }
    }
    if (_audioStream && _audioCodecContext) {
        int rc = avcodec_parameters_from_context(_audioStream->codecpar, _audioCodecContext);
        ok = rc >= 0;
        if (!ok) {
            sendMessage("Could not load audio codec from audio context provided, " +
                            qrv::ffmpeg::errorText(rc),
                        0, true);
        }
    }
    if (_dataStream && _dataCodecContext) {
        int rc = avcodec_parameters_from_context(_dataStream->codecpar, _dataCodecContext);
        ok = rc >= 0;
        if (!ok) {
            sendMessage("Could not load scte codec from context provided, " + qrv::ffmpeg::errorText(rc), 0,
                        true);
        }
    }
    return ok;
}

// MARK: Extradata

void QRVFFmpegStreamingEngine::setAVCCFromVideoSampleBuffer(
    const std::shared_ptr<qrv::SampleBuffer>& buffer) {
    std::lock_guard codecLock(_codecMutex);
    if (!_needsAVCC || !_videoCodecContext || !buffer || !buffer->formatDescription()) {
        return;
    }
    std::optional<qrv::Bytes> sets =
        QRVH264Utilities::elementaryStreamDataFromFormatDescription(buffer->formatDescription());
    if (!sets) {
        return;
    }
    setExtradata(_videoCodecContext, *sets);
    _needsAVCC = false;
}

// Converts the format description's magic cookie into FFmpeg extradata once per set-up. It clears
// _needsMagicCookie even when the conversion yields no bytes.
void QRVFFmpegStreamingEngine::setMagicCookieFromAudioSampleBuffer(
    const std::shared_ptr<qrv::SampleBuffer>& buffer) {
    std::lock_guard codecLock(_codecMutex);
    if (!_needsMagicCookie || !_audioCodecContext || !buffer || !buffer->formatDescription()) {
        return;
    }
    const qrv::Bytes& cookie = buffer->formatDescription()->magicCookie();
    setExtradata(_audioCodecContext, qrv::ffmpeg::extradataFromMagicCookie(cookie.data(), cookie.size()));
    _needsMagicCookie = false;
}

// Extradata is captured only before streaming, since once the header is out it is no longer read
// into the stream; the base engine then handles the buffer.
void QRVFFmpegStreamingEngine::appendVideoSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buffer) {
    if (state() != StateStreaming && _needsAVCC) {
        setAVCCFromVideoSampleBuffer(buffer);
    }
    QRVBaseStreamingEngine::appendVideoSampleBuffer(buffer);
}

void QRVFFmpegStreamingEngine::appendAudioSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buffer,
                                                       size_t index) {
    if (state() != StateStreaming && _needsMagicCookie) {
        setMagicCookieFromAudioSampleBuffer(buffer);
    }
    QRVBaseStreamingEngine::appendAudioSampleBuffer(buffer, index);
}

// MARK: Open, start, stop

void QRVFFmpegStreamingEngine::prepare() {
    // RTMP, RTMPS and SRT open their connection in openStep on the streaming queue, queued ahead
    // of the header step that start() queues. RTSP skips that step and connects in
    // avformat_write_header. Any other protocol is reported as ServerFailed.
    if (!prepareForResume()) {
        return;
    }
    switch (protocol()) {
    case QRVStreamingProtocolRTMP:
    case QRVStreamingProtocolRTMPS:
    case QRVStreamingProtocolSRT:
        streamingQueue().async([self = std::static_pointer_cast<QRVFFmpegStreamingEngine>(
                                    shared_from_this())] { self->openStep(); });
        break;
    case QRVStreamingProtocolRTSP:
        break;
    default:
        setServerConnectionState(ServerFailed);
    }
}

// _prepared stays false on failure, so openStep and startStep refuse to act. The RTSP transport is
// lowercased for FFmpeg's option ("TCP" becomes "tcp"), and av_dict_set replaces any value left
// from an earlier set-up.
bool QRVFFmpegStreamingEngine::prepareForResume() {
    _prepared = false;
    if (!_outputFormatContext || !loadCodecs()) {
        sendMessage("Could not load codecs", 0, true);
        return false;
    }
    setState(StateReady);
    _prepared = true;
    // Listener and rendezvous modes wait for a peer instead of dialling out, so they get no
    // connecting message.
    if (!isSRTListenerMode() && !isSRTRendezvousMode()) {
        sendMessage("Connecting to " + safeURLString().value_or("(null)") + " ...", 2, false);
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

// Builds a fresh dictionary that the caller must free. Times are in microseconds: rw_timeout is 10
// s, and an SRT listener under a deadline gets listen_timeout equal to the time left, at least
// 1000 (1 ms); with 15 s left that is 15000000.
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

// Opens the URL stored in the context under the interrupt callback, so a stop or the deadline can
// end a connect that hangs. avio_open2 leaves only unrecognised options in the dictionary, which
// is freed either way.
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
        sendMessage(protocolText() + ": Connection established, now streaming ...", 2, false);
        return true;
    }
    // When the failure was not caused by the deadline and the state is above 5, no error is
    // reported and the engine ends stopped.
    if (state() > 5 && !_deadlineFired) {
        setState(StateStopped);
        return false;
    }
    // connectionStateForOpenError turns the error and the time-out flag into the answer. The
    // message is chosen by that answer first and by the raw error second, and the engine then
    // returns to idle.
    int32_t answer = qrv::ffmpeg::connectionStateForOpenError(rc, _deadlineFired);
    setServerConnectionState(answer);
    if (answer == ServerTimedOut) {
        sendMessage(protocolText() + ": Could not reach server", 0, true);
    } else if (rc == AVERROR(ECONNREFUSED)) {
        sendMessage(protocolText() + ": Could not open connection to " + safeURLString().value_or("(null)"),
                    0, true);
    } else if (rc == AVERROR(EPERM)) {
        sendMessage(protocolText() + ": Stream is already publishing", 0, true);
    } else {
        sendMessage(protocolText() + ": Could not connect. Check your settings in Sendaro (" +
                        qrv::ffmpeg::errorText(rc) + ")",
                    0, true);
    }
    setState(StateIdle);
    return false;
}

// Clears a stop request left from an earlier run, since the reconnect loop and its pause read
// _stopRequested. prepare() queues the open step before startStep is queued here.
void QRVFFmpegStreamingEngine::start() {
    _stopRequested = false;
    prepare();
    if (!url()) {
        stop();
        return;
    }
    streamingQueue().async([self = std::static_pointer_cast<QRVFFmpegStreamingEngine>(shared_from_this())] {
        self->startStep();
    });
}

// Runs on the streaming queue after openStep. The setting-up and already-streaming states get a
// message, and the guard below then returns as well, because only the ready state gets a header.
void QRVFFmpegStreamingEngine::startStep() {
    int32_t s = state();
    if (s == StateSettingUp) {
        sendMessage("Engine is setting up", 0, true);
    } else if (s == StateStreaming) {
        sendMessage("Engine is already streaming", 0, true);
    }
    int32_t p = protocol();
    // Only an output that was prepared and, apart from RTSP, opened gets a header.
    if (s != StateReady || !_prepared || !_outputFormatContext ||
        (p != QRVStreamingProtocolRTSP && !_outputFormatContext->pb)) {
        return;
    }
    AVDictionary* options = nullptr;
    av_dict_copy(&options, _headerOptions, 0);
    if (int64_t deadline = _deadline.load(); p == QRVStreamingProtocolRTSP && deadline != 0) {
        // A backstop behind the deadline, which is the one that answers (an RTSP time-out
        // looks like invalid data).
        int64_t left = std::max<int64_t>((deadline - nowNanoseconds()) / 1000, 0) + 1000000;
        // The value is in microseconds: with 4 s left before the deadline it is 5000000, and a
        // deadline already past gives just the 1 s margin.
        av_dict_set_int(&options, "timeout", left, 0);
    }
    // avformat_write_header consumes the options it uses and may change the stream time bases;
    // whatever options remain are freed next.
    int rc = avformat_write_header(_outputFormatContext, &options);
    av_dict_free(&options);
    if (rc >= 0) {
        // _headerWritten gates the trailer in stopStep. The delegate hears of the start before the
        // state turns to streaming and the stream thread begins.
        _headerWritten = true;
        if (auto d = delegate()) {
            d->didStartStreamingEngine(this);
            d->streamAvailableAtURL(browserURLString());
        }
        if (p == QRVStreamingProtocolRTSP) {
            setServerConnectionState(ServerConnected);
        }
        setState(StateStreaming);
        startStreamThread();
        return;
    }
    // As in openStep, a failure not caused by the deadline while the state is above 5 ends quietly
    // as stopped.
    if (state() > 5 && !_deadlineFired) {
        setState(StateStopped);
        return;
    }
    sendMessage("Failed to open connection:  " + qrv::ffmpeg::errorText(rc), 0, true);
    setState(StateIdle);
    // RTSP connects here, so its refusals and time-outs mean what they mean at an open.
    bool rtspConnectFailure =
        p == QRVStreamingProtocolRTSP &&
        (_deadlineFired || rc == AVERROR(ECONNREFUSED) || rc == AVERROR(EPERM) || rc == AVERROR(ETIMEDOUT));
    setServerConnectionState(rtspConnectFailure ? qrv::ffmpeg::connectionStateForOpenError(rc, _deadlineFired)
                                                : int32_t(ServerHeaderFailed));
}

// A stop reached from the streaming queue while reconnect() is inside finish() belongs to tearing
// down the old output, so it does not set _stopRequested and the reconnect loop carries on.
// Otherwise the flag is set and the reconnect pause is woken. Notifying under _reconnectMutex
// keeps the wake from falling between the waiter's check of the flag and its sleep.
void QRVFFmpegStreamingEngine::stop() {
    if (!(_inReconnect && streamingQueue().isCurrent())) {
        _stopRequested = true;
        std::lock_guard lock(_reconnectMutex);
        _reconnectWake.notify_all();
    }
    QRVBaseStreamingEngine::stop();
    // The trailer and the flush happen in stopStep on the streaming queue.
    streamingQueue().async([self = std::static_pointer_cast<QRVFFmpegStreamingEngine>(shared_from_this())] {
        self->stopStep();
    });
}

// Acts only in the stopping state and only with an output. The trailer is written at most once per
// output, and the flush runs only when a header went out.
void QRVFFmpegStreamingEngine::stopStep() {
    if (state() != StateStopping || !_outputFormatContext) {
        return;
    }
    if (_headerWritten && !_trailerWritten) {
        int rc = av_write_trailer(_outputFormatContext);
        _trailerWritten = true;
        if (rc < 0) {
            sendMessage("Failed to close the stream " + qrv::ffmpeg::errorText(rc), 1, false);
        }
    }
    if (_headerWritten) {
        avformat_flush(_outputFormatContext);
    }
    if (auto d = delegate()) {
        d->didStopStreamingEngine(this);
    }
    setState(StateStopped);
}

// Frees the output and codec contexts; the header options stay until destruction.
void QRVFFmpegStreamingEngine::close() {
    freeOutput();
}

// MARK: Sending

void QRVFFmpegStreamingEngine::sendVideoSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buffer) {
    // Timestamps come from the first sample only and are converted into the stream's current time
    // base, with the DTS set one frame duration before the decode time. Example: time base 1/30,
    // PTS and decode time of 1 s and a duration of 1/30 s give pts 30, duration 1 and dts 29. A
    // missing decode time uses the PTS, and a missing duration counts as 0.
    qrv::SampleTimingInfo timing;
    if (!_videoStream || !buffer || buffer->sampleTimingInfo(0, &timing) != 0) {
        return;
    }
    AVRational tb = _videoStream->time_base;
    CMTime pts = timing.presentationTimeStamp;
    CMTime decode = timing.decodeTimeStamp.isValid() ? timing.decodeTimeStamp : pts;
    CMTime duration = timing.duration.isValid() ? timing.duration : CMTime::make(0, 1);
    int64_t ptsValue = qrv::ffmpeg::rescaleDown(pts.value, pts.timescale, tb.num, tb.den);
    int64_t durationValue = qrv::ffmpeg::rescaleDown(duration.value, duration.timescale, tb.num, tb.den);
    int64_t dtsValue =
        qrv::ffmpeg::rescaleDown(decode.value, decode.timescale, tb.num, tb.den) - durationValue;

    // Caption packets attached to the frame are folded into the elementary stream as A/53 data,
    // and with several caption packets the last one wins. SCTE-104 packets, type 4, go out as
    // SCTE-35 on the data stream at this frame's PTS.
    qrv::Bytes a53;
    auto attached =
        QRVRecorderEngineCMSampleBufferUtilities::attachmentObjectForKey(QRVCCSampleBufferAttachment, buffer);
    if (attached) {
        auto cc = attached->objectAs<QRVCMSampleBuffer>();
        if (cc && cc->sampleBuffer() && cc->sampleBuffer()->formatDescription() &&
            cc->sampleBuffer()->formatDescription()->mediaSubType() == qrv::codectype::vanc) {
            for (const QRVVANCPacket& packet :
                 QRVVANCPacket::VANCPacketsWithCMSampleBuffer(cc->sampleBuffer())) {
                if (packet.packetType == 1 || packet.packetType == 2) {
                    a53 = QRVCCUtilities::a53CCDataFromCCData(packet.packetData);
                } else if (packet.packetType == 4) {
                    sendSCTE35PacketWithSCTE104VANCPacket(packet, pts);
                }
            }
        }
    }
    // Codecs other than H.264 and HEVC produce no payload, so nothing is sent. An I-frame in the
    // buffer marks the packet as key.
    std::optional<qrv::Bytes> payload;
    bool key = false;
    int codec = videoCodecID();
    // HEVC goes out as Annex B too; only MPEG-TS and RTSP take it (RTMP refuses it at set-up).
    if (codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC) {
        payload = QRVH264Utilities::elementaryStreamDataFromSampleBuffer(buffer, a53);
        key = QRVH264Utilities::containsAnIFrame(buffer);
    }
    if (!payload || payload->empty()) {
        return;
    }
    // sendPacket takes over the packet and frees it on every path.
    AVPacket* packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, int(payload->size())) < 0) {
        av_packet_free(&packet);
        return;
    }
    std::memcpy(packet->data, payload->data(), payload->size());
    packet->stream_index = _videoStream->index;
    packet->pts = ptsValue;
    packet->dts = dtsValue;
    packet->duration = durationValue;
    if (key) {
        packet->flags |= AV_PKT_FLAG_KEY;
    }
    sendPacket(packet);
}

// Each sample of the buffer becomes its own packet, with PTS and duration converted by
// rescaleNearest into the stream time base and DTS equal to PTS. offset also advances past skipped
// or failed samples, so later samples still read their own bytes. With a 1/48000 time base,
// 1024-sample frames at 48 kHz step the PTS by 1024.
void QRVFFmpegStreamingEngine::sendAudioSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buffer) {
    if (!_audioStream || !buffer || !buffer->dataBuffer()) {
        return;
    }
    AVRational tb = _audioStream->time_base;
    size_t offset = 0;
    for (size_t i = 0; i < buffer->numSamples(); ++i) {
        size_t size = buffer->sampleSize(i);
        qrv::SampleTimingInfo timing;
        if (buffer->sampleTimingInfo(i, &timing) != 0 || !timing.presentationTimeStamp.isValid()) {
            offset += size;
            continue;
        }
        AVPacket* packet = av_packet_alloc();
        if (!packet || av_new_packet(packet, int(size)) < 0 ||
            buffer->dataBuffer()->copyDataBytes(offset, size, packet->data) != 0) {
            av_packet_free(&packet);
            offset += size;
            continue;
        }
        offset += size;
        CMTime pts = timing.presentationTimeStamp;
        packet->stream_index = _audioStream->index;
        packet->pts = qrv::ffmpeg::rescaleNearest(pts.value, pts.timescale, tb.num, tb.den);
        packet->dts = packet->pts;
        if (timing.duration.isValid()) {
            packet->duration =
                qrv::ffmpeg::rescaleNearest(timing.duration.value, timing.duration.timescale, tb.num, tb.den);
        }
        packet->flags |= AV_PKT_FLAG_KEY;
        sendPacket(packet);
    }
}

// The PTS is converted once into the data stream's time base and used both inside the SCTE-35
// section and as the packet's PTS and DTS. An empty section from the conversion sends nothing.
void QRVFFmpegStreamingEngine::sendSCTE35PacketWithSCTE104VANCPacket(const QRVVANCPacket& vanc, CMTime pts) {
    if (!_dataStream || vanc.packetType != 4 || !pts.isValid()) {
        return;
    }
    AVRational tb = _dataStream->time_base;
    int64_t value = qrv::ffmpeg::rescaleDown(pts.value, pts.timescale, tb.num, tb.den);
    qrv::Bytes section = QRVVANCPacket::SCTE35PacketDataWithSCTE104VANCPacket(vanc, value);
    if (section.empty()) {
        return;
    }
    AVPacket* packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, int(section.size())) < 0) {
        av_packet_free(&packet);
        return;
    }
    std::memcpy(packet->data, section.data(), section.size());
    packet->stream_index = _dataStream->index;
    packet->pts = packet->dts = value;
    packet->flags |= AV_PKT_FLAG_KEY;
    sendPacket(packet);
}

// Captions arriving as a separate buffer are only logged, while SCTE-104 packets use that buffer's
// own PTS.
void QRVFFmpegStreamingEngine::sendCCSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buffer) {
    for (const QRVVANCPacket& packet : QRVVANCPacket::VANCPacketsWithCMSampleBuffer(buffer)) {
        if (packet.packetType == 1 || packet.packetType == 2) {
            qrv::systemLog(qrv::LogPriority::Info, "Unhandled CC packet");
        } else if (packet.packetType == 4) {
            sendSCTE35PacketWithSCTE104VANCPacket(packet, buffer->presentationTimeStamp());
        }
    }
}

// Takes ownership of packet and frees it on every path; packets arriving outside the streaming
// state are dropped. The byte count is added before the write, so failed writes are counted too.
// av_interleaved_write_frame takes the packet's data, leaving only the struct for av_packet_free.
void QRVFFmpegStreamingEngine::sendPacket(AVPacket* packet) {
    if (state() != StateStreaming || !_outputFormatContext) {
        av_packet_free(&packet);
        return;
    }
    addBytesWritten(uint64_t(packet->size));
    int rc = av_interleaved_write_frame(_outputFormatContext, packet);
    av_packet_free(&packet);
    if (rc >= 0) {
        return;
    }
    // A stop interrupts the write on purpose: nothing to report, nothing to repair.
    if (rc == AVERROR_EXIT || state() != StateStreaming) {
        return;
    }
    sendMessage("Could not send packet: " + qrv::ffmpeg::errorText(rc), 1, false);
    // With auto-reconnect on, the failure starts a reconnect. Further failed writes while it runs
    // are dropped at the top, because the state is no longer streaming.
    if (autoReconnectInterval() > 0) {
        reconnect();
        return;
    }
    // Without reconnection the stream is over: report it once and close the output.
    sendMessage("Connection Error. Could not reconnect to " + safeURLString().value_or("(null)") + ".", 0,
                true);
    setState(StateIdle);
    finish();
}

// MARK: Reconnection

void QRVFFmpegStreamingEngine::reconnect() {
    // The extradata goes with the closed output; the resumed header needs it again.
    {
        std::lock_guard codecLock(_codecMutex);
        _savedVideoExtradata = extradataOf(_videoCodecContext);
        _savedAudioExtradata = extradataOf(_audioCodecContext);
    }
    // Only a streaming engine starts reconnecting: a stop that came first wins.
    if (!changeState(StateStreaming, StateReconnecting)) {
        return;
    }
    QRVBaseStreamingEngine::reconnect();
    _inReconnect = true;
    finish();
    _inReconnect = false;
    streamingQueue().async([self = std::static_pointer_cast<QRVFFmpegStreamingEngine>(shared_from_this())] {
        self->reconnectStep();
    });
}

// Restores the extradata saved by reconnect() into the new contexts and clears both needs flags,
// so buffers arriving before the resumed header cannot replace it.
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

// Sleeps for the auto-reconnect interval in seconds (2.5 gives 2.5 s) unless stop() wakes it.
// Returns false when a stop was requested and true when the full pause passed.
bool QRVFFmpegStreamingEngine::waitForReconnectPause() {
    auto pause = std::chrono::duration<double>(autoReconnectInterval());
    std::unique_lock lock(_reconnectMutex);
    return !_reconnectWake.wait_for(lock, pause, [this] { return _stopRequested.load(); });
}

// Runs on the streaming queue. Each pass checks for a stop and for a delegate, waits the pause,
// sets up again, restores the saved extradata, prepares and opens; a failed attempt closes any
// half-open pb and starts the next pass. SRT listener and rendezvous modes leave the loop at once
// without opening.
void QRVFFmpegStreamingEngine::reconnectStep() {
    bool listener = isSRTListenerMode();
    bool opened = false;
    while (!opened) {
        if (_stopRequested) {
            resumeStopping();
            return;
        }
        if (!delegate()) {
            return;
        }
        if (listener || isSRTRendezvousMode()) {
            sendMessage("Listener/Rendezvous mode auto relaunch", 2, false);
            break;
        }
        if (!waitForReconnectPause()) {
            return;
        }
        // A set-up alone never touches the network: each attempt also opens the output, and
        // only an open that succeeds ends the loop.
        bool setUp = false;
        // setupWithCompletionHandler calls its handler before returning, so the local flag holds
        // the result by the next line.
        setupWithCompletionHandler([&setUp](bool ok) { setUp = ok; });
        if (!setUp || _stopRequested) {
            continue;
        }
        installSavedExtradata();
        prepareForResume();
        // RTSP counts as opened here because its connection happens in the header step.
        opened = _prepared && (protocol() == QRVStreamingProtocolRTSP || openStep());
        if (!opened && _outputFormatContext && _outputFormatContext->pb) {
            avio_closep(&_outputFormatContext->pb);
        }
    }
    if (_stopRequested) {
        resumeStopping();
        return;
    }
    if (!listener) {
        sendMessage("We were able to connect to " + safeURLString().value_or("(null)") +
                        ". Now trying to resume streaming",
                    2, false);
    }
    // Already on the streaming queue, so the header step runs directly instead of through start().
    if (opened) {
        startStep();
        return;
    }
    // SRT listener and rendezvous wait for their peer in the open step again.
    if (setupWithURL(url())) {
        // start() clears any stop request and queues the open and header steps again.
        installSavedExtradata();
        start();
    }
}

// MARK: Connection test

namespace {

// Calls the handler exactly once: with the answer, or with 3 when the step that should
// answer is dropped without running.
class OnceCompletion {
public:
    explicit OnceCompletion(std::function<void(int32_t)> handler) : handler_(std::move(handler)) {}
    // If nobody answered, the last owner's destruction answers ServerFailed; this happens, for
    // example, when the queued closure holding it is destroyed without running.
    ~OnceCompletion() { operator()(QRVBaseStreamingEngine::ServerFailed); }
    // The atomic exchange lets only the first caller through, even across threads; an empty
    // handler is skipped.
    void operator()(int32_t answer) {
        if (!called_.exchange(true) && handler_) {
            handler_(answer);
        }
    }

private:
    std::function<void(int32_t)> handler_;
    std::atomic<bool> called_{false};
};

} // namespace

// Tests a preset on a throwaway engine. The closure queued by the test holds the engine's
// shared_ptr, which keeps the engine alive until the answer is given.
void QRVFFmpegStreamingEngine::getServerConnectionStateWithStreamingPreset(
    std::shared_ptr<QRVStreamingPreset> preset, std::function<void(int32_t)> completionHandler) {
    if (!preset || !preset->url()) {
        if (completionHandler) {
            completionHandler(ServerFailed);
        }
        return;
    }
    auto engine = std::make_shared<QRVFFmpegStreamingEngine>(std::move(preset));
    engine->getConnectionStateWithCompletionHandler(std::move(completionHandler));
}

// Presets that fetch their URL are answered ServerConnected without a test. Otherwise a 15 s
// deadline is set, the set-up runs synchronously, start() queues the open and header steps, and
// the closure queued next sits behind them.
void QRVFFmpegStreamingEngine::getConnectionStateWithCompletionHandler(
    std::function<void(int32_t)> completionHandler) {
    auto once = std::make_shared<OnceCompletion>(std::move(completionHandler));
    auto preset = streamingPreset();
    if (preset && preset->needsToFetchURL()) {
        (*once)(ServerConnected);
        return;
    }
    _deadline = nowNanoseconds() +
                std::chrono::duration_cast<std::chrono::nanoseconds>(kConnectionTestDeadline).count();
    bool setUp = false;
    setupWithCompletionHandler([&setUp](bool ok) { setUp = ok; });
    if (!setUp) {
        (*once)(ServerFailed);
        return;
    }
    start();
    streamingQueue().async(
        [self = std::static_pointer_cast<QRVFFmpegStreamingEngine>(shared_from_this()), once] {
            // Only an engine that reached streaming probes for a refusal; in any other case the
            // answer is whatever state the open or header step left.
            if (self->isStreaming()) {
                // A server that refuses by closing the connection only shows it when we write
                // again: give it a moment to act on the header, then write the trailer and close,
                // and look at what those writes met.
                std::this_thread::sleep_for(kRefusalGrace);
                int rc = av_write_trailer(self->_outputFormatContext);
                // The trailer is marked as written so a later stopStep does not write it again.
                // The close follows 50 ms later, half the grace, and only when the trailer write
                // did not already meet a closed connection.
                self->_trailerWritten = true;
                if (!isClosedByPeer(rc) && self->_outputFormatContext->pb &&
                    !(self->_outputFormatContext->oformat->flags & AVFMT_NOFILE)) {
                    std::this_thread::sleep_for(kRefusalGrace / 2);
                    rc = avio_closep(&self->_outputFormatContext->pb);
                }
                if (isClosedByPeer(rc)) {
                    self->setServerConnectionState(ServerHeaderFailed);
                }
                // The answer is read after finish(), so a refusal seen above comes back as
                // ServerHeaderFailed.
                self->finish();
            }
            (*once)(self->serverConnectionState());
        });
}
