// The conversions checked against FFmpeg itself: streams from libx264 go through our Annex B →
// AVCC conversion and our avcC record, are muxed by libavformat, and must decode cleanly with
// every frame; the elementary stream rebuilt from the AVCC buffers must decode the same way.
#include "QRVH264Utilities.h"
#include "QRVRecorderEngineCMSampleBufferUtilities.h"
#include "support/MediaFixtures.h"

#include <gtest/gtest.h>

using namespace qrv;
using Utils = QRVRecorderEngineCMSampleBufferUtilities;

namespace {

constexpr int kFrames = 30;

class X264OracleTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        source_ = qrvtest::makeH264Fixture(dir_, "a.h264", GetParam());
        stream_ = qrvtest::readFile(source_);
        units_ = qrvtest::splitAccessUnits(stream_);
        ASSERT_EQ(units_.size(), size_t(kFrames));
        ASSERT_TRUE(units_[0].key);
        format_ = QRVH264Utilities::copyVideoFormatWithSpsAndPps(units_[0].data.data(), units_[0].data.size(),
                                                                 320, 240);
        ASSERT_TRUE(format_);
        // FFmpeg's own MP4 of the same stream: its avcC and its packet times.
        copy_ = dir_ / "copy.mp4";
        const auto r =
            qrv::test::run({"ffmpeg", "-nostdin", "-y", "-v", "error", "-i", source_, "-c", "copy", copy_});
        ASSERT_EQ(r.status, 0) << r.output;
    }

    // The AVCC buffers of every access unit, key frames marked as the encoder would.
    std::vector<std::shared_ptr<SampleBuffer>> avccBuffers() {
        std::vector<std::shared_ptr<SampleBuffer>> out;
        for (size_t i = 0; i < units_.size(); ++i) {
            auto annexB = qrvtest::makeSampleBuffer(units_[i].data, nullptr, int64_t(i));
            std::string error;
            auto avcc = Utils::avccSampleBufferFromAnnexBSampleBuffer(annexB, format_, &error);
            EXPECT_TRUE(avcc) << "unit " << i << ": " << error;
            if (!avcc) {
                return {};
            }
            EXPECT_EQ(annexB->dataBuffer()->bytes(), units_[i].data) << "the source stays intact";
            Utils::appendAttachmentsIntoBuffer(avcc, units_[i].key ? 0 : 1);
            out.push_back(avcc);
        }
        return out;
    }

    qrvtest::TempDir dir_;
    std::string source_;
    std::string copy_;
    Bytes stream_;
    std::vector<qrvtest::AccessUnit> units_;
    std::shared_ptr<const FormatDescription> format_;
};

} // namespace

TEST_P(X264OracleTest, AvcCHeadEqualsFFmpegs) {
    const auto theirs = qrvtest::firstStreamExtradata(copy_);
    ASSERT_TRUE(theirs);
    const Bytes ours = *format_->extensionAtom("avcC");
    ASSERT_LE(ours.size(), theirs->size());
    EXPECT_EQ(ours, Bytes(theirs->begin(), theirs->begin() + long(ours.size())));
}

TEST_P(X264OracleTest, AvccMuxedToMP4DecodesEveryFrame) {
    const auto buffers = avccBuffers();
    ASSERT_EQ(buffers.size(), size_t(kFrames));
    std::vector<Bytes> payloads;
    for (const auto& b : buffers) {
        payloads.push_back(b->dataBuffer()->bytes());
    }
    const std::string mp4 = dir_ / "out.mp4";
    std::vector<int64_t> pts;
    for (const auto& u : units_) {
        pts.push_back(u.pts);
    }
    ASSERT_TRUE(qrvtest::muxAVCCToMP4(mp4, *format_->extensionAtom("avcC"), payloads, pts, 320, 240));
    const auto decode = qrv::test::run({"ffmpeg", "-nostdin", "-v", "error", "-i", mp4, "-f", "null", "-"});
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.output, "");
    EXPECT_EQ(qrvtest::countDecodedFrames(mp4), kFrames);
}

TEST_P(X264OracleTest, ElementaryStreamDecodesEveryFrameWithCaptions) {
    const auto buffers = avccBuffers();
    ASSERT_EQ(buffers.size(), size_t(kFrames));
    // CEA-608 "ERASE DISPLAYED MEMORY" in field 1 on every frame.
    const Bytes a53{0x03, 0x41, 0xFF, 0xFC, 0x94, 0x2C, 0xFF};
    Bytes es;
    for (const auto& b : buffers) {
        auto frame = QRVH264Utilities::elementaryStreamDataFromSampleBuffer(b, a53);
        ASSERT_TRUE(frame);
        es.insert(es.end(), frame->begin(), frame->end());
    }
    const std::string out = dir_ / "es.h264";
    qrvtest::writeFile(out, es);
    const auto decode = qrv::test::run({"ffmpeg", "-nostdin", "-v", "error", "-i", out, "-f", "null", "-"});
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(decode.output, "");
    EXPECT_EQ(qrvtest::countDecodedFrames(out), kFrames);
    // The decoder finds the captions of every frame.
    const auto frames = qrv::test::run({"ffprobe", "-v", "error", "-show_frames", out});
    size_t captioned = 0;
    for (size_t p = 0; (p = frames.output.find("ATSC A53 Part 4 Closed Captions", p)) != std::string::npos;
         ++p) {
        ++captioned;
    }
    EXPECT_EQ(captioned, size_t(kFrames));
}

TEST_P(X264OracleTest, InPlaceConversionOfFourByteCodesMatchesOutOfPlace) {
    for (size_t i = 0; i < units_.size(); ++i) {
        // Rewrite every start code to 4 bytes, as the in-place conversion requires.
        Bytes fourByte;
        const Bytes& u = units_[i].data;
        for (size_t p = 0; p < u.size();) {
            if (p + 3 <= u.size() && u[p] == 0 && u[p + 1] == 0 && u[p + 2] == 1 &&
                (p == 0 || u[p - 1] != 0)) {
                fourByte.insert(fourByte.end(), {0, 0, 0, 1});
                p += 3;
            } else {
                fourByte.push_back(u[p++]);
            }
        }
        std::string error;
        auto avcc = Utils::avccSampleBufferFromAnnexBSampleBuffer(qrvtest::makeSampleBuffer(u, nullptr, 0),
                                                                  format_, &error);
        ASSERT_TRUE(avcc) << error;
        const size_t n = Utils::convertAnnexBFrame(fourByte.data(), fourByte.size());
        ASSERT_GT(n, 0u) << "unit " << i;
        fourByte.resize(n);
        EXPECT_EQ(fourByte, avcc->dataBuffer()->bytes()) << "unit " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(X264, X264OracleTest, ::testing::Values("", "slices=4"),
                         [](const auto& info) { return std::string(*info.param ? "Slices4" : "Default"); });
