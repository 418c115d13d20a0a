/*
 * Builds media fixtures for tests: runs ffmpeg to write an H.264 and AAC test signal to
 * fixture.mp4, or reuses an existing file, then reads it back with libavformat into SampleBuffers.
 * Video becomes one buffer per packet with sync attachments set, and audio becomes buffers of
 * several packets each, with format descriptions made from the streams' extradata; the AAC config
 * is wrapped into an esds cookie first. interleaved merges both lists by time, and shifted copies
 * a buffer with its timestamps moved.
 */
#include "MediaFixture.h"

#include "TestProcess.h"

#include <algorithm>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace qrv::test {

namespace {

// Writes a tag byte, then the body length in four bytes of 7 bits each, high bytes first with the
// top bit set on all but the last; 200 becomes 0x80 0x80 0x81 0x48. Lengths up to 2^28-1 fit.
void putDescriptor(Bytes& out, uint8_t tag, const Bytes& body) {
    out.push_back(tag);
    size_t n = body.size();
    out.insert(out.end(), {uint8_t(0x80 | ((n >> 21) & 0x7F)), uint8_t(0x80 | ((n >> 14) & 0x7F)),
                           uint8_t(0x80 | ((n >> 7) & 0x7F)), uint8_t(n & 0x7F)});
    out.insert(out.end(), body.begin(), body.end());
}

// Turns a stream tick count into a CMTime, e.g. 512 at time base 1/12800 gives 512/12800, that is
// 0.04 s.
CMTime timeIn(int64_t value, AVRational tb) {
    return CMTime::make(value * tb.num, tb.den);
}

} // namespace

// Nests the audio config: asc inside descriptor 5, placed after fixed config bytes inside
// descriptor 4, which follows three bytes and precedes three trailing bytes inside descriptor 3.
Bytes esdsMagicCookie(const Bytes& asc) {
    Bytes decoderSpecific;
    putDescriptor(decoderSpecific, 5, asc);
    Bytes config = {0x40, 0x15, 0x00, 0x18, 0x00, 0x00, 0x01, 0xF4, 0x00, 0x00, 0x01, 0xF4, 0x00};
    config.insert(config.end(), decoderSpecific.begin(), decoderSpecific.end());
    Bytes es = {0x00, 0x00, 0x00};
    putDescriptor(es, 4, config);
    es.insert(es.end(), {0x06, 0x01, 0x02});
    Bytes cookie;
    putDescriptor(cookie, 3, es);
    return cookie;
}

std::optional<MediaFixture> MediaFixture::make(const std::string& dir, const Options& o, std::string* error,
                                               bool reuse) {
    MediaFixture f;
    f.mp4Path = dir + "/fixture.mp4";
    std::string secs = std::to_string(o.seconds);
    std::vector<std::string> cmd = {"ffmpeg",
                                    "-nostdin",
                                    "-v",
                                    "error",
                                    "-y",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "testsrc=size=" + std::to_string(o.width) + "x" +
                                        std::to_string(o.height) + ":rate=" + std::to_string(o.frameRate),
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "sine=frequency=440:sample_rate=" + std::to_string(o.sampleRate),
                                    "-t",
                                    secs,
                                    "-c:v",
                                    "libx264",
                                    "-preset",
                                    "veryfast",
                                    "-pix_fmt",
                                    "yuv420p",
                                    "-g",
                                    std::to_string(o.gop),
                                    "-keyint_min",
                                    std::to_string(o.gop),
                                    "-sc_threshold",
                                    "0",
                                    "-bf",
                                    std::to_string(o.bFrames),
                                    "-profile:v",
                                    "high"};
    // A positive bitrate also caps the peak rate at that value with a buffer of twice it; 0 leaves
    // the rate to the encoder.
    if (o.videoBitrateK > 0) {
        std::string rate = std::to_string(o.videoBitrateK) + "k";
        cmd.insert(cmd.end(),
                   {"-b:v", rate, "-maxrate", rate, "-bufsize", std::to_string(o.videoBitrateK * 2) + "k"});
    }
    cmd.insert(cmd.end(), {"-c:a", "aac", "-ac", std::to_string(o.channels), "-b:a", "128k", f.mp4Path});
    RunResult r;
    // Preset to success so a reused file, which skips ffmpeg, passes the check below.
    r.status = 0;
    // With reuse, ffmpeg only runs when fixture.mp4 cannot be read.
    if (!reuse || access(f.mp4Path.c_str(), R_OK) != 0) {
        r = run(cmd, std::chrono::seconds(300));
    }
    if (r.status != 0) {
        *error = "ffmpeg: " + r.output;
        return std::nullopt;
    }
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, f.mp4Path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(in, nullptr) < 0) {
        avformat_close_input(&in);
        *error = "cannot read " + f.mp4Path;
        return std::nullopt;
    }
    int vi = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int ai = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVStream* vs = in->streams[vi];
    AVStream* as = in->streams[ai];
    f.width = vs->codecpar->width;
    f.height = vs->codecpar->height;
    // Frame rate and GOP come from the options, while size, sample rate and channels are read from
    // the file.
    f.frameRate = o.frameRate;
    f.gop = o.gop;
    f.sampleRate = as->codecpar->sample_rate;
    f.channels = as->codecpar->ch_layout.nb_channels;
    std::shared_ptr<const FormatDescription> videoFormat;
    // The video extradata goes in as the avcC atom of the format description.
    Bytes avcC(vs->codecpar->extradata, vs->codecpar->extradata + vs->codecpar->extradata_size);
    if (FormatDescription::createVideo(codectype::h264, f.width, f.height, {{"avcC", avcC}}, &videoFormat) !=
        0) {
        avformat_close_input(&in);
        *error = "no video format description";
        return std::nullopt;
    }
    Bytes asc(as->codecpar->extradata, as->codecpar->extradata + as->codecpar->extradata_size);
    auto audioFormat = FormatDescription::createAudio(codectype::aac, f.sampleRate, uint32_t(f.channels),
                                                      esdsMagicCookie(asc));

    std::vector<AVPacket*> pendingAudio;
    // Packs the pending audio packets into one SampleBuffer with one size and timing per packet;
    // the decode time stays invalid, and the clones are freed here.
    auto flushAudio = [&] {
        if (pendingAudio.empty()) {
            return;
        }
        Bytes data;
        std::vector<size_t> sizes;
        std::vector<SampleTimingInfo> timing;
        for (AVPacket* p : pendingAudio) {
            data.insert(data.end(), p->data, p->data + p->size);
            sizes.push_back(size_t(p->size));
            timing.push_back(
                {timeIn(p->duration, as->time_base), timeIn(p->pts, as->time_base), CMTime::invalid()});
            av_packet_free(&p);
        }
        pendingAudio.clear();
        std::shared_ptr<SampleBuffer> buf;
        SampleBuffer::create(BlockBuffer::create(std::move(data)), audioFormat, sizes.size(), timing, sizes,
                             &buf);
        f.audio.push_back(buf);
    };

    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(in, pkt) >= 0) {
        if (pkt->stream_index == vi) {
            std::shared_ptr<SampleBuffer> buf;
            SampleTimingInfo t{timeIn(pkt->duration, vs->time_base), timeIn(pkt->pts, vs->time_base),
                               timeIn(pkt->dts, vs->time_base)};
            SampleBuffer::create(BlockBuffer::create(pkt->data, size_t(pkt->size)), videoFormat, 1, {t},
                                 {size_t(pkt->size)}, &buf);
            // Key packets are marked as depending on no others; every other packet is marked not
            // sync and dependent.
            bool key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
            buf->updateSampleAttachments(true, [key](std::vector<Attachments>& a) {
                if (key) {
                    a[0][sampleattachmentkey::DependsOnOthers] = false;
                } else {
                    a[0][sampleattachmentkey::NotSync] = true;
                    a[0][sampleattachmentkey::DependsOnOthers] = true;
                }
            });
            f.video.push_back(buf);
        } else if (pkt->stream_index == ai) {
            // Cloned, because pkt is unreferenced at the end of each pass.
            pendingAudio.push_back(av_packet_clone(pkt));
            ++f.audioPackets;
            // With audioPacketsPerBuffer at 4, packets 1 to 4 form one buffer; fewer left at the
            // end go out in the final flush.
            if (int(pendingAudio.size()) >= o.audioPacketsPerBuffer) {
                flushAudio();
            }
        }
        av_packet_unref(pkt);
    }
    flushAudio();
    av_packet_free(&pkt);
    avformat_close_input(&in);
    return f;
}

std::vector<std::pair<bool, std::shared_ptr<SampleBuffer>>> MediaFixture::interleaved() const {
    std::vector<std::pair<bool, std::shared_ptr<SampleBuffer>>> out;
    for (const auto& v : video) {
        out.emplace_back(true, v);
    }
    for (const auto& a : audio) {
        out.emplace_back(false, a);
    }
    auto when = [](const std::pair<bool, std::shared_ptr<SampleBuffer>>& e) {
        // Video orders by decode time and audio by presentation time, since audio buffers carry no
        // valid decode time.
        CMTime t = e.first ? e.second->decodeTimeStamp() : e.second->presentationTimeStamp();
        return t.seconds();
    };
    // The stable sort keeps equal times in insertion order, so video comes before audio at the
    // same instant and each kind keeps its own order.
    std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return when(a) < when(b); });
    return out;
}

double MediaFixture::duration() const {
    // Counts frames at the nominal rate, e.g. 50 frames at 25 fps give 2.0 s.
    return double(video.size()) / frameRate;
}

std::shared_ptr<SampleBuffer> MediaFixture::shifted(const std::shared_ptr<SampleBuffer>& buffer,
                                                    double seconds) {
    if (seconds == 0) {
        // A zero shift returns the same buffer, not a copy.
        return buffer;
    }
    std::vector<SampleTimingInfo> timing = buffer->sampleTimingInfoArray();
    for (SampleTimingInfo& t : timing) {
        // The shift is expressed in the presentation timescale of each sample.
        CMTime shift = CMTime::makeWithSeconds(seconds, t.presentationTimeStamp.timescale);
        if (t.presentationTimeStamp.isValid()) {
            t.presentationTimeStamp = CMTimeAdd(t.presentationTimeStamp, shift);
        }
        // Invalid stamps stay invalid, so audio keeps no decode time after a shift.
        if (t.decodeTimeStamp.isValid()) {
            t.decodeTimeStamp = CMTimeAdd(t.decodeTimeStamp, shift);
        }
    }
    std::shared_ptr<SampleBuffer> out;
    SampleBuffer::createCopyWithNewTiming(buffer, timing, &out);
    return out;
}

} // namespace qrv::test
