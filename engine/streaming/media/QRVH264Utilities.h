#pragma once

#include "CoreMedia.h"
#include "QRVExport.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

// Decoder configuration records and elementary streams of H.264 (and HEVC) sample buffers.
class QRV_EXPORT QRVH264Utilities {
public:
    using SampleBufferRef = std::shared_ptr<qrv::SampleBuffer>;

    // The avcC record of the first SPS and PPS in Annex B or 4-byte length-prefixed bytes. None
    // without SPS or PPS, with an SPS under 4 bytes or a unit over 65535 bytes.
    static std::optional<qrv::Bytes> getAVCCDataFromBuffer(const uint8_t* buffer, size_t size);
    // The same over the data of an 'avc1' buffer; none for other buffers.
    static std::optional<qrv::Bytes> getAVCCDataFromSampleBuffer(const SampleBufferRef& buffer);
    // A new 'avc1' description whose "avcC" atom is the record of these bytes; null on failure.
    static std::shared_ptr<const qrv::FormatDescription>
    copyVideoFormatWithSpsAndPps(const uint8_t* bytes, size_t size, int32_t width, int32_t height);
    // Every parameter set of the description, each after 00 00 00 01.
    static std::optional<qrv::Bytes>
    elementaryStreamDataFromFormatDescription(const std::shared_ptr<const qrv::FormatDescription>& format);
    // The Annex B payload of a video frame: an A/53 caption SEI (H.264 with caption data), the
    // parameter sets on a key frame, then the frame's NAL units. None for a null buffer, another
    // codec, or a unit length that is zero or runs past the data.
    static std::optional<qrv::Bytes> elementaryStreamDataFromSampleBuffer(const SampleBufferRef& buffer,
                                                                          const qrv::Bytes& a53CCData);
    // A key frame: the first sample-attachment dictionary exists and NotSync is absent or false.
    static bool containsAnIFrame(const SampleBufferRef& buffer);

    // The caption SEI NAL unit (without start code) for A/53 cc_data, emulation prevention applied;
    // empty for empty data.
    static qrv::Bytes captionSEI(const qrv::Bytes& a53CCData);
};
