#pragma once

#include "Bytes.h"
#include "FourCC.h"
#include "QRVExport.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qrv {

// What the samples of a buffer are: media type, codec FourCC, picture size and the codec's
// configuration. A video description keeps its sample-description extension atoms ("avcC",
// "hvcC"); H.264 and HEVC descriptions parse their record once when made, so parameter sets
// are read by index without touching the record again. Immutable once made.
class QRV_EXPORT FormatDescription {
public:
    // Sample-description extension atoms by name.
    using Atoms = std::map<std::string, Bytes>;

    // A video description. For 'avc1' the atoms must hold a well-formed "avcC", for 'hvc1' a
    // well-formed "hvcC": otherwise status invalidParameter and no description.
    static int32_t createVideo(FourCC codecType, int32_t width, int32_t height, Atoms atoms,
                               std::shared_ptr<const FormatDescription>* out);
    // An 'avc1' description from parameter sets (SPS first, PPS after), with 4-byte NAL lengths.
    static int32_t createH264FromParameterSets(const std::vector<Bytes>& parameterSets,
                                               std::shared_ptr<const FormatDescription>* out);
    // An audio description; the magic cookie is the codec's configuration (for AAC an
    // MPEG-4 elementary stream descriptor).
    static std::shared_ptr<const FormatDescription> createAudio(FourCC codecType, double sampleRate,
                                                                uint32_t channels, Bytes magicCookie = {});
    // Any other kind (captions, ancillary data).
    static std::shared_ptr<const FormatDescription> create(FourCC mediaType, FourCC codecType);

    FourCC mediaType() const { return mediaType_; }
    FourCC mediaSubType() const { return codecType_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    double sampleRate() const { return sampleRate_; }
    uint32_t channels() const { return channels_; }
    const Bytes& magicCookie() const { return magicCookie_; }
    const Atoms& extensionAtoms() const { return atoms_; }
    // The atom's bytes, none when absent.
    std::optional<Bytes> extensionAtom(const std::string& name) const;

    // Parameter set `index` of an H.264 (SPS then PPS) or HEVC (VPS, SPS, PPS, SEI arrays in record
    // order) description. Any out-pointer may be null. Status parameterSetIndexOutOfRange past the
    // last set, invalidParameter for a description of another codec.
    int32_t h264ParameterSetAtIndex(size_t index, const uint8_t** data, size_t* size, size_t* count,
                                    int* nalUnitHeaderLength) const;
    int32_t hevcParameterSetAtIndex(size_t index, const uint8_t** data, size_t* size, size_t* count,
                                    int* nalUnitHeaderLength) const;

    struct ParsedRecord {
        std::vector<Bytes> parameterSets;
        int nalUnitLength = 4;
    };
    // Reads an AVC decoder configuration record: SPS and PPS lists, NAL length size. None when
    // the record is short, a length runs past its end or there is no SPS.
    static std::optional<ParsedRecord> parseAvcC(const uint8_t* data, size_t size);
    // Reads an HEVC decoder configuration record: the NAL units of every array, in order.
    static std::optional<ParsedRecord> parseHvcC(const uint8_t* data, size_t size);

private:
    FormatDescription() = default;
    int32_t parameterSetAtIndex(FourCC codec, size_t index, const uint8_t** data, size_t* size, size_t* count,
                                int* nalUnitHeaderLength) const;

    FourCC mediaType_ = 0;
    FourCC codecType_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    double sampleRate_ = 0;
    uint32_t channels_ = 0;
    Bytes magicCookie_;
    Atoms atoms_;
    ParsedRecord record_;
};

} // namespace qrv
