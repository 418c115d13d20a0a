#include "QRVFFmpegStreamingEngine.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

TEST(ProfileMappingTest, EveryRow) {
    struct Row {
        const char* name;
        int profile, level;
    } rows[] = {
        {"H264_Baseline_1_3", 66, 13}, {"H264_Baseline_3_0", 66, 30},      {"H264_Baseline_3_1", 66, 31},
        {"H264_Baseline_3_2", 66, 32}, {"H264_Baseline_4_0", 66, 40},      {"H264_Baseline_4_1", 66, 41},
        {"H264_Baseline_4_2", 66, 42}, {"H264_Baseline_5_0", 66, 50},      {"H264_Baseline_5_1", 66, 51},
        {"H264_Baseline_5_2", 66, 52}, {"H264_Baseline_AutoLevel", 66, 0}, {"H264_Main_3_0", 77, 30},
        {"H264_Main_3_1", 77, 31},     {"H264_Main_3_2", 77, 32},          {"H264_Main_4_0", 77, 40},
        {"H264_Main_4_1", 77, 41},     {"H264_Main_4_2", 77, 42},          {"H264_Main_5_0", 77, 50},
        {"H264_Main_5_1", 77, 51},     {"H264_Main_5_2", 77, 52},          {"H264_Main_AutoLevel", 77, 0},
        {"H264_Extended_5_0", 88, 50}, {"H264_Extended_AutoLevel", 88, 0}, {"H264_High_3_0", 100, 30},
        {"H264_High_3_1", 100, 31},    {"H264_High_3_2", 100, 32},         {"H264_High_4_0", 100, 40},
        {"H264_High_4_1", 100, 41},    {"H264_High_4_2", 100, 42},         {"H264_High_5_0", 100, 50},
        {"H264_High_5_1", 100, 51},    {"H264_High_5_2", 100, 52},         {"H264_High_AutoLevel", 100, 0},
    };
    ASSERT_EQ(std::size(rows), 33u);
    for (const auto& r : rows) {
        int profile = FF_PROFILE_UNKNOWN, level = FF_LEVEL_UNKNOWN;
        QRVFFmpegStreamingEngine::getH264FFmpegProfileFromVTProfile(r.name, &profile, &level);
        EXPECT_EQ(profile, r.profile) << r.name;
        EXPECT_EQ(level, r.level) << r.name;
    }
    // The numbers are FFmpeg's own profile constants.
    EXPECT_EQ(FF_PROFILE_H264_BASELINE, 66);
    EXPECT_EQ(FF_PROFILE_H264_MAIN, 77);
    EXPECT_EQ(FF_PROFILE_H264_EXTENDED, 88);
    EXPECT_EQ(FF_PROFILE_H264_HIGH, 100);
    EXPECT_STREQ(kVTProfileLevel_H264_Main_AutoLevel, "H264_Main_AutoLevel");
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
