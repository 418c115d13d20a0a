/*
 * Turns captured sample buffers into FFmpeg packets and writes them to the output. Each video
 * buffer becomes one Annex B packet that carries any captions attached to it, and any SCTE-104 cue
 * found alongside goes out as a separate SCTE-35 packet on the data stream. Audio buffers become
 * one packet per sample. Every packet is timed in its stream's time base and passes through
 * sendPacket, which drops it unless the engine is streaming and turns a write error into a
 * reconnection or the end of the stream.
 */
#include "QRVFFmpegStreamingEngine.h"

#include "FFmpegSupport.h"
#include "QRVCMSampleBuffer.h"
#include "QRVH264Utilities.h"
#include "QRVRecorderEngineCMSampleBufferUtilities.h"
#include "SystemLog.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using qrv::CMTime;
using qrv::SampleBuffer;

void QRVFFmpegStreamingEngine::sendVideoSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buffer) {
    qrv::SampleTimingInfo timing;
    // A buffer that arrives before a video stream exists, or that has no timing for its first
    // sample, is dropped.
    if (!_videoStream || !buffer || buffer->sampleTimingInfo(0, &timing) != 0) {
        return;
    }
    AVRational tb = _videoStream->time_base;
    CMTime pts = timing.presentationTimeStamp;
    CMTime decode = timing.decodeTimeStamp.isValid() ? timing.decodeTimeStamp : pts;
    CMTime duration = timing.duration.isValid() ? timing.duration : CMTime::make(0, 1);
    int64_t ptsValue = qrv::ffmpeg::rescaleDown(pts.value, pts.timescale, tb.num, tb.den);
    int64_t durationValue = qrv::ffmpeg::rescaleDown(duration.value, duration.timescale, tb.num, tb.den);
    // dts sits one duration before the decode time, or before pts when there is no decode time.
    // With a 1/30 time base, pts 1200/600 and duration 20/600 give pts 60, duration 1 and dts 59.
    int64_t dtsValue =
        qrv::ffmpeg::rescaleDown(decode.value, decode.timescale, tb.num, tb.den) - durationValue;

    qrv::Bytes a53;
    auto attached =
        QRVRecorderEngineCMSampleBufferUtilities::attachmentObjectForKey(QRVCCSampleBufferAttachment, buffer);
    // Captions attached to the video buffer ride inside its elementary stream, and only an
    // attachment whose format is VANC is read.
    if (attached) {
        auto cc = attached->objectAs<QRVCMSampleBuffer>();
        if (cc && cc->sampleBuffer() && cc->sampleBuffer()->formatDescription() &&
            cc->sampleBuffer()->formatDescription()->mediaSubType() == qrv::codectype::vanc) {
            for (const QRVVANCPacket& packet :
                 QRVVANCPacket::VANCPacketsWithCMSampleBuffer(cc->sampleBuffer())) {
                if (packet.packetType == 1 || packet.packetType == 2) {
                    // Types 1 and 2 give caption data, and when several arrive only the last one's
                    // data is kept. Type 4 is a SCTE-104 cue, sent at this frame's pts.
                    a53 = QRVCCUtilities::a53CCDataFromCCData(packet.packetData);
                } else if (packet.packetType == 4) {
                    sendSCTE35PacketWithSCTE104VANCPacket(packet, pts);
                }
            }
        }
    }
    std::optional<qrv::Bytes> payload;
    bool key = false;
    int codec = videoCodecID();
    // HEVC goes out as Annex B too; only MPEG-TS and RTSP take it (RTMP refuses it at set-up).
    if (codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC) {
        // Any other codec leaves payload empty, and the buffer is dropped below.
        payload = QRVH264Utilities::elementaryStreamDataFromSampleBuffer(buffer, a53);
        key = QRVH264Utilities::containsAnIFrame(buffer);
    }
    if (!payload || payload->empty()) {
        return;
    }
    AVPacket* packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, int(payload->size())) < 0) {
        av_packet_free(&packet);
        return;
    }
    // av_new_packet sized the packet to the payload, so this copy fills it exactly.
    std::memcpy(packet->data, payload->data(), payload->size());
    packet->stream_index = _videoStream->index;
    packet->pts = ptsValue;
    packet->dts = dtsValue;
    packet->duration = durationValue;
    // Only buffers that hold an I-frame are marked key.
    if (key) {
        packet->flags |= AV_PKT_FLAG_KEY;
    }
    sendPacket(packet);
}

void QRVFFmpegStreamingEngine::sendAudioSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buffer) {
    if (!_audioStream || !buffer || !buffer->dataBuffer()) {
        return;
    }
    AVRational tb = _audioStream->time_base;
    size_t offset = 0;
    // offset walks the shared data buffer sample by sample. It advances past every sample,
    // including skipped ones, so the next sample's bytes stay aligned.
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
        // Audio has no reordering here: dts equals pts, and every audio packet is marked key.
        packet->dts = packet->pts;
        // Without a valid duration the packet keeps its default duration.
        if (timing.duration.isValid()) {
            packet->duration =
                qrv::ffmpeg::rescaleNearest(timing.duration.value, timing.duration.timescale, tb.num, tb.den);
        }
        packet->flags |= AV_PKT_FLAG_KEY;
        sendPacket(packet);
    }
}

// Builds a SCTE-35 section from a SCTE-104 VANC packet and sends it on the data stream, which only
// SRT set-ups create. The pts, rescaled into the data stream's time base, is passed to the section
// builder and is also used as the packet's pts and dts.
void QRVFFmpegStreamingEngine::sendSCTE35PacketWithSCTE104VANCPacket(const QRVVANCPacket& vanc, CMTime pts) {
    if (!_dataStream || vanc.packetType != 4 || !pts.isValid()) {
        return;
    }
    AVRational tb = _dataStream->time_base;
    int64_t value = qrv::ffmpeg::rescaleDown(pts.value, pts.timescale, tb.num, tb.den);
    qrv::Bytes section = QRVVANCPacket::SCTE35PacketDataWithSCTE104VANCPacket(vanc, value);
    // An empty section from the converter means there is no cue to send.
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

void QRVFFmpegStreamingEngine::sendCCSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buffer) {
    // Captions that arrive in a buffer of their own are only logged. SCTE-104 cues are sent at the
    // buffer's pts.
    for (const QRVVANCPacket& packet : QRVVANCPacket::VANCPacketsWithCMSampleBuffer(buffer)) {
        if (packet.packetType == 1 || packet.packetType == 2) {
            qrv::systemLog(qrv::LogPriority::Info, "Unhandled CC packet");
        } else if (packet.packetType == 4) {
            sendSCTE35PacketWithSCTE104VANCPacket(packet, buffer->presentationTimeStamp());
        }
    }
}

// Takes ownership of packet and frees it on every path. Bytes are counted before the write, so a
// failed write is still counted.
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
    sendMessage("Could not send packet: " + qrv::ffmpeg::errorText(rc), MessageWarning, false);
    // With auto reconnection the error passes to reconnect, which acts only while the run is still
    // in the Streaming phase.
    if (autoReconnectInterval() > 0) {
        reconnect();
        return;
    }
    // Without reconnection the stream is over: report it once and close the output.
    sendMessage("Connection Error. Could not reconnect to " + safeURLString().value_or("(null)") + ".",
                MessageFailure, true);
    // Leaving StateStreaming first makes every later sendPacket drop its packet before finish
    // closes the output.
    setState(StateIdle);
    finish();
}
