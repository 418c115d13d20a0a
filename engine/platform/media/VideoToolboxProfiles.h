#pragma once

#include "QRVExport.h"

// Names of the hardware encoder's profile-level settings. A preset stores the text of one of
// them (its name without the "kVTProfileLevel_" prefix, such as "H264_Main_AutoLevel").

QRV_EXPORT extern const char* const kVTProfileLevel_H264_Baseline_1_3;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_Baseline_3_0;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_Baseline_3_1;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_Baseline_3_2;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_Baseline_4_0;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_Baseline_4_1;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_Baseline_4_2;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_Baseline_5_0;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_Baseline_5_1;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_Baseline_5_2;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_Baseline_AutoLevel;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_Main_3_0;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_Main_3_1;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_Main_3_2;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_Main_4_0;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_Main_4_1;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_Main_4_2;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_Main_5_0;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_Main_5_1;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_Main_5_2;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_Main_AutoLevel;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_Extended_5_0;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_Extended_AutoLevel;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_High_3_0;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_High_3_1;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_High_3_2;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_High_4_0;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_High_4_1;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_High_4_2;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_High_5_0;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_High_5_1;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_High_5_2;
QRV_EXPORT extern const char* const kVTProfileLevel_H264_High_AutoLevel;

QRV_EXPORT extern const char* const kVTProfileLevel_HEVC_Main_AutoLevel;
QRV_EXPORT extern const char* const kVTProfileLevel_HEVC_Main10_AutoLevel;
