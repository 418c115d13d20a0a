#pragma once

#include <cstdint>

// Status codes of the media-buffer layer: 0 is success, every failure a negative number.
namespace qrv::cmstatus {

constexpr int32_t noErr = 0;
constexpr int32_t invalidParameter = -12710;     // a format description got an unusable argument
constexpr int32_t valueNotAvailable = -12718;    // a format description lacks the asked value
constexpr int32_t blockBufferBadOffset = -12703; // offset or length outside a block buffer
constexpr int32_t blockBufferEmpty = -12705;     // a block buffer with no bytes
constexpr int32_t allocationFailed = -12730;     // a sample buffer could not be made
constexpr int32_t requiredParameterMissing = -12731;
constexpr int32_t noSampleTimingInfo = -12736; // a sample buffer holds no timing
constexpr int32_t invalidEntryCount = -12737;  // counts of samples, sizes and timings disagree
constexpr int32_t sampleIndexOutOfRange = -12733;
constexpr int32_t noSampleSizes = -12735;
constexpr int32_t parameterSetIndexOutOfRange = -12712;

} // namespace qrv::cmstatus
