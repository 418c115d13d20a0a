/*
 * Maps a profile-level name to the profile and level numbers that FFmpeg's codec context takes. It
 * does a linear search of a fixed table, and the first row whose name matches writes its pair into
 * whichever out-pointers are non-null.
 */
#include "QRVFFmpegStreamingEngine.h"

void QRVFFmpegStreamingEngine::getH264FFmpegProfileFromVTProfile(const std::string& profileName, int* profile,
                                                                 int* level) {
    struct Row {
        // Each row holds a reference to the named constant, so the lookup reads the constant's
        // string at the moment it runs.
        const char* const& name;
        int profile;
        int level;
    };
    // The level is the name's level times ten: for example, Main_3_1 gives 77 and 31. AutoLevel
    // rows give level 0.
    static const Row rows[] = {
        {kVTProfileLevel_H264_Baseline_1_3, 66, 13},      {kVTProfileLevel_H264_Baseline_3_0, 66, 30},
        {kVTProfileLevel_H264_Baseline_3_1, 66, 31},      {kVTProfileLevel_H264_Baseline_3_2, 66, 32},
        {kVTProfileLevel_H264_Baseline_4_0, 66, 40},      {kVTProfileLevel_H264_Baseline_4_1, 66, 41},
        {kVTProfileLevel_H264_Baseline_4_2, 66, 42},      {kVTProfileLevel_H264_Baseline_5_0, 66, 50},
        {kVTProfileLevel_H264_Baseline_5_1, 66, 51},      {kVTProfileLevel_H264_Baseline_5_2, 66, 52},
        {kVTProfileLevel_H264_Baseline_AutoLevel, 66, 0}, {kVTProfileLevel_H264_Main_3_0, 77, 30},
        {kVTProfileLevel_H264_Main_3_1, 77, 31},          {kVTProfileLevel_H264_Main_3_2, 77, 32},
        {kVTProfileLevel_H264_Main_4_0, 77, 40},          {kVTProfileLevel_H264_Main_4_1, 77, 41},
        {kVTProfileLevel_H264_Main_4_2, 77, 42},          {kVTProfileLevel_H264_Main_5_0, 77, 50},
        {kVTProfileLevel_H264_Main_5_1, 77, 51},          {kVTProfileLevel_H264_Main_5_2, 77, 52},
        {kVTProfileLevel_H264_Main_AutoLevel, 77, 0},     {kVTProfileLevel_H264_Extended_5_0, 88, 50},
        {kVTProfileLevel_H264_Extended_AutoLevel, 88, 0}, {kVTProfileLevel_H264_High_3_0, 100, 30},
        {kVTProfileLevel_H264_High_3_1, 100, 31},         {kVTProfileLevel_H264_High_3_2, 100, 32},
        {kVTProfileLevel_H264_High_4_0, 100, 40},         {kVTProfileLevel_H264_High_4_1, 100, 41},
        {kVTProfileLevel_H264_High_4_2, 100, 42},         {kVTProfileLevel_H264_High_5_0, 100, 50},
        {kVTProfileLevel_H264_High_5_1, 100, 51},         {kVTProfileLevel_H264_High_5_2, 100, 52},
        {kVTProfileLevel_H264_High_AutoLevel, 100, 0},
    };
    for (const auto& row : rows) {
        // Comparing a std::string with a C string compares the characters, not the pointers.
        if (profileName == row.name) {
            if (profile) {
                *profile = row.profile;
            }
            if (level) {
                *level = row.level;
            }
            // An unknown name returns without writing, so callers keep whatever the outputs
            // already held, such as a codec context's defaults.
            return;
        }
    }
}
