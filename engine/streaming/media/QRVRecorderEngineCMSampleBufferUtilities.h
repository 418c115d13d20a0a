#pragma once

#include "CoreMedia.h"
#include "QRVExport.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Keys of values that travel with a video frame in its first sample-attachment dictionary.
QRV_EXPORT extern const char* const QRVTimecodeAttachement;       // "Timecode"
QRV_EXPORT extern const char* const QRVTimecodeBreakAttachement;  // "TimecodeBreak"
QRV_EXPORT extern const char* const QRVStartNewSegmentAttachment; // "StartNewSegment"
// A QRVCMSampleBuffer holding the caption buffer that belongs to the frame.
QRV_EXPORT extern const char* const QRVCCSampleBufferAttachment; // "CCSampleBuffer"

// Display names of the 32 H.264 NAL unit types, indexed by type.
QRV_EXPORT extern const char* const RecorderEngineNaluTypesStrings[32];

// Attachments, picture types, timing and Annex B conversion of sample buffers.
class QRV_EXPORT QRVRecorderEngineCMSampleBufferUtilities {
public:
    using SampleBufferRef = std::shared_ptr<qrv::SampleBuffer>;
    enum FrameType { I = 0, P = 1, B = 2, Unknown = 3 };

    // Sets the value in the first sample-attachment dictionary, making the attachments array when
    // needed; a buffer without samples has no dictionary and is left alone.
    static void setAttachmentObject(const qrv::AttachmentValue& value, const std::string& key,
                                    const SampleBufferRef& buffer);
    static void removeAttachmentForKey(const std::string& key, const SampleBufferRef& buffer);
    static void setAttachments(const qrv::Attachments& attachments, const SampleBufferRef& buffer);
    static std::optional<qrv::AttachmentValue> attachmentObjectForKey(const std::string& key,
                                                                      const SampleBufferRef& buffer);
    static std::optional<qrv::AttachmentValue> attachmentNumberForKey(const std::string& key,
                                                                      const SampleBufferRef& buffer);
    static std::optional<qrv::AttachmentValue::Array> attachmentArrayForKey(const std::string& key,
                                                                            const SampleBufferRef& buffer);
    // The same on the head of a queue, which stays queued.
    static std::optional<qrv::AttachmentValue> attachmentObjectForKey(const std::string& key,
                                                                      const qrv::BufferQueue* queue);
    static std::optional<qrv::AttachmentValue> numberForKey(const std::string& key,
                                                            const qrv::BufferQueue* queue);
    static void copyAttachementForKey(const std::string& key, const SampleBufferRef& from,
                                      const SampleBufferRef& to);

    // Marks the picture dependencies of a coding type (0 I, 1 P, other B); keys already present
    // keep their values.
    static void appendAttachmentsIntoBuffer(const SampleBufferRef& buffer, int pictureCodingType);
    static int frameTypeFromSampleBuffer(const SampleBufferRef& buffer);
    static std::string stringFromFrameType(int frameType);

    // A copy with every valid presentation and decode time moved by `shift`; the status of the
    // failing step, 0 on success.
    static int32_t CMSampleBufferCreateCopyByShiftingTiming(const SampleBufferRef& source, qrv::CMTime shift,
                                                            SampleBufferRef* out);

    // A one-sample AVCC (4-byte lengths) buffer with the source's first timing and `format`, written
    // to new storage: the source keeps its bytes. Start codes of 3 and 4 bytes are accepted. SPS and
    // PPS groups after the first unit are left out. Nil and a message in errorString on failure.
    static SampleBufferRef
    avccSampleBufferFromAnnexBSampleBuffer(const SampleBufferRef& source,
                                           const std::shared_ptr<const qrv::FormatDescription>& format,
                                           std::string* errorString);
    // In place: every 4-byte start code becomes the big-endian length of its unit and SPS/PPS
    // groups after the first unit are removed. Answers the new size; 0 with the bytes untouched
    // when the frame does not begin with 00 00 00 01, holds a 3-byte start code, or has a start
    // code with no unit after it.
    static size_t convertAnnexBFrame(uint8_t* frame, size_t size);
};
