/*
 * Builds immutable media format descriptions and reads H.264 and HEVC decoder configuration
 * records into a list of parameter sets. createVideo looks up the "avcC" or "hvcC" atom and parses
 * it once with parseAvcC or parseHvcC, storing the result in record_. createH264FromParameterSets
 * first writes an avcC record and then goes through createVideo, so both paths share the same
 * checks. The parameter-set accessors then index record_ directly.
 */
#include "FormatDescription.h"

#include "CMStatus.h"

namespace qrv {

namespace {

// Reads two bytes as a big-endian 16-bit value; callers check that both bytes are inside the
// buffer before calling.
uint16_t be16(const uint8_t* p) {
    return uint16_t((p[0] << 8) | p[1]);
}

} // namespace

std::optional<FormatDescription::ParsedRecord> FormatDescription::parseAvcC(const uint8_t* data,
                                                                            size_t size) {
    // version, profile, compatibility, level, length size, SPS count
    if (!data || size < 7 || data[0] != 1) {
        return std::nullopt;
    }
    ParsedRecord rec;
    // The low two bits of byte 4 hold the NAL length size minus one, so a byte of 0xFF gives
    // 4-byte lengths.
    rec.nalUnitLength = (data[4] & 0x03) + 1;
    size_t pos = 5;
    // Reads `count` length-prefixed sets starting at pos. The remaining space is computed as size
    // - pos, which cannot wrap because pos never passes size. A zero-length set, or one that runs
    // past the end, fails the whole record.
    auto readSets = [&](size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (size - pos < 2) {
                return false;
            }
            const size_t len = be16(data + pos);
            pos += 2;
            if (len == 0 || size - pos < len) {
                return false;
            }
            rec.parameterSets.emplace_back(data + pos, data + pos + len);
            pos += len;
        }
        return true;
    };
    // Only the low five bits of byte 5 count SPS units: 0xE1 gives 1.
    const size_t spsCount = data[pos++] & 0x1F;
    if (spsCount == 0 || !readSets(spsCount)) {
        return std::nullopt;
    }
    // A record that ends right after the SPS list has no PPS count byte and is rejected; a PPS
    // count of zero is accepted.
    if (size - pos < 1) {
        return std::nullopt;
    }
    const size_t ppsCount = data[pos++];
    if (!readSets(ppsCount)) {
        return std::nullopt;
    }
    // High-profile records may carry chroma and bit-depth fields after the PPS list; they hold no
    // parameter sets.
    return rec;
}

std::optional<FormatDescription::ParsedRecord> FormatDescription::parseHvcC(const uint8_t* data,
                                                                            size_t size) {
    // Every hvcC is at least 23 bytes long; pos starts at the first array.
    constexpr size_t kHeader = 23; // fixed fields up to and including numOfArrays
    if (!data || size < kHeader || data[0] != 1) {
        return std::nullopt;
    }
    ParsedRecord rec;
    // Byte 21 holds the NAL length size minus one in its low two bits, and byte 22 holds the
    // number of arrays.
    rec.nalUnitLength = (data[21] & 0x03) + 1;
    const size_t arrays = data[22];
    size_t pos = kHeader;
    for (size_t a = 0; a < arrays; ++a) {
        // Each array starts with one type byte followed by a two-byte NAL unit count, hence the
        // count is read at pos + 1 and pos then skips 3 bytes.
        if (size - pos < 3) {
            return std::nullopt;
        }
        const size_t nalus = be16(data + pos + 1);
        pos += 3;
        for (size_t i = 0; i < nalus; ++i) {
            if (size - pos < 2) {
                return std::nullopt;
            }
            const size_t len = be16(data + pos);
            pos += 2;
            if (len == 0 || size - pos < len) {
                return std::nullopt;
            }
            rec.parameterSets.emplace_back(data + pos, data + pos + len);
            pos += len;
        }
    }
    // A record with no arrays, or with only empty arrays, gives no parameter sets and is rejected.
    // parseAvcC gets the same result by requiring an SPS.
    if (rec.parameterSets.empty()) {
        return std::nullopt;
    }
    return rec;
}

int32_t FormatDescription::createVideo(FourCC codecType, int32_t width, int32_t height, Atoms atoms,
                                       std::shared_ptr<const FormatDescription>* out) {
    if (!out) {
        return cmstatus::requiredParameterMissing;
    }
    // The description is filled in before validation, but `out` is written only on success, so a
    // failed call leaves the caller's pointer as it was.
    std::shared_ptr<FormatDescription> d(new FormatDescription());
    d->mediaType_ = mediatype::video;
    d->codecType_ = codecType;
    d->width_ = width;
    d->height_ = height;
    // Other codecs keep the default record_, which has no parameter sets and a NAL length of 4, so
    // their parameter-set lookups report count 0.
    if (codecType == codectype::h264 || codecType == codectype::hevc) {
        const char* name = codecType == codectype::h264 ? "avcC" : "hvcC";
        auto it = atoms.find(name);
        if (it == atoms.end()) {
            return cmstatus::invalidParameter;
        }
        auto rec = codecType == codectype::h264 ? parseAvcC(it->second.data(), it->second.size())
                                                : parseHvcC(it->second.data(), it->second.size());
        if (!rec) {
            return cmstatus::invalidParameter;
        }
        d->record_ = std::move(*rec);
    }
    // The atoms are kept even after parsing, so extensionAtom can still return the raw avcC or
    // hvcC bytes.
    d->atoms_ = std::move(atoms);
    *out = std::move(d);
    return cmstatus::noErr;
}

int32_t FormatDescription::createH264FromParameterSets(const std::vector<Bytes>& parameterSets,
                                                       std::shared_ptr<const FormatDescription>* out) {
    std::vector<const Bytes*> sps, pps;
    for (const auto& p : parameterSets) {
        // Each set must fit the record's 16-bit length field. Its type comes from the low five
        // bits of the first byte: 7 marks an SPS and 8 a PPS; any other type rejects the whole
        // list.
        if (p.empty() || p.size() > 0xFFFF) {
            return cmstatus::invalidParameter;
        }
        const int type = p[0] & 0x1F;
        if (type == 7) {
            sps.push_back(&p);
        } else if (type == 8) {
            pps.push_back(&p);
        } else {
            return cmstatus::invalidParameter;
        }
    }
    // The limits match the record's 5-bit SPS count and 8-bit PPS count. The first SPS needs at
    // least 4 bytes because its bytes 1 to 3 are copied into the record header.
    if (sps.empty() || sps.size() > 31 || pps.size() > 255 || sps.front()->size() < 4) {
        return cmstatus::invalidParameter;
    }
    const Bytes& first = *sps.front();
    // Writes version 1, the first SPS's three bytes after its header byte, 0xFF for 4-byte NAL
    // lengths, and 0xE0 with the SPS count in the low bits (two SPS give 0xE2).
    Bytes rec{1, first[1], first[2], first[3], 0xFF, uint8_t(0xE0 | sps.size())};
    auto put = [&rec](const Bytes& p) {
        rec.push_back(uint8_t(p.size() >> 8));
        rec.push_back(uint8_t(p.size()));
        rec.insert(rec.end(), p.begin(), p.end());
    };
    for (auto* p : sps) {
        put(*p);
    }
    rec.push_back(uint8_t(pps.size()));
    for (auto* p : pps) {
        put(*p);
    }
    // Width and height stay 0. Passing the built record through createVideo re-parses it, so the
    // result matches a description made from a stored avcC.
    return createVideo(codectype::h264, 0, 0, {{"avcC", std::move(rec)}}, out);
}

std::shared_ptr<const FormatDescription>
FormatDescription::createAudio(FourCC codecType, double sampleRate, uint32_t channels, Bytes magicCookie) {
    std::shared_ptr<FormatDescription> d(new FormatDescription());
    d->mediaType_ = mediatype::audio;
    d->codecType_ = codecType;
    d->sampleRate_ = sampleRate;
    d->channels_ = channels;
    d->magicCookie_ = std::move(magicCookie);
    return d;
}

std::shared_ptr<const FormatDescription> FormatDescription::create(FourCC mediaType, FourCC codecType) {
    std::shared_ptr<FormatDescription> d(new FormatDescription());
    d->mediaType_ = mediaType;
    d->codecType_ = codecType;
    return d;
}

// Returns a copy of the atom's bytes, not a reference into the description.
std::optional<Bytes> FormatDescription::extensionAtom(const std::string& name) const {
    auto it = atoms_.find(name);
    if (it == atoms_.end()) {
        return std::nullopt;
    }
    return it->second;
}

int32_t FormatDescription::parameterSetAtIndex(FourCC codec, size_t index, const uint8_t** data, size_t* size,
                                               size_t* count, int* nalUnitHeaderLength) const {
    // Both the codec and the video media type must match, so calling the H.264 accessor on an HEVC
    // description fails without filling anything.
    if (codecType_ != codec || mediaType_ != mediatype::video) {
        return cmstatus::invalidParameter;
    }
    // count and the NAL length are filled before the index check, so a caller passing null data
    // and size learns the count with any index.
    if (count) {
        *count = record_.parameterSets.size();
    }
    if (nalUnitHeaderLength) {
        *nalUnitHeaderLength = record_.nalUnitLength;
    }
    // The index is checked only when data or size is requested. For example, index 5 on a 3-set
    // record returns parameterSetIndexOutOfRange, but count is already set to 3.
    if (data || size) {
        if (index >= record_.parameterSets.size()) {
            return cmstatus::parameterSetIndexOutOfRange;
        }
        if (data) {
            *data = record_.parameterSets[index].data();
        }
        if (size) {
            *size = record_.parameterSets[index].size();
        }
    }
    return cmstatus::noErr;
}

int32_t FormatDescription::h264ParameterSetAtIndex(size_t index, const uint8_t** data, size_t* size,
                                                   size_t* count, int* nalUnitHeaderLength) const {
    return parameterSetAtIndex(codectype::h264, index, data, size, count, nalUnitHeaderLength);
}

int32_t FormatDescription::hevcParameterSetAtIndex(size_t index, const uint8_t** data, size_t* size,
                                                   size_t* count, int* nalUnitHeaderLength) const {
    return parameterSetAtIndex(codectype::hevc, index, data, size, count, nalUnitHeaderLength);
}

} // namespace qrv
