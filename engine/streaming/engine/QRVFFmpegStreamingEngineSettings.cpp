/*
 * Derives the engine's connection and codec settings from the base URL, the streaming preset and
 * the protocol. These cover the URL with the preset's stream key applied, the muxer name, the
 * codec IDs, the SRT mode checks, the query parameters and a dictionary that describes the video.
 * Most of them derive url() again on each call instead of caching it.
 */
#include "QRVFFmpegStreamingEngine.h"

#include "FFmpegSupport.h"
#include "QRVStreamingPreset.h"
#include "QRVStreamingSRTUtilities.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

std::optional<qrv::Url> QRVFFmpegStreamingEngine::url() const {
    std::optional<qrv::Url> base = QRVBaseStreamingEngine::url();
    auto preset = streamingPreset();
    // Without a preset the base URL is returned unchanged, but a failed key insertion gives no URL
    // at all.
    if (!base || !preset) {
        return base;
    }
    int32_t p = QRVStreamingPreset::protocolFromURL(*base);
    // SRT never gets the stream key.
    std::optional<std::string> key = p == QRVStreamingProtocolSRT ? std::nullopt : preset->streamKey();
    std::optional<std::string> text = qrv::ffmpeg::urlWithStreamKey(base->absoluteString(), key, p);
    if (!text) {
        return std::nullopt;
    }
    return qrv::Url::parse(*text);
}

qrv::plist::Dict QRVFFmpegStreamingEngine::muxerSettings() const {
    auto preset = streamingPreset();
    if (!preset) {
        // No preset gives an empty dictionary, and a missing video context gives zero width,
        // height and frame rate.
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

std::map<std::string, std::string> QRVFFmpegStreamingEngine::queryParameters() const {
    std::map<std::string, std::string> out;
    std::optional<qrv::Url> u = url();
    if (!u || !u->query()) {
        return out;
    }
    // Splits the query on '&' and each item at its first '='. For example, "a=1&b&a=2" maps a to
    // "2", while b, which has no '=', is skipped, as are empty items from "&&". A later duplicate
    // key overwrites an earlier one.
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

// Each mode check is false for any protocol other than SRT, or when the URL cannot be derived.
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

std::string QRVFFmpegStreamingEngine::ffmpegProtocolName() const {
    // RTMP and RTMPS use FFmpeg's flv muxer, and unknown protocols give an empty name. For SRT the
    // name is used only when the mpegts format cannot be found.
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

// Preset codec 0 maps to H.264 and 1 maps to HEVC. Any other value, or no preset, gives
// AV_CODEC_ID_NONE, and set-up then adds no video stream.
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

int QRVFFmpegStreamingEngine::audioCodecID() const {
    auto preset = streamingPreset();
    // Only preset audio codec 0 gives AAC; otherwise no audio stream is set up.
    return preset && preset->audioCodec() == 0 ? AV_CODEC_ID_AAC : AV_CODEC_ID_NONE;
}
