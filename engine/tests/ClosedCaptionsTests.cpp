/*
 * Checks the closed-caption and ancillary-data helpers: splitting a VANC sample buffer into typed
 * packets, rewrapping CEA-608 pairs or caption distribution packets as A/53 cc_data, and turning
 * SCTE-104 VANC packets into SCTE-35 sections. The helpers in the anonymous namespace build the
 * inputs. They make a one-sample buffer around raw bytes and a splice request message, and provide
 * a bit reader that checks fields of the output section at exact bit offsets.
 */
#include "QRVClosedCaptionsUtilities.h"

#include <gtest/gtest.h>

using namespace qrv;

namespace {

// Wraps the bytes as one closed-caption sample lasting 1/30 s at time zero with no decode time.
// The subtype lets a test pick a format the VANC splitter must ignore. The create status is not
// checked, so a failure shows up as a null buffer.
std::shared_ptr<SampleBuffer> vancBuffer(const Bytes& bytes, FourCC subtype = codectype::vanc) {
    std::shared_ptr<SampleBuffer> b;
    SampleTimingInfo t{CMTime::make(1, 30), CMTime::make(0, 30), CMTime::invalid()};
    SampleBuffer::create(BlockBuffer::create(bytes),
                         FormatDescription::create(mediatype::closedCaption, subtype), 1, {t}, {bytes.size()},
                         &b);
    return b;
}

// SCTE-104 multiple_operation_message with one splice_request_data operation, behind the VANC
// payload descriptor byte.
Bytes spliceRequest(uint8_t insertType, uint16_t preRollMs, uint16_t breakTenths) {
    // The operation's bytes are appended after the message header below. The pre-roll and the
    // break duration are stored big-endian, high byte first.
    const Bytes op{0x01,
                   0x01,
                   0x00,
                   0x0E,
                   insertType,
                   0x00,
                   0x00,
                   0x30,
                   0x39, // event id 12345
                   0x00,
                   0x07, // unique program id
                   uint8_t(preRollMs >> 8),
                   uint8_t(preRollMs),
                   uint8_t(breakTenths >> 8),
                   uint8_t(breakTenths),
                   0x01,
                   0x02,
                   0x01};
    Bytes msg{0x08, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 /* time_type 0 */, 0x01};
    for (uint8_t b : op) {
        msg.push_back(b);
    }
    return msg;
}

// Reads count bits most significant first, starting at bitOffset, with bit 0 being the top bit of
// byte 0. For example, bits(s, 12, 12) takes the low four bits of s[1] and all eight of s[2].
// count must stay at or below 64 for the result to fit.
uint64_t bits(const Bytes& b, size_t bitOffset, int count) {
    uint64_t v = 0;
    for (int i = 0; i < count; ++i) {
        const size_t bit = bitOffset + size_t(i);
        v = (v << 1) | ((b[bit / 8] >> (7 - bit % 8)) & 1);
    }
    return v;
}

} // namespace

TEST(VANCPacketTest, SplitsRunAndTypes) {
    const Bytes run{0x61, 0x01, 2,    0xAA, 0xBB, 0x61, 0x02, 1, 0xCC, 0x41, 0x07,
                    0,    0x45, 0x04, 1,    0xDD, 0x61, 0x01, 9, 0x01}; // the last packet runs past the end
    // The expectations pin how the splitter maps headers to packets. The third packet comes out
    // with type 4 and no data, and the last one, whose length runs past the run, comes out with
    // type 0.
    const auto packets = QRVVANCPacket::VANCPacketsWithCMSampleBuffer(vancBuffer(run));
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets[0].packetType, 1);
    EXPECT_EQ(packets[0].packetData, (Bytes{0xAA, 0xBB}));
    EXPECT_EQ(packets[1].packetType, 2);
    EXPECT_EQ(packets[2].packetType, 4);
    EXPECT_TRUE(packets[2].packetData.empty());
    EXPECT_EQ(packets[3].packetType, 0);
    // A buffer whose subtype is not VANC yields no packets, and so does a null buffer.
    EXPECT_TRUE(QRVVANCPacket::VANCPacketsWithCMSampleBuffer(vancBuffer(run, fourCC("c608"))).empty());
    EXPECT_TRUE(QRVVANCPacket::VANCPacketsWithCMSampleBuffer(nullptr).empty());
}

TEST(A53CCDataTest, FromCEA608AndCaptionDistributionPackets) {
    // The output is three header bytes, the triplets, then one trailing 0xFF. Here two triplets
    // give 3 + 6 + 1 = 10 bytes.
    EXPECT_EQ(QRVCCUtilities::a53CCDataFromCCData({0x80 | 9, 0x94, 0x2C, 0x09, 0x80, 0x80}),
              (Bytes{0x03, 0x42, 0xFF, 0xFC, 0x94, 0x2C, 0xFD, 0x80, 0x80, 0xFF}));
    // cdp header (7 bytes), cc_data section 0x72 with 2 triplets, footer
    const Bytes cdp{0x96, 0x69, 0x10, 0x4F, 0x43, 0x00, 0x01, 0x72, 0xE2, 0xFC,
                    0x94, 0x20, 0xFE, 0x41, 0x42, 0x74, 0x00, 0x01, 0x00};
    // Only the triplets of the cc_data section reach the output; the CDP header and footer bytes
    // are dropped.
    EXPECT_EQ(QRVCCUtilities::a53CCDataFromCCData(cdp),
              (Bytes{0x03, 0x42, 0xFF, 0xFC, 0x94, 0x20, 0xFE, 0x41, 0x42, 0xFF}));
    EXPECT_TRUE(QRVCCUtilities::a53CCDataFromCCData({}).empty());
    // A CDP cut short inside its header yields nothing.
    EXPECT_TRUE(QRVCCUtilities::a53CCDataFromCCData({0x96, 0x69, 0x10}).empty());
    // At most 31 triplets.
    const Bytes many(40 * 3, 0x80);
    const Bytes a53 = QRVCCUtilities::a53CCDataFromCCData(many);
    // Forty triplets go in and 31 come out, so the count byte is 0x40 | 31 and the size is 3 + 93
    // + 1 = 97.
    EXPECT_EQ(a53[1], 0x40 | 31);
    EXPECT_EQ(a53.size(), 3 + 31 * 3 + 1u);
}

TEST(SCTE35Test, SpliceRequestBecomesSpliceInsertAtPreRoll) {
    const QRVVANCPacket packet{4, spliceRequest(1, 4000, 300)};
    // 900000 is the base time the splice is placed against, on the 90 kHz clock that SCTE-35 times
    // use.
    const Bytes s = QRVVANCPacket::SCTE35PacketDataWithSCTE104VANCPacket(packet, 900000);
    ASSERT_GE(s.size(), 20u);
    EXPECT_EQ(s[0], 0xFC);
    EXPECT_EQ(bits(s, 12, 12), s.size() - 3) << "section_length";
    EXPECT_EQ(s[13], 0x05) << "splice_insert";
    EXPECT_EQ(mpeg2Crc32(s.data(), s.size()), 0u) << "a section with its CRC checks to zero";
    // The splice command starts at byte 14, right after splice_command_type at s[13]. The offsets
    // below follow the splice_insert layout; for example, cmd + 55 is the 33-bit pts_time after
    // the time_specified flag and six reserved bits.
    const size_t cmd = 14 * 8;
    EXPECT_EQ(bits(s, cmd, 32), 12345u);
    EXPECT_EQ(bits(s, cmd + 40, 1), 1u) << "out of network";
    EXPECT_EQ(bits(s, cmd + 42, 1), 1u) << "duration flag";
    EXPECT_EQ(bits(s, cmd + 43, 1), 0u) << "not immediate";
    EXPECT_EQ(bits(s, cmd + 48, 1), 1u) << "time specified";
    // A 4000 ms pre-roll at 90 ticks per ms adds 360000, giving 1260000.
    EXPECT_EQ(bits(s, cmd + 55, 33), 900000u + 4000u * 90u);
    // 300 tenths of a second at 9000 ticks each is 2700000 ticks, that is 30 s.
    EXPECT_EQ(bits(s, cmd + 95, 33), 300u * 9000u) << "break duration";
}

TEST(SCTE35Test, AnythingElseBecomesSpliceNull) {
    const QRVVANCPacket other{4, {0x08, 0x00, 0x01, 0x00, 0x10}};
    const Bytes s = QRVVANCPacket::SCTE35PacketDataWithSCTE104VANCPacket(other, 0);
    // The size is 3 bytes through section_length, 11 more through splice_command_type, a
    // zero-length command, a 2-byte descriptor loop length and the 4-byte CRC.
    EXPECT_EQ(s.size(), 3 + 11 + 2 + 4u);
    EXPECT_EQ(s[13], 0x00);
    EXPECT_EQ(mpeg2Crc32(s.data(), s.size()), 0u);
    // A packet of type 1 gives no section at all, while type 4 input that is not a whole splice
    // request still gives a splice_null.
    EXPECT_TRUE(QRVVANCPacket::SCTE35PacketDataWithSCTE104VANCPacket({1, {}}, 0).empty());
    // Truncations of a splice request never read past the packet.
    const Bytes full = spliceRequest(2, 0, 0);
    // Every strict prefix, down to the empty one, must fall back to splice_null.
    for (size_t n = 0; n < full.size(); ++n) {
        const QRVVANCPacket cut{4, Bytes(full.begin(), full.begin() + long(n))};
        EXPECT_EQ(QRVVANCPacket::SCTE35PacketDataWithSCTE104VANCPacket(cut, 0)[13], 0x00) << n;
    }
}
