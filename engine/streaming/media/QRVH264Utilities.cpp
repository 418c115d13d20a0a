/*
 * Builds avcC records from H.264 parameter sets and turns 4-byte length-prefixed video samples
 * into Annex B payloads, with an optional caption SEI first and the description's parameter sets
 * repeated on key frames. Key frames are read from the first attachment dictionary, and every
 * emitted unit gets a 4-byte start code.
 */
#include "QRVH264Utilities.h"

#include "AnnexB.h"
#include "SystemLog.h"

#include <cstdio>

using namespace qrv;

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

void appendStartCode(Bytes& out) {
    out.insert(out.end(), kStartCode, kStartCode + 4);
}

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Inserts 0x03 wherever two zero bytes would be followed by a byte of 3 or less.
void appendEscaped(Bytes& out, const Bytes& rbsp) {
    // Counts zero bytes in a row and restarts after an inserted 3, so 00 00 00 00 becomes 00 00 03
    // 00 00.
    int zeros = 0;
    for (uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
}

bool isKeyFrame(const std::shared_ptr<SampleBuffer>& buffer) {
    const auto dict = buffer ? buffer->sampleAttachments(0) : std::nullopt;
    if (!dict) {
        return false;
    }
    auto it = dict->find(sampleattachmentkey::NotSync);
    return it == dict->end() || !it->second.boolValue();
}

} // namespace

std::optional<Bytes> QRVH264Utilities::getAVCCDataFromBuffer(const uint8_t* buffer, size_t size) {
    if (!buffer) {
        return std::nullopt;
    }
    const uint8_t* sps = nullptr;
    const uint8_t* pps = nullptr;
    size_t spsLen = 0, ppsLen = 0;
    size_t pos = 0;
    // The scan stops once both sets are found, so only the first SPS and first PPS are used.
    while (pos + 4 < size && (!sps || !pps)) {
        const bool startCode3 = buffer[pos] == 0 && buffer[pos + 1] == 0 && buffer[pos + 2] == 1;
        // A zero triple before a nonzero byte is either a 4-byte start code (fourth byte 1) or a
        // length prefix read only from its last byte.
        const bool marker =
            buffer[pos] == 0 && buffer[pos + 1] == 0 && buffer[pos + 2] == 0 && buffer[pos + 3] != 0;
        if (!marker && !startCode3) {
            ++pos;
            continue;
        }
        size_t begin, end;
        if (startCode3 || buffer[pos + 3] == 1) {
            // A start code: the unit runs to the next start code of either length, less the zero
            // bytes that trail it.
            begin = pos + (startCode3 ? 3 : 4);
            end = annexb::findStartCode(buffer, begin, size);
            while (end > begin && buffer[end - 1] == 0) {
                --end;
            }
        } else {
            // Length-prefixed input: 00 00 00 LL.
            begin = pos + 4;
            // For 00 00 00 0A at pos 0 the unit spans bytes 4 to 14; one that runs past size fails
            // the whole call.
            end = begin + buffer[pos + 3];
            if (end > size) {
                return std::nullopt;
            }
        }
        if (end > begin) {
            const int type = buffer[begin] & 0x1F;
            if (type == 7 && !sps) {
                sps = buffer + begin;
                spsLen = end - begin;
            } else if (type == 8 && !pps) {
                pps = buffer + begin;
                ppsLen = end - begin;
            }
        }
        pos = end > pos ? end : pos + 1;
    }
    // Bytes 1 to 3 of the SPS are copied into the record, hence at least 4; each length must fit a
    // 16-bit field.
    if (!sps || !pps || spsLen < 4 || spsLen > 0xFFFF || ppsLen > 0xFFFF) {
        return std::nullopt;
    }
    // avcC layout: version 1, profile, compatibility and level from the SPS, 0xFF for 4-byte unit
    // lengths, 0xE1 for one SPS. A 10-byte SPS and 4-byte PPS give 8 + 10 + 3 + 4 = 25 bytes.
    Bytes rec{1, sps[1], sps[2], sps[3], 0xFF, 0xE1, uint8_t(spsLen >> 8), uint8_t(spsLen)};
    rec.insert(rec.end(), sps, sps + spsLen);
    rec.push_back(1);
    rec.push_back(uint8_t(ppsLen >> 8));
    rec.push_back(uint8_t(ppsLen));
    rec.insert(rec.end(), pps, pps + ppsLen);
    return rec;
}

std::optional<Bytes> QRVH264Utilities::getAVCCDataFromSampleBuffer(const SampleBufferRef& buffer) {
    if (!buffer || !buffer->formatDescription() ||
        buffer->formatDescription()->mediaSubType() != codectype::h264 || !buffer->dataBuffer()) {
        return std::nullopt;
    }
    return getAVCCDataFromBuffer(buffer->dataBuffer()->data(), buffer->dataBuffer()->length());
}

std::shared_ptr<const FormatDescription> QRVH264Utilities::copyVideoFormatWithSpsAndPps(const uint8_t* bytes,
                                                                                        size_t size,
                                                                                        int32_t width,
                                                                                        int32_t height) {
    auto record = getAVCCDataFromBuffer(bytes, size);
    if (!record) {
        return nullptr;
    }
    std::shared_ptr<const FormatDescription> format;
    if (FormatDescription::createVideo(codectype::h264, width, height, {{"avcC", std::move(*record)}},
                                       &format) != cmstatus::noErr) {
        return nullptr;
    }
    return format;
}

std::optional<Bytes> QRVH264Utilities::elementaryStreamDataFromFormatDescription(
    const std::shared_ptr<const FormatDescription>& format) {
    if (!format) {
        return std::nullopt;
    }
    const bool h264 = format->mediaSubType() == codectype::h264;
    // Any subtype other than h264 is read through the HEVC accessor.
    auto get = [&](size_t i, const uint8_t** d, size_t* s, size_t* c) {
        return h264 ? format->h264ParameterSetAtIndex(i, d, s, c, nullptr)
                    : format->hevcParameterSetAtIndex(i, d, s, c, nullptr);
    };
    size_t count = 0;
    // Index 0 with null outputs asks only for the set count.
    if (get(0, nullptr, nullptr, &count) != cmstatus::noErr) {
        return std::nullopt;
    }
    Bytes out;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* d = nullptr;
        size_t s = 0;
        // A set that cannot be read is logged and left out, so fewer than count sets may be
        // emitted.
        if (auto st = get(i, &d, &s, nullptr); st != cmstatus::noErr) {
            char line[96];
            std::snprintf(line, sizeof line, "H264 Utilities: Error failed to get Parameter Set %i", int(st));
            systemLog(LogPriority::Error, line);
            continue;
        }
        appendStartCode(out);
        out.insert(out.end(), d, d + s);
    }
    return out;
}

Bytes QRVH264Utilities::captionSEI(const Bytes& a53CCData) {
    if (a53CCData.empty()) {
        return {};
    }
    static constexpr uint8_t kRegisteredHeader[] = {0xB5, 0x00, 0x31, 'G', 'A', '9', '4'};
    Bytes rbsp{0x04}; // payload type: user data registered by ITU-T T.35
    // The size counts the 7-byte header plus cc_data; 255 or more is written as 0xFF bytes and a
    // remainder, so 300 bytes of cc_data give 307, written FF 34.
    size_t payloadSize = a53CCData.size() + sizeof kRegisteredHeader;
    while (payloadSize >= 255) {
        rbsp.push_back(0xFF);
        payloadSize -= 255;
    }
    rbsp.push_back(uint8_t(payloadSize));
    rbsp.insert(rbsp.end(), kRegisteredHeader, kRegisteredHeader + sizeof kRegisteredHeader);
    rbsp.insert(rbsp.end(), a53CCData.begin(), a53CCData.end());
    rbsp.push_back(0x80); // rbsp trailing bits
    // 0x06 is the NAL header byte for an SEI unit; only the payload after it is escaped.
    Bytes nal{0x06};
    appendEscaped(nal, rbsp);
    return nal;
}

std::optional<Bytes> QRVH264Utilities::elementaryStreamDataFromSampleBuffer(const SampleBufferRef& buffer,
                                                                            const Bytes& a53CCData) {
    if (!buffer || !buffer->formatDescription()) {
        return std::nullopt;
    }
    const auto& format = buffer->formatDescription();
    const FourCC codec = format->mediaSubType();
    if (codec != codectype::h264 && codec != codectype::hevc) {
        systemLog(LogPriority::Error, "!!! elementaryStreamDataFromSampleBuffer only accepts H264 and HEVC");
        return std::nullopt;
    }
    Bytes out;
    // HEVC frames ignore a53CCData.
    if (codec == codectype::h264 && !a53CCData.empty()) {
        appendStartCode(out);
        const Bytes sei = captionSEI(a53CCData);
        out.insert(out.end(), sei.begin(), sei.end());
    }
    // A key frame whose sets cannot be read is still emitted, without them.
    if (isKeyFrame(buffer)) {
        if (auto sets = elementaryStreamDataFromFormatDescription(format)) {
            out.insert(out.end(), sets->begin(), sets->end());
        }
    }
    if (const auto& data = buffer->dataBuffer()) {
        const uint8_t* d = data->data();
        const size_t size = data->length();
        // A remainder of four bytes or less holds no unit.
        for (size_t pos = 0; size - pos > 4;) {
            // A bad length discards the whole payload, including the SEI and sets already built.
            const size_t len = be32(d + pos);
            pos += 4;
            if (len == 0 || len > size - pos) {
                return std::nullopt;
            }
            appendStartCode(out);
            out.insert(out.end(), d + pos, d + pos + len);
            pos += len;
        }
    }
    return out;
}

bool QRVH264Utilities::containsAnIFrame(const SampleBufferRef& buffer) {
    return isKeyFrame(buffer);
}
