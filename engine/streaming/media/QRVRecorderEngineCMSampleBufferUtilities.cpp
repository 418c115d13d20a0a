/*
 * Reads and writes the first sample-attachment dictionary of sample buffers, maps those
 * attachments to and from I, P and B frame kinds, shifts sample timing, and rewrites Annex B video
 * as 4-byte length-prefixed units, either into a new sample buffer or in place. Getters go through
 * firstAttachment and setters through updateSampleAttachments, each touching only dictionary 0.
 * Both Annex B paths share scan and the rule that drops SPS/PPS groups after the first unit.
 */
#include "QRVRecorderEngineCMSampleBufferUtilities.h"

#include "AnnexB.h"

#include <cstdio>
#include <cstring>

using namespace qrv;
namespace key = qrv::sampleattachmentkey;

// Key strings under which these values are stored in attachment dictionaries.
const char* const QRVTimecodeAttachement = "Timecode";
const char* const QRVTimecodeBreakAttachement = "TimecodeBreak";
const char* const QRVStartNewSegmentAttachment = "StartNewSegment";
const char* const QRVCCSampleBufferAttachment = "CCSampleBuffer";

// Display names indexed by the low five bits of a NAL header byte, so each index from 0 to 31 has
// an entry.
const char* const RecorderEngineNaluTypesStrings[32] = {
    "0: Unspecified (non-VCL)",
    "1: Coded slice of a non-IDR picture (VCL)",
    "2: Coded slice data partition A (VCL)",
    "3: Coded slice data partition B (VCL)",
    "4: Coded slice data partition C (VCL)",
    "5: Coded slice of an IDR picture (VCL)",
    "6: Supplemental enhancement information (SEI) (non-VCL)",
    "7: Sequence parameter set (non-VCL)",
    "8: Picture parameter set (non-VCL)",
    "9: Access unit delimiter (non-VCL)",
    "10: End of sequence (non-VCL)",
    "11: End of stream (non-VCL)",
    "12: Filler data (non-VCL)",
    "13: Sequence parameter set extension (non-VCL)",
    "14: Prefix NAL unit (non-VCL)",
    "15: Subset sequence parameter set (non-VCL)",
    "16: Reserved (non-VCL)",
    "17: Reserved (non-VCL)",
    "18: Reserved (non-VCL)",
    "19: Coded slice of an auxiliary coded picture without partitioning (non-VCL)",
    "20: Coded slice extension (non-VCL)",
    "21: Coded slice extension for depth view components (non-VCL)",
    "22: Reserved (non-VCL)",
    "23: Reserved (non-VCL)",
    "24: STAP-A Single-time aggregation packet (non-VCL)",
    "25: STAP-B Single-time aggregation packet (non-VCL)",
    "26: MTAP16 Multi-time aggregation packet (non-VCL)",
    "27: MTAP24 Multi-time aggregation packet (non-VCL)",
    "28: FU-A Fragmentation unit (non-VCL)",
    "29: FU-B Fragmentation unit (non-VCL)",
    "30: Unspecified (non-VCL)",
    "31: Unspecified (non-VCL)",
};

namespace {

std::optional<AttachmentValue> firstAttachment(const std::string& k,
                                               const std::shared_ptr<SampleBuffer>& buffer) {
    if (!buffer) {
        return std::nullopt;
    }
    // Only the first sample's dictionary is consulted; a missing dictionary and a missing key both
    // give none.
    auto dict = buffer->sampleAttachments(0);
    if (!dict) {
        return std::nullopt;
    }
    auto it = dict->find(k);
    if (it == dict->end()) {
        return std::nullopt;
    }
    return it->second;
}

std::string formatStatus(const char* format, int32_t status) {
    char text[160];
    // Text longer than 159 characters is cut short by snprintf.
    std::snprintf(text, sizeof text, format, static_cast<int>(status));
    return text;
}

void putBE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

} // namespace

void QRVRecorderEngineCMSampleBufferUtilities::setAttachmentObject(const AttachmentValue& value,
                                                                   const std::string& k,
                                                                   const SampleBufferRef& buffer) {
    if (!buffer) {
        return;
    }
    // When the buffer holds no dictionary, nothing is stored.
    buffer->updateSampleAttachments(true, [&](std::vector<Attachments>& dicts) {
        if (!dicts.empty()) {
            dicts[0][k] = value;
        }
    });
}

void QRVRecorderEngineCMSampleBufferUtilities::removeAttachmentForKey(const std::string& k,
                                                                      const SampleBufferRef& buffer) {
    if (!buffer) {
        return;
    }
    // Erasing an absent key changes nothing.
    buffer->updateSampleAttachments(false, [&](std::vector<Attachments>& dicts) {
        if (!dicts.empty()) {
            dicts[0].erase(k);
        }
    });
}

void QRVRecorderEngineCMSampleBufferUtilities::setAttachments(const Attachments& attachments,
                                                              const SampleBufferRef& buffer) {
    // An empty set returns before touching the buffer; given entries overwrite keys already
    // present.
    if (!buffer || attachments.empty()) {
        return;
    }
    buffer->updateSampleAttachments(true, [&](std::vector<Attachments>& dicts) {
        if (dicts.empty()) {
            return;
        }
        for (const auto& [k, v] : attachments) {
            dicts[0][k] = v;
        }
    });
}

std::optional<AttachmentValue>
QRVRecorderEngineCMSampleBufferUtilities::attachmentObjectForKey(const std::string& k,
                                                                 const SampleBufferRef& buffer) {
    return firstAttachment(k, buffer);
}

std::optional<AttachmentValue>
QRVRecorderEngineCMSampleBufferUtilities::attachmentNumberForKey(const std::string& k,
                                                                 const SampleBufferRef& buffer) {
    auto v = firstAttachment(k, buffer);
    if (!v || !v->isNumber()) {
        return std::nullopt;
    }
    return v;
}

std::optional<AttachmentValue::Array>
QRVRecorderEngineCMSampleBufferUtilities::attachmentArrayForKey(const std::string& k,
                                                                const SampleBufferRef& buffer) {
    auto v = firstAttachment(k, buffer);
    if (!v || !v->isArray()) {
        return std::nullopt;
    }
    // Returns a copy of the array held in the variant.
    return std::get<AttachmentValue::Array>(v->value);
}

std::optional<AttachmentValue>
QRVRecorderEngineCMSampleBufferUtilities::attachmentObjectForKey(const std::string& k,
                                                                 const BufferQueue* queue) {
    // Only the queue's head buffer is read; a null queue gives none.
    return queue ? firstAttachment(k, queue->head()) : std::nullopt;
}

std::optional<AttachmentValue>
QRVRecorderEngineCMSampleBufferUtilities::numberForKey(const std::string& k, const BufferQueue* queue) {
    return queue ? attachmentNumberForKey(k, queue->head()) : std::nullopt;
}

void QRVRecorderEngineCMSampleBufferUtilities::copyAttachementForKey(const std::string& k,
                                                                     const SampleBufferRef& from,
                                                                     const SampleBufferRef& to) {
    // Copying a buffer onto itself is skipped, and a key missing from the source leaves the target
    // unchanged.
    if (!from || !to || from == to) {
        return;
    }
    if (auto v = firstAttachment(k, from)) {
        setAttachmentObject(*v, k, to);
    }
}

void QRVRecorderEngineCMSampleBufferUtilities::appendAttachmentsIntoBuffer(const SampleBufferRef& buffer,
                                                                           int pictureCodingType) {
    if (!buffer) {
        return;
    }
    Attachments marks;
    // Value 0 writes marks without NotSync, 1 marks a frame that depends on others, and any other
    // value also marks that no frame depends on it; frameTypeFromSampleBuffer reads these back as
    // I, P and B.
    if (pictureCodingType == 0) {
        marks = {{key::DependsOnOthers, false}, {key::EarlierDisplayTimesAllowed, false}};
    } else if (pictureCodingType == 1) {
        marks = {
            {key::NotSync, true}, {key::DependsOnOthers, true}, {key::EarlierDisplayTimesAllowed, false}};
    } else {
        marks = {{key::NotSync, true},
                 {key::DependsOnOthers, true},
                 {key::EarlierDisplayTimesAllowed, false},
                 {key::IsDependedOnByOthers, false}};
    }
    buffer->updateSampleAttachments(true, [&](std::vector<Attachments>& dicts) {
        if (!dicts.empty()) {
            dicts[0].insert(marks.begin(), marks.end()); // present keys keep their values
        }
    });
}

int QRVRecorderEngineCMSampleBufferUtilities::frameTypeFromSampleBuffer(const SampleBufferRef& buffer) {
    const auto dict = buffer ? buffer->sampleAttachments(0) : std::nullopt;
    auto get = [&](const std::string& k) -> const AttachmentValue* {
        if (!dict) {
            return nullptr;
        }
        auto it = dict->find(k);
        return it == dict->end() ? nullptr : &it->second;
    };
    // Checks run in order: DependsOnOthers missing or false gives I; then missing NotSync gives
    // Unknown; PartialSync present gives I; IsDependedOnByOthers missing or true gives P;
    // otherwise B. Marks written with pictureCodingType 2 set IsDependedOnByOthers false and so
    // read back as B.
    const AttachmentValue* depends = get(key::DependsOnOthers);
    if (!depends || !depends->boolValue()) {
        return I;
    }
    if (!get(key::NotSync)) {
        return Unknown;
    }
    if (get(key::PartialSync)) {
        return I;
    }
    const AttachmentValue* dependedOn = get(key::IsDependedOnByOthers);
    if (!dependedOn || dependedOn->boolValue()) {
        return P;
    }
    return B;
}

std::string QRVRecorderEngineCMSampleBufferUtilities::stringFromFrameType(int frameType) {
    switch (frameType) {
    case I:
        return "i";
    case P:
        return "p";
    case B:
        return "b";
    default:
        return "unknown";
    }
}

int32_t QRVRecorderEngineCMSampleBufferUtilities::CMSampleBufferCreateCopyByShiftingTiming(
    const SampleBufferRef& source, CMTime shift, SampleBufferRef* out) {
    if (!source || !out) {
        return cmstatus::requiredParameterMissing;
    }
    // Invalid timestamps stay invalid; valid ones move by shift, so a PTS of 10 s shifted by -2 s
    // becomes 8 s. The status of createCopyWithNewTiming is returned as is.
    std::vector<SampleTimingInfo> timing = source->sampleTimingInfoArray();
    for (auto& t : timing) {
        if (t.presentationTimeStamp.isValid()) {
            t.presentationTimeStamp = CMTimeAdd(t.presentationTimeStamp, shift);
        }
        if (t.decodeTimeStamp.isValid()) {
            t.decodeTimeStamp = CMTimeAdd(t.decodeTimeStamp, shift);
        }
    }
    return SampleBuffer::createCopyWithNewTiming(source, std::move(timing), out);
}

std::shared_ptr<SampleBuffer>
QRVRecorderEngineCMSampleBufferUtilities::avccSampleBufferFromAnnexBSampleBuffer(
    const SampleBufferRef& source, const std::shared_ptr<const FormatDescription>& format,
    std::string* errorString) {
    // Each failure formats its message with the status number into errorString, when one is given,
    // and returns null.
    auto fail = [&](const char* fmt, int32_t status) -> SampleBufferRef {
        if (errorString) {
            *errorString = formatStatus(fmt, status);
        }
        return nullptr;
    };
    if (!source || !source->dataBuffer()) {
        return fail("Failed to get data pointer %i", cmstatus::requiredParameterMissing);
    }
    const auto& data = source->dataBuffer();
    if (data->isEmpty()) {
        return fail("Failed to get data pointer %i", cmstatus::blockBufferEmpty);
    }
    SampleTimingInfo timing;
    // Only the first sample's timing is used, and the new buffer holds a single sample.
    if (auto st = source->sampleTimingInfo(0, &timing); st != cmstatus::noErr) {
        return fail("Failed to get SampleBuffer Timing %i", st);
    }
    // 3-byte start codes are accepted here, and zeros trailing a unit are left out.
    auto units = annexb::scan(data->data(), data->length(), false);
    if (!units) {
        return fail("Failed to create AVCC SampleBuffer from Annex-B SampleBuffer %i",
                    cmstatus::invalidParameter);
    }
    annexb::dropInBandParameterSets(data->data(), *units);
    // Each unit takes 4 length bytes plus its body: units of 2 and 3 bytes give 13 bytes.
    size_t outSize = 0;
    for (const auto& u : *units) {
        outSize += 4 + (u.end - u.begin);
    }
    Bytes avcc;
    avcc.reserve(outSize);
    for (const auto& u : *units) {
        uint8_t length[4];
        putBE32(length, uint32_t(u.end - u.begin));
        avcc.insert(avcc.end(), length, length + 4);
        avcc.insert(avcc.end(), data->data() + u.begin, data->data() + u.end);
    }
    SampleBufferRef out;
    // One sample whose size is the whole length-prefixed buffer.
    const int32_t st =
        SampleBuffer::create(BlockBuffer::create(std::move(avcc)), format, 1, {timing}, {outSize}, &out);
    if (st != cmstatus::noErr) {
        return fail("Failed to create AVCC SampleBuffer from Annex-B SampleBuffer %i", st);
    }
    return out;
}

// Returns the new length, or 0 for a null frame or one not made entirely of 4-byte start codes.
size_t QRVRecorderEngineCMSampleBufferUtilities::convertAnnexBFrame(uint8_t* frame, size_t size) {
    if (!frame) {
        return 0;
    }
    // Validate first so that a refused frame keeps every byte.
    auto units = annexb::scan(frame, size, true);
    if (!units) {
        return 0;
    }
    // Every code is 4 bytes and the first sits at offset 0; walk the codes as found and compact.
    size_t last = 0;       // start code of the unit whose length is not yet written
    bool skipping = false; // inside an in-band SPS/PPS group that is being removed
    size_t removed = 0;    // bytes removed so far (units are shifted down by this)
    for (size_t k = 1; k < units->size(); ++k) {
        // A unit's code sits 4 bytes before its body, moved down by the bytes removed ahead of it.
        const size_t code = (*units)[k].begin - 4 - removed;
        const int type = frame[code + 4] & 0x1F;
        if (skipping) {
            if (type == 8) {
                continue;
            }
            // For A, SPS, PPS and B of 2 bytes each with codes at 0, 6, 12 and 18 (size 24),
            // reaching B moves everything from 18 down to 6, removing 12 bytes; the end then
            // writes B's length 2 at 6 and returns 12.
            const size_t gap = code - last;
            std::memmove(frame + last, frame + code, size - removed - code);
            removed += gap;
            skipping = false;
            continue; // the unit now starts at `last`, whose length comes next
        }
        // Each length is written one unit late, into the previous code's place, once the next code
        // shows where that unit ended.
        putBE32(frame + last, uint32_t(code - last - 4));
        last = code;
        // The SPS's code slot stays as last, so when its group is removed the next unit lands
        // there.
        if (type == 7) {
            skipping = true;
        }
    }
    const size_t newSize = size - removed;
    // The final unit runs to the new end of the frame.
    putBE32(frame + last, uint32_t(newSize - last - 4));
    return newSize;
}
