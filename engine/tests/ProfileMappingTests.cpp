// The H.264 profile mapping, checked against FFmpeg and x264 rather than against a copy of its
// table: FFmpeg names the mapped profile, and x264, encoding one frame with the mapped profile
// and level, writes them into the stream's sequence parameter set.
#include "QRVFFmpegStreamingEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

// The names a preset can hold for H.264.
const char* const* h264Names(size_t& count) {
    static const char* const names[] = {
        kVTProfileLevel_H264_Baseline_1_3,       kVTProfileLevel_H264_Baseline_3_0,
        kVTProfileLevel_H264_Baseline_3_1,       kVTProfileLevel_H264_Baseline_3_2,
        kVTProfileLevel_H264_Baseline_4_0,       kVTProfileLevel_H264_Baseline_4_1,
        kVTProfileLevel_H264_Baseline_4_2,       kVTProfileLevel_H264_Baseline_5_0,
        kVTProfileLevel_H264_Baseline_5_1,       kVTProfileLevel_H264_Baseline_5_2,
        kVTProfileLevel_H264_Baseline_AutoLevel, kVTProfileLevel_H264_Main_3_0,
        kVTProfileLevel_H264_Main_3_1,           kVTProfileLevel_H264_Main_3_2,
        kVTProfileLevel_H264_Main_4_0,           kVTProfileLevel_H264_Main_4_1,
        kVTProfileLevel_H264_Main_4_2,           kVTProfileLevel_H264_Main_5_0,
        kVTProfileLevel_H264_Main_5_1,           kVTProfileLevel_H264_Main_5_2,
        kVTProfileLevel_H264_Main_AutoLevel,     kVTProfileLevel_H264_Extended_5_0,
        kVTProfileLevel_H264_Extended_AutoLevel, kVTProfileLevel_H264_High_3_0,
        kVTProfileLevel_H264_High_3_1,           kVTProfileLevel_H264_High_3_2,
        kVTProfileLevel_H264_High_4_0,           kVTProfileLevel_H264_High_4_1,
        kVTProfileLevel_H264_High_4_2,           kVTProfileLevel_H264_High_5_0,
        kVTProfileLevel_H264_High_5_1,           kVTProfileLevel_H264_High_5_2,
        kVTProfileLevel_H264_High_AutoLevel,
    };
    count = std::size(names);
    return names;
}

// "H264_<profile>_<level>" split at its underscores.
struct NameParts {
    std::string profile, level;
};

NameParts partsOf(const std::string& name) {
    const size_t first = name.find('_'), second = name.find('_', first + 1);
    return {name.substr(first + 1, second - first - 1), name.substr(second + 1)};
}

// "3_1" is level 3.1, written 31 in the stream.
int levelIdcOf(const std::string& level) {
    return (level[0] - '0') * 10 + (level[2] - '0');
}

struct SpsHead {
    int profileIdc = -1, levelIdc = -1;
};

// The profile and level of the first sequence parameter set in Annex B bytes.
std::optional<SpsHead> spsIn(const uint8_t* data, int size) {
    for (int i = 0; i + 6 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1f) == 7) {
            return SpsHead{data[i + 4], data[i + 6]};
        }
    }
    return std::nullopt;
}

// Encodes one grey 64x64 frame with x264 (its default preset) under `profile` and `level`
// (FF_LEVEL_UNKNOWN: x264 picks) and reads the SPS it writes.
std::optional<SpsHead> encodeOneFrame(int profile, int level) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        return std::nullopt;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = 64;
    context->height = 64;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = {1, 25};
    context->thread_count = 1;
    context->profile = profile;
    context->level = level;
    std::optional<SpsHead> sps;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    frame->format = context->pix_fmt;
    frame->width = context->width;
    frame->height = context->height;
    if (avcodec_open2(context, codec, nullptr) == 0 && av_frame_get_buffer(frame, 0) == 0) {
        for (int plane = 0; plane < 3; ++plane) {
            const int rows = plane == 0 ? frame->height : frame->height / 2;
            std::fill_n(frame->data[plane], frame->linesize[plane] * rows, uint8_t(128));
        }
        frame->pts = 0;
        avcodec_send_frame(context, frame);
        avcodec_send_frame(context, nullptr);
        while (!sps && avcodec_receive_packet(context, packet) == 0) {
            sps = spsIn(packet->data, packet->size);
            av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return sps;
}

} // namespace

TEST(ProfileMappingTest, FFmpegNamesTheProfileOfEveryName) {
    size_t count = 0;
    const char* const* names = h264Names(count);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(names[i]);
        int profile = FF_PROFILE_UNKNOWN, level = FF_LEVEL_UNKNOWN;
        QRVFFmpegStreamingEngine::getH264FFmpegProfileFromVTProfile(names[i], &profile, &level);
        const NameParts parts = partsOf(names[i]);
        const char* ffmpegName = avcodec_profile_name(AV_CODEC_ID_H264, profile);
        ASSERT_NE(ffmpegName, nullptr);
        EXPECT_EQ(ffmpegName, parts.profile);
        // A named level is the level; "AutoLevel" leaves the choice to the encoder (0).
        EXPECT_EQ(level, parts.level == "AutoLevel" ? 0 : levelIdcOf(parts.level));
    }
}

// x264 writes no Extended profile, so those two names are checked by FFmpeg's name alone.
TEST(ProfileMappingTest, X264WritesTheMappedProfileAndLevelIntoTheStream) {
    const auto autoLevel = encodeOneFrame(FF_PROFILE_H264_HIGH, FF_LEVEL_UNKNOWN);
    if (!autoLevel) {
        GTEST_SKIP() << "FFmpeg has no libx264 encoder";
    }
    size_t count = 0;
    const char* const* names = h264Names(count);
    for (size_t i = 0; i < count; ++i) {
        const NameParts parts = partsOf(names[i]);
        if (parts.profile == "Extended") {
            continue;
        }
        SCOPED_TRACE(names[i]);
        int profile = FF_PROFILE_UNKNOWN, level = FF_LEVEL_UNKNOWN;
        QRVFFmpegStreamingEngine::getH264FFmpegProfileFromVTProfile(names[i], &profile, &level);
        const auto sps = encodeOneFrame(profile, level);
        ASSERT_TRUE(sps);
        EXPECT_EQ(sps->profileIdc, parts.profile == "Baseline" ? 66 : parts.profile == "Main" ? 77 : 100);
        EXPECT_EQ(sps->levelIdc, parts.level == "AutoLevel" ? autoLevel->levelIdc : levelIdcOf(parts.level));
    }
}

TEST(ProfileMappingTest, UnknownNamesLeaveOutputsUntouched) {
    for (const char* name : {"HEVC_Main_AutoLevel", "", "h264_main_autolevel", "H264_Baseline_1_0",
                             "H264_ConstrainedHigh_AutoLevel", "kVTProfileLevel_H264_Main_AutoLevel"}) {
        int profile = FF_PROFILE_UNKNOWN, level = FF_LEVEL_UNKNOWN;
        QRVFFmpegStreamingEngine::getH264FFmpegProfileFromVTProfile(name, &profile, &level);
        EXPECT_EQ(profile, FF_PROFILE_UNKNOWN) << name;
        EXPECT_EQ(level, FF_LEVEL_UNKNOWN) << name;
    }
}
