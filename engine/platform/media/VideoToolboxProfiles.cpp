#include "VideoToolboxProfiles.h"

const char* const kVTProfileLevel_H264_Baseline_1_3 = "H264_Baseline_1_3";
const char* const kVTProfileLevel_H264_Baseline_3_0 = "H264_Baseline_3_0";
const char* const kVTProfileLevel_H264_Baseline_3_1 = "H264_Baseline_3_1";
const char* const kVTProfileLevel_H264_Baseline_3_2 = "H264_Baseline_3_2";
const char* const kVTProfileLevel_H264_Baseline_4_0 = "H264_Baseline_4_0";
const char* const kVTProfileLevel_H264_Baseline_4_1 = "H264_Baseline_4_1";
const char* const kVTProfileLevel_H264_Baseline_4_2 = "H264_Baseline_4_2";
const char* const kVTProfileLevel_H264_Baseline_5_0 = "H264_Baseline_5_0";
const char* const kVTProfileLevel_H264_Baseline_5_1 = "H264_Baseline_5_1";
const char* const kVTProfileLevel_H264_Baseline_5_2 = "H264_Baseline_5_2";
const char* const kVTProfileLevel_H264_Baseline_AutoLevel = "H264_Baseline_AutoLevel";
const char* const kVTProfileLevel_H264_Main_3_0 = "H264_Main_3_0";
const char* const kVTProfileLevel_H264_Main_3_1 = "H264_Main_3_1";
const char* const kVTProfileLevel_H264_Main_3_2 = "H264_Main_3_2";
const char* const kVTProfileLevel_H264_Main_4_0 = "H264_Main_4_0";
const char* const kVTProfileLevel_H264_Main_4_1 = "H264_Main_4_1";
const char* const kVTProfileLevel_H264_Main_4_2 = "H264_Main_4_2";
const char* const kVTProfileLevel_H264_Main_5_0 = "H264_Main_5_0";
const char* const kVTProfileLevel_H264_Main_5_1 = "H264_Main_5_1";
const char* const kVTProfileLevel_H264_Main_5_2 = "H264_Main_5_2";
const char* const kVTProfileLevel_H264_Main_AutoLevel = "H264_Main_AutoLevel";
const char* const kVTProfileLevel_H264_Extended_5_0 = "H264_Extended_5_0";
const char* const kVTProfileLevel_H264_Extended_AutoLevel = "H264_Extended_AutoLevel";
const char* const kVTProfileLevel_H264_High_3_0 = "H264_High_3_0";
const char* const kVTProfileLevel_H264_High_3_1 = "H264_High_3_1";
const char* const kVTProfileLevel_H264_High_3_2 = "H264_High_3_2";
const char* const kVTProfileLevel_H264_High_4_0 = "H264_High_4_0";
const char* const kVTProfileLevel_H264_High_4_1 = "H264_High_4_1";
const char* const kVTProfileLevel_H264_High_4_2 = "H264_High_4_2";
const char* const kVTProfileLevel_H264_High_5_0 = "H264_High_5_0";
const char* const kVTProfileLevel_H264_High_5_1 = "H264_High_5_1";
const char* const kVTProfileLevel_H264_High_5_2 = "H264_High_5_2";
const char* const kVTProfileLevel_H264_High_AutoLevel = "H264_High_AutoLevel";

const char* const kVTProfileLevel_HEVC_Main_AutoLevel = "HEVC_Main_AutoLevel";
const char* const kVTProfileLevel_HEVC_Main10_AutoLevel = "HEVC_Main10_AutoLevel";
