#pragma once

#include "BlockBuffer.h"
#include "CMTime.h"
#include "FormatDescription.h"
#include "QRVExport.h"
#include "SampleAttachments.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qrv {

struct SampleTimingInfo {
    CMTime duration;
    CMTime presentationTimeStamp;
    CMTime decodeTimeStamp;
};

// Encoded media samples with their timing, sizes and format, shared by std::shared_ptr. The data,
// format, timing and sizes never change after creation; the per-sample attachment dictionaries
// may be read and written from several threads and sit behind a mutex.
class QRV_EXPORT SampleBuffer {
public:
    // `timing` holds one entry for all samples or one per sample (or none); `sampleSizes` one
    // entry for all, one per sample, or none. Status invalidEntryCount when the counts do not fit,
    // blockBufferBadOffset when the sizes add up to more than the data.
    static int32_t create(std::shared_ptr<BlockBuffer> data, std::shared_ptr<const FormatDescription> format,
                          size_t numSamples, std::vector<SampleTimingInfo> timing,
                          std::vector<size_t> sampleSizes, std::shared_ptr<SampleBuffer>* out);
    // A copy sharing data, format and sizes with new timing; the attachments are copied.
    static int32_t createCopyWithNewTiming(const std::shared_ptr<SampleBuffer>& source,
                                           std::vector<SampleTimingInfo> timing,
                                           std::shared_ptr<SampleBuffer>* out);

    const std::shared_ptr<BlockBuffer>& dataBuffer() const { return data_; }
    const std::shared_ptr<const FormatDescription>& formatDescription() const { return format_; }
    size_t numSamples() const { return numSamples_; }
    // Bytes of sample `index` (the common size when one size covers all); 0 out of range.
    size_t sampleSize(size_t index) const;
    size_t totalSampleSize() const;
    // The timing entries as stored (one for all samples, one per sample, or none).
    const std::vector<SampleTimingInfo>& sampleTimingInfoArray() const { return timing_; }
    int32_t sampleTimingInfo(size_t index, SampleTimingInfo* out) const;
    CMTime presentationTimeStamp() const;
    CMTime decodeTimeStamp() const;
    // Sum of the sample durations; invalid when a duration is.
    CMTime duration() const;

    // A copy of the dictionary of sample `index`; none when the attachments array was never made.
    std::optional<Attachments> sampleAttachments(size_t index) const;
    bool hasSampleAttachmentsArray() const;
    // Runs `change` on the attachments array under the lock. With createIfNecessary the array is
    // made first (one empty dictionary per sample); without it, an absent array skips the call.
    void updateSampleAttachments(bool createIfNecessary,
                                 const std::function<void(std::vector<Attachments>&)>& change);

private:
    SampleBuffer() = default;

    std::shared_ptr<BlockBuffer> data_;
    std::shared_ptr<const FormatDescription> format_;
    size_t numSamples_ = 0;
    std::vector<SampleTimingInfo> timing_;
    std::vector<size_t> sizes_;

    mutable std::mutex attachmentsMutex_;
    std::optional<std::vector<Attachments>> attachments_;
};

} // namespace qrv
