#include "MediaFixtures.h"

#include "TestProcess.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qrvtest {

qrv::Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return qrv::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const qrv::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string makeH264Fixture(const TempDir& dir, const std::string& name, const std::string& extraParams) {
    const std::string path = dir / name;
    std::vector<std::string> argv = {"ffmpeg",  "-nostdin", "-y",
                                     "-v",      "error",    "-f",
                                     "lavfi",   "-i",       "testsrc=size=320x240:rate=30",
                                     "-t",      "1",        "-c:v",
                                     "libx264", "-pix_fmt", "yuv420p",
                                     "-g",      "10",       "-bf",
                                     "2"};
    if (!extraParams.empty()) {
        argv.insert(argv.end(), {"-x264-params", extraParams});
    }
    argv.insert(argv.end(), {"-f", "h264", path});
    const auto r = qrv::test::run(argv);
    if (r.status != 0) {
        throw std::runtime_error("ffmpeg fixture failed: " + r.output);
    }
    return path;
}

std::vector<AccessUnit> splitAccessUnits(const qrv::Bytes& stream) {
    std::vector<AccessUnit> units;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    const uint8_t* data = stream.data();
    int left = static_cast<int>(stream.size());
    int64_t gopStart = 0;
    auto parse = [&](const uint8_t* in, int size) {
        uint8_t* out = nullptr;
        int outSize = 0;
        const int used =
            av_parser_parse2(parser, ctx, &out, &outSize, in, size, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (outSize > 0) {
            const bool key = parser->key_frame == 1;
            if (key) {
                gopStart = static_cast<int64_t>(units.size());
            }
            units.push_back(
                {qrv::Bytes(out, out + outSize), key, gopStart + parser->output_picture_number / 2});
        }
        return used;
    };
    while (left > 0) {
        const int used = parse(data, left);
        data += used;
        left -= used;
    }
    parse(nullptr, 0); // flush the last access unit
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    return units;
}

std::shared_ptr<qrv::SampleBuffer> makeSampleBuffer(const qrv::Bytes& bytes,
                                                    std::shared_ptr<const qrv::FormatDescription> format,
                                                    int64_t frameIndex) {
    qrv::SampleTimingInfo timing{qrv::CMTime::make(1, 30), qrv::CMTime::make(frameIndex, 30),
                                 qrv::CMTime::make(frameIndex, 30)};
    std::shared_ptr<qrv::SampleBuffer> buffer;
    qrv::SampleBuffer::create(qrv::BlockBuffer::create(bytes), std::move(format), 1, {timing}, {bytes.size()},
                              &buffer);
    return buffer;
}

bool muxAVCCToMP4(const std::string& path, const qrv::Bytes& avcC, const std::vector<qrv::Bytes>& units,
                  const std::vector<int64_t>& pts, int width, int height) {
    if (pts.size() != units.size()) {
        return false;
    }
    const AVRational tb{1, 30};
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, "mp4", path.c_str()) < 0) {
        return false;
    }
    AVStream* st = avformat_new_stream(oc, nullptr);
    st->time_base = tb;
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->codecpar->codec_id = AV_CODEC_ID_H264;
    st->codecpar->width = width;
    st->codecpar->height = height;
    st->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(avcC.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::copy(avcC.begin(), avcC.end(), st->codecpar->extradata);
    st->codecpar->extradata_size = static_cast<int>(avcC.size());
    bool ok =
        avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0;
    for (size_t i = 0; ok && i < units.size(); ++i) {
        AVPacket* pkt = av_packet_alloc();
        av_new_packet(pkt, static_cast<int>(units[i].size()));
        std::copy(units[i].begin(), units[i].end(), pkt->data);
        pkt->pts = pts[i];
        pkt->dts = static_cast<int64_t>(i) - 2;
        pkt->duration = 1;
        pkt->stream_index = st->index;
        av_packet_rescale_ts(pkt, tb, st->time_base);
        ok = av_interleaved_write_frame(oc, pkt) >= 0;
        av_packet_free(&pkt);
    }
    ok = ok && av_write_trailer(oc) >= 0;
    avio_closep(&oc->pb);
    avformat_free_context(oc);
    return ok;
}

std::optional<qrv::Bytes> firstStreamExtradata(const std::string& path) {
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) {
        return std::nullopt;
    }
    std::optional<qrv::Bytes> out;
    if (ic->nb_streams > 0 && ic->streams[0]->codecpar->extradata) {
        const auto* p = ic->streams[0]->codecpar;
        out = qrv::Bytes(p->extradata, p->extradata + p->extradata_size);
    }
    avformat_close_input(&ic);
    return out;
}

int countDecodedFrames(const std::string& path) {
    const auto r = qrv::test::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                   "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
    if (r.status != 0) {
        return -1;
    }
    try {
        return std::stoi(r.output);
    } catch (...) {
        return -1;
    }
}

} // namespace qrvtest
