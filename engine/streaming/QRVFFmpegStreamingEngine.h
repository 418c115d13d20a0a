#pragma once

#include "QRVBaseStreamingEngine.h"
#include "VideoToolboxProfiles.h"

#include <string>

// The engine that publishes through FFmpeg.
class QRV_EXPORT QRVFFmpegStreamingEngine : public QRVBaseStreamingEngine {
public:
    using QRVBaseStreamingEngine::QRVBaseStreamingEngine;

    // The FFmpeg profile (H.264 profile_idc) and level (ten times the H.264 level, 0 automatic)
    // of a profile-level name such as "H264_Main_AutoLevel". A name that matches no row writes
    // nothing: both out-values keep what they held.
    static void getH264FFmpegProfileFromVTProfile(const std::string& profileName, int* profile, int* level);
};
