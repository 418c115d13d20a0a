/*
 * Implements sample buffers: create validates the timing and size counts against the sample count
 * and the data length before storing everything unchanged. The accessors expand a single timing or
 * size entry to cover every sample. The attachment dictionaries are the only mutable state; each
 * method that touches them holds attachmentsMutex_, and createCopyWithNewTiming copies them under
 * the source's lock.
 */
#include "SampleBuffer.h"

#include "CMStatus.h"

namespace qrv {

int32_t SampleBuffer::create(std::shared_ptr<BlockBuffer> data,
                             std::shared_ptr<const FormatDescription> format, size_t numSamples,
                             std::vector<SampleTimingInfo> timing, std::vector<size_t> sampleSizes,
                             std::shared_ptr<SampleBuffer>* out) {
    if (!out) {
        return cmstatus::requiredParameterMissing;
    }
    // An empty vector or a single entry is accepted for any sample count; any other length must
    // equal numSamples.
    if (timing.size() > 1 && timing.size() != numSamples) {
        return cmstatus::invalidEntryCount;
    }
    if (sampleSizes.size() > 1 && sampleSizes.size() != numSamples) {
        return cmstatus::invalidEntryCount;
    }
    if (data) {
        size_t total = 0;
        if (sampleSizes.size() == 1) {
            // The comparison uses division so that size times count cannot overflow. For example,
            // 100 bytes hold 3 samples of 33 bytes, but a size of 34 exceeds 100 / 3 and is
            // rejected.
            if (numSamples != 0 && sampleSizes[0] > data->length() / numSamples) {
                return cmstatus::blockBufferBadOffset;
            }
        } else {
            for (size_t s : sampleSizes) {
                // The remaining length is compared before adding, so the running total never
                // passes the data length. For example, with 10 bytes and sizes 4, 4, 4, the third
                // size fails because only 2 bytes remain.
                if (s > data->length() - total) {
                    return cmstatus::blockBufferBadOffset;
                }
                total += s;
            }
        }
    } else if (!sampleSizes.empty() && numSamples > 0) {
        // With no data, sizes are accepted only when all of them are zero.
        for (size_t s : sampleSizes) {
            if (s != 0) {
                return cmstatus::requiredParameterMissing;
            }
        }
    }
    std::shared_ptr<SampleBuffer> b(new SampleBuffer());
    b->data_ = std::move(data);
    b->format_ = std::move(format);
    b->numSamples_ = numSamples;
    b->timing_ = std::move(timing);
    b->sizes_ = std::move(sampleSizes);
    *out = std::move(b);
    return cmstatus::noErr;
}

int32_t SampleBuffer::createCopyWithNewTiming(const std::shared_ptr<SampleBuffer>& source,
                                              std::vector<SampleTimingInfo> timing,
                                              std::shared_ptr<SampleBuffer>* out) {
    if (!source || !out) {
        return cmstatus::requiredParameterMissing;
    }
    std::shared_ptr<SampleBuffer> copy;
    // Going through create re-checks the new timing count against the source's sample count.
    if (auto st = create(source->data_, source->format_, source->numSamples_, std::move(timing),
                         source->sizes_, &copy);
        st != cmstatus::noErr) {
        return st;
    }
    {
        // Only the source is locked; the copy is not yet visible to any other thread.
        std::lock_guard lock(source->attachmentsMutex_);
        copy->attachments_ = source->attachments_;
    }
    *out = std::move(copy);
    return cmstatus::noErr;
}

size_t SampleBuffer::sampleSize(size_t index) const {
    if (index >= numSamples_ || sizes_.empty()) {
        return 0;
    }
    // A single stored size stands for every sample.
    return sizes_.size() == 1 ? sizes_[0] : sizes_[index];
}

size_t SampleBuffer::totalSampleSize() const {
    if (sizes_.size() == 1) {
        // One shared size is multiplied by the count: 188 bytes times 7 samples gives 1316.
        return sizes_[0] * numSamples_;
    }
    size_t total = 0;
    for (size_t s : sizes_) {
        total += s;
    }
    return total;
}

int32_t SampleBuffer::sampleTimingInfo(size_t index, SampleTimingInfo* out) const {
    if (timing_.empty()) {
        return cmstatus::noSampleTimingInfo;
    }
    // Index 0 is allowed on a buffer with zero samples, so its single timing entry can still be
    // read.
    if (index >= numSamples_ && !(numSamples_ == 0 && index == 0)) {
        return cmstatus::sampleIndexOutOfRange;
    }
    if (out) {
        *out = timing_.size() == 1 ? timing_[0] : timing_[index];
    }
    return cmstatus::noErr;
}

CMTime SampleBuffer::presentationTimeStamp() const {
    return timing_.empty() ? CMTime::invalid() : timing_[0].presentationTimeStamp;
}

CMTime SampleBuffer::decodeTimeStamp() const {
    return timing_.empty() ? CMTime::invalid() : timing_[0].decodeTimeStamp;
}

CMTime SampleBuffer::duration() const {
    if (timing_.empty()) {
        return CMTime::invalid();
    }
    if (timing_.size() == 1) {
        const CMTime d = timing_[0].duration;
        if (!d.isNumeric()) {
            return d;
        }
        // A single entry's duration is scaled by the sample count, with 0 treated as 1. For
        // example, 1/30 with 3 samples gives 3/30.
        return CMTime::make(d.value * int64_t(numSamples_ ? numSamples_ : 1), d.timescale);
    }
    CMTime total = CMTime::zero();
    for (const auto& t : timing_) {
        total = CMTimeAdd(total, t.duration);
    }
    return total;
}

std::optional<Attachments> SampleBuffer::sampleAttachments(size_t index) const {
    std::lock_guard lock(attachmentsMutex_);
    if (!attachments_ || index >= attachments_->size()) {
        return std::nullopt;
    }
    // Returns a copy so the caller does not hold a reference to the dictionary after the lock is
    // released.
    return (*attachments_)[index];
}

bool SampleBuffer::hasSampleAttachmentsArray() const {
    std::lock_guard lock(attachmentsMutex_);
    return attachments_.has_value();
}

void SampleBuffer::updateSampleAttachments(bool createIfNecessary,
                                           const std::function<void(std::vector<Attachments>&)>& change) {
    std::lock_guard lock(attachmentsMutex_);
    if (!attachments_) {
        if (!createIfNecessary) {
            return;
        }
        // Creates one empty dictionary per sample. `change` runs while the lock is held, so it
        // must not call this buffer's attachment methods: std::mutex is not recursive.
        attachments_.emplace(numSamples_);
    }
    change(*attachments_);
}

} // namespace qrv
