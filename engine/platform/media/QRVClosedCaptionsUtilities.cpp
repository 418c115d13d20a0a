/*
 * Turns ancillary VANC data into byte forms used elsewhere: it splits a 'VANC' sample buffer into
 * typed packets, converts SCTE-104 cue packets into SCTE-35 splice_info_sections, and repacks
 * caption bytes as A/53 cc_data. Splice sections are built by parsing a splice_request, encoding a
 * splice_insert or splice_null command with the bit writer, wrapping it in a section header and
 * appending mpeg2Crc32 of everything before it. All of these functions work on copies and keep no
 * shared state apart from the CRC table, which is built once.
 */
#include "QRVClosedCaptionsUtilities.h"

#include <algorithm>
#include <array>
#include <optional>

namespace qrv {

// Uses a table-driven, most-significant-bit-first CRC. The 256-entry table is built once on first
// use: each entry is its index shifted to the top byte and stepped through eight polynomial
// divisions. Each input byte then costs one lookup.
uint32_t mpeg2Crc32(const uint8_t* data, size_t size) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i << 24;
            for (int k = 0; k < 8; ++k) {
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            }
            t[i] = c;
        }
        return t;
    }();
    // The register starts at all ones and is returned without a final inversion.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    }
    return crc;
}

} // namespace qrv

namespace {

using qrv::Bytes;

// MSB-first bit writer for section syntax.
class BitWriter {
public:
    // Writes the low `bits` bits of value, highest first, into a partial byte and flushes each
    // full byte. take returns only the flushed bytes, so each caller here writes a multiple of 8
    // bits in total.
    void put(uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            cur_ = uint8_t((cur_ << 1) | ((value >> i) & 1));
            if (++n_ == 8) {
                out_.push_back(cur_);
                cur_ = 0;
                n_ = 0;
            }
        }
    }
    Bytes take() { return std::move(out_); }

private:
    Bytes out_;
    uint8_t cur_ = 0;
    int n_ = 0;
};

// Reads n bytes, at most 4, as a big-endian value.
uint32_t be(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

struct SpliceRequest {
    uint8_t insertType = 0;
    uint32_t eventId = 0;
    uint16_t uniqueProgramId = 0;
    uint16_t preRollMs = 0;
    uint16_t breakDurationTenths = 0;
    uint8_t availNum = 0;
    uint8_t availsExpected = 0;
    uint8_t autoReturn = 0;
};

// Finds the splice_request operation of a multiple_operation_message (after the payload
// descriptor byte of the VANC packet).
std::optional<SpliceRequest> findSpliceRequest(const Bytes& d) {
    // descriptor(1) reserved 0xFFFF(2) size(2) version(1) AS(1) msg#(1) DPI(2) SCTE35 ver(1) time_type(1)
    constexpr size_t kHead = 1 + 2 + 2 + 1 + 1 + 1 + 2 + 1 + 1;
    // kHead is 13 bytes. Bytes 1 and 2 must both be 0xFF, and time_type is the last header byte,
    // at index 12.
    if (d.size() < kHead + 1 || d[1] != 0xFF || d[2] != 0xFF) {
        return std::nullopt;
    }
    size_t pos = kHead;
    static constexpr size_t kTimeSize[] = {0, 6, 4, 2};
    const uint8_t timeType = d[kHead - 1];
    if (timeType > 3) {
        return std::nullopt;
    }
    // The timestamp that follows is skipped by size: for example, time_type 2 skips 4 bytes and
    // time_type 0 skips none.
    pos += kTimeSize[timeType];
    if (d.size() <= pos) {
        return std::nullopt;
    }
    const size_t ops = d[pos++];
    for (size_t i = 0; i < ops; ++i) {
        // Each operation has a two-byte id and a two-byte length before its data. An operation
        // whose data runs past the end stops the search with no result.
        if (d.size() - pos < 4) {
            return std::nullopt;
        }
        const uint32_t opId = be(&d[pos], 2);
        const size_t len = be(&d[pos + 2], 2);
        pos += 4;
        if (d.size() - pos < len) {
            return std::nullopt;
        }
        // Only the first operation with id 0x0101 and at least 14 data bytes is used. Its fields
        // are read at fixed offsets; any extra bytes are ignored.
        if (opId == 0x0101 && len >= 14) {
            const uint8_t* p = &d[pos];
            SpliceRequest r;
            r.insertType = p[0];
            r.eventId = be(p + 1, 4);
            r.uniqueProgramId = uint16_t(be(p + 5, 2));
            r.preRollMs = uint16_t(be(p + 7, 2));
            r.breakDurationTenths = uint16_t(be(p + 9, 2));
            r.availNum = p[11];
            r.availsExpected = p[12];
            r.autoReturn = p[13];
            return r;
        }
        pos += len;
    }
    return std::nullopt;
}

// Insert type 5 gives a cancel command that carries only the event id. Types 1 and 2 mark an
// out-of-network splice, and types 2 and 4 an immediate one.
Bytes spliceInsertCommand(const SpliceRequest& r, int64_t intendedPTS) {
    constexpr uint64_t kPtsMask = (1ull << 33) - 1;
    BitWriter w;
    w.put(r.eventId, 32);
    const bool cancel = r.insertType == 5;
    w.put(cancel ? 1 : 0, 1);
    w.put(0x7F, 7);
    if (cancel) {
        return w.take();
    }
    const bool out = r.insertType == 1 || r.insertType == 2;
    const bool immediate = r.insertType == 2 || r.insertType == 4;
    const bool duration = out && r.breakDurationTenths > 0;
    w.put(out ? 1 : 0, 1);
    w.put(1, 1); // program splice
    w.put(duration ? 1 : 0, 1);
    w.put(immediate ? 1 : 0, 1);
    w.put(0xF, 4);
    if (!immediate) {
        // Pre-roll milliseconds become 90 kHz ticks. For example, a 4000 ms pre-roll adds 360000
        // to intendedPTS, and the sum is masked to 33 bits so it wraps instead of overflowing the
        // field.
        const uint64_t pts = uint64_t(intendedPTS + int64_t(r.preRollMs) * 90) & kPtsMask;
        w.put(1, 1);
        w.put(0x3F, 6);
        w.put(pts, 33);
    }
    // A duration is written only for an out splice with a nonzero break. Tenths of a second become
    // 90 kHz ticks: 300 tenths gives 2700000 ticks, which is 30 s.
    if (duration) {
        w.put(r.autoReturn ? 1 : 0, 1);
        w.put(0x3F, 6);
        w.put(uint64_t(r.breakDurationTenths) * 9000, 33);
    }
    w.put(r.uniqueProgramId, 16);
    w.put(r.availNum, 8);
    w.put(r.availsExpected, 8);
    return w.take();
}

// The fixed fields from protocol_version through splice_command_type take 11 bytes, so an empty
// splice_null gives a section_length of 17 and 20 bytes in total.
Bytes spliceInfoSection(uint8_t commandType, const Bytes& command) {
    // From protocol_version through descriptor_loop_length, plus the CRC.
    const size_t sectionLength = 11 + command.size() + 2 + 4;
    BitWriter w;
    w.put(0xFC, 8);
    w.put(0, 1);
    w.put(0, 1);
    w.put(3, 2);
    w.put(sectionLength, 12);
    w.put(0, 8);  // protocol_version
    w.put(0, 1);  // encrypted_packet
    w.put(0, 6);  // encryption_algorithm
    w.put(0, 33); // pts_adjustment
    w.put(0, 8);  // cw_index
    w.put(0xFFF, 12);
    w.put(command.size(), 12);
    w.put(commandType, 8);
    Bytes out = w.take();
    out.insert(out.end(), command.begin(), command.end());
    out.push_back(0);
    out.push_back(0); // descriptor_loop_length
    // The CRC covers every byte written so far, from table_id to descriptor_loop_length, and is
    // appended big-endian as the last four bytes.
    const uint32_t crc = qrv::mpeg2Crc32(out.data(), out.size());
    for (int s = 24; s >= 0; s -= 8) {
        out.push_back(uint8_t(crc >> s));
    }
    return out;
}

} // namespace

std::vector<QRVVANCPacket>
QRVVANCPacket::VANCPacketsWithCMSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buf) {
    std::vector<QRVVANCPacket> packets;
    if (!buf || !buf->formatDescription() ||
        buf->formatDescription()->mediaSubType() != qrv::codectype::vanc || !buf->dataBuffer()) {
        return packets;
    }
    const uint8_t* d = buf->dataBuffer()->data();
    const size_t n = buf->dataBuffer()->length();
    size_t pos = 0;
    // Each packet needs 3 header bytes and then DC data bytes. For example, the bytes 41 07 02 aa
    // bb give a type-4 packet with data aa bb, and pos moves on by 5.
    while (n - pos >= 3) {
        const uint8_t did = d[pos], sdid = d[pos + 1];
        const size_t dc = d[pos + 2];
        // A packet whose data would run past the end stops parsing; the packets already read are
        // still returned.
        if (n - pos - 3 < dc) {
            break;
        }
        QRVVANCPacket p;
        if (did == 0x61 && sdid == 0x01) {
            p.packetType = 1;
        } else if (did == 0x61 && sdid == 0x02) {
            p.packetType = 2;
        } else if (did == 0x41 && sdid == 0x07) {
            p.packetType = 4;
        }
        p.packetData.assign(d + pos + 3, d + pos + 3 + dc);
        packets.push_back(std::move(p));
        pos += 3 + dc;
    }
    return packets;
}

qrv::Bytes QRVVANCPacket::SCTE35PacketDataWithSCTE104VANCPacket(const QRVVANCPacket& packet,
                                                                int64_t intendedPTS) {
    if (packet.packetType != 4) {
        return {};
    }
    // A SCTE-104 packet without a usable splice_request still gives a section, containing a
    // splice_null command (type 0x00) rather than nothing.
    if (auto request = findSpliceRequest(packet.packetData)) {
        return spliceInfoSection(0x05, spliceInsertCommand(*request, intendedPTS));
    }
    return spliceInfoSection(0x00, {});
}

qrv::Bytes QRVCCUtilities::a53CCDataFromCCData(const qrv::Bytes& data) {
    constexpr size_t kMaxTriplets = 31;
    Bytes triplets;
    // The caption distribution packet path scans from index 7 for the byte 0x72 followed by a byte
    // whose top three bits are set. The low five bits of that second byte give the triplet count.
    // Only the first match is used.
    if (data.size() >= 2 && data[0] == 0x96 && data[1] == 0x69) {
        // Caption distribution packet: find the cc_data section (id 0x72) after the header.
        for (size_t i = 7; i + 1 < data.size(); ++i) {
            if (data[i] != 0x72 || (data[i + 1] & 0xE0) != 0xE0) {
                continue;
            }
            const size_t count = data[i + 1] & 0x1F;
            const size_t available = (data.size() - i - 2) / 3;
            // The count is capped at the whole triplets that fit in the data. For example, a count
            // of 20 with 10 bytes after the two header bytes takes 3 triplets.
            const size_t take = std::min(count, available);
            triplets.assign(data.begin() + long(i + 2), data.begin() + long(i + 2 + take * 3));
            break;
        }
    } else {
        // CEA-608 data: line byte (high bit set for field 1), then the two caption bytes.
        for (size_t i = 0; i + 3 <= data.size(); i += 3) {
            triplets.push_back((data[i] & 0x80) ? 0xFC : 0xFD);
            triplets.push_back(data[i + 1]);
            triplets.push_back(data[i + 2]);
        }
    }
    // The 31-triplet cap matches the five bits available for the count in the second output byte;
    // two triplets give 0x42.
    const size_t count = std::min(triplets.size() / 3, kMaxTriplets);
    if (count == 0) {
        return {};
    }
    Bytes out{0x03, uint8_t(0x40 | count), 0xFF};
    out.insert(out.end(), triplets.begin(), triplets.begin() + long(count * 3));
    out.push_back(0xFF);
    return out;
}
