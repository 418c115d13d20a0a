/*
 * Fills the codec contexts' extradata from the first sample buffers and passes appended buffers to
 * the base engine only when the life cycle takes them. The setters run under _codecMutex because
 * the streaming queue may replace the codec contexts during a reconnection. The append calls try
 * the setters only while not streaming, then ask admit.
 */
#include "QRVFFmpegStreamingEngine.h"

#include "FFmpegSupport.h"
#include "QRVFFmpegStreamingEngineInternal.h"
#include "QRVH264Utilities.h"

using qrv::SampleBuffer;
using qrv::ffmpeg::setExtradata;

void QRVFFmpegStreamingEngine::setAVCCFromVideoSampleBuffer(
    const std::shared_ptr<qrv::SampleBuffer>& buffer) {
    std::lock_guard codecLock(_codecMutex);
    // Any missing piece returns early and leaves the needs flag set, so a later buffer tries
    // again.
    if (!_needsAVCC || !_videoCodecContext || !buffer || !buffer->formatDescription()) {
        return;
    }
    std::optional<qrv::Bytes> sets =
        QRVH264Utilities::elementaryStreamDataFromFormatDescription(buffer->formatDescription());
    // A format description that yields no parameter sets also keeps _needsAVCC set for the next
    // buffer.
    if (!sets) {
        return;
    }
    setExtradata(_videoCodecContext, *sets);
    _needsAVCC = false;
}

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

void QRVFFmpegStreamingEngine::appendVideoSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buffer) {
    if (state() != StateStreaming && _needsAVCC) {
        setAVCCFromVideoSampleBuffer(buffer);
    }
    // Appends are taken only in the Streaming phase; in any other phase admit ignores the buffer
    // without a report, though the extradata above may already be set.
    if (admit(Call::Append)) {
        QRVBaseStreamingEngine::appendVideoSampleBuffer(buffer);
    }
}

void QRVFFmpegStreamingEngine::appendAudioSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buffer,
                                                       size_t index) {
    if (state() != StateStreaming && _needsMagicCookie) {
        setMagicCookieFromAudioSampleBuffer(buffer);
    }
    if (admit(Call::Append)) {
        QRVBaseStreamingEngine::appendAudioSampleBuffer(buffer, index);
    }
}

void QRVFFmpegStreamingEngine::appendCCSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buffer) {
    if (admit(Call::Append)) {
        QRVBaseStreamingEngine::appendCCSampleBuffer(buffer);
    }
}
