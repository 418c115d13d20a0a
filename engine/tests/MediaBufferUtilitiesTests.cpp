#include "InternetDateTime.h"
#include "QRVCMSampleBuffer.h"
#include "QRVClosedCaptionsUtilities.h"
#include "QRVH264Utilities.h"
#include "QRVRecorderEngineCMSampleBufferUtilities.h"
#include "SystemLog.h"
#include "support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace qrv;
using Utils = QRVRecorderEngineCMSampleBufferUtilities;
namespace key = qrv::sampleattachmentkey;

namespace {

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

const Bytes kCode4{0, 0, 0, 1};
const Bytes kCode3{0, 0, 1};
const Bytes kSPS{0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80, 0xBF, 0xE5, 0x84}; // 10 bytes
const Bytes kPPS{0x68, 0xCE, 0x3C, 0x80};
const Bytes kIDR{0x65, 0x88, 0x84, 0x21, 0xA0};
const Bytes kSlice{0x41, 0x9A, 0x21, 0x6C};

Bytes be32(size_t n) {
    return {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
}

std::shared_ptr<const FormatDescription> h264Format() {
    std::shared_ptr<const FormatDescription> f;
    FormatDescription::createH264FromParameterSets({kSPS, kPPS}, &f);
    return f;
}

std::shared_ptr<SampleBuffer> withAttachments(const Attachments& a) {
    auto b = qrvtest::makeSampleBuffer(cat({be32(kSlice.size()), kSlice}), h264Format(), 0);
    b->updateSampleAttachments(true, [&](std::vector<Attachments>& d) { d[0] = a; });
    return b;
}

} // namespace

TEST(SampleBufferAttachmentsTest, SetReadRemoveAndCopy) {
    auto b = qrvtest::makeSampleBuffer(kIDR, nullptr, 0);
    EXPECT_FALSE(Utils::attachmentObjectForKey(QRVTimecodeAttachement, b));
    Utils::setAttachmentObject(AttachmentValue("01:00:00:00"), QRVTimecodeAttachement, b);
    Utils::setAttachments({{QRVStartNewSegmentAttachment, true}, {"Levels", AttachmentValue::Array{1, 2}}},
                          b);
    EXPECT_TRUE(Utils::attachmentObjectForKey(QRVTimecodeAttachement, b));
    EXPECT_FALSE(Utils::attachmentNumberForKey(QRVTimecodeAttachement, b)) << "a text is no number";
    EXPECT_TRUE(Utils::attachmentNumberForKey(QRVStartNewSegmentAttachment, b));
    EXPECT_EQ(Utils::attachmentArrayForKey("Levels", b)->size(), 2u);
    EXPECT_FALSE(Utils::attachmentArrayForKey(QRVStartNewSegmentAttachment, b));

    auto other = qrvtest::makeSampleBuffer(kIDR, nullptr, 1);
    Utils::copyAttachementForKey(QRVTimecodeAttachement, b, other);
    EXPECT_EQ(std::get<std::string>(Utils::attachmentObjectForKey(QRVTimecodeAttachement, other)->value),
              "01:00:00:00");
    Utils::copyAttachementForKey("Missing", b, other);
    EXPECT_FALSE(Utils::attachmentObjectForKey("Missing", other));

    Utils::removeAttachmentForKey(QRVTimecodeAttachement, b);
    EXPECT_FALSE(Utils::attachmentObjectForKey(QRVTimecodeAttachement, b));
    EXPECT_FALSE(Utils::attachmentObjectForKey("x", nullptr));

    // A caption buffer travels with its frame.
    auto captions = qrvtest::makeSampleBuffer({0x61, 0x01, 0x00}, nullptr, 0);
    Utils::setAttachmentObject(
        AttachmentValue::object(QRVCMSampleBuffer::sampleBufferWithSampleBuffer(captions)),
        QRVCCSampleBufferAttachment, b);
    auto held = Utils::attachmentObjectForKey(QRVCCSampleBufferAttachment, b)->objectAs<QRVCMSampleBuffer>();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->sampleBuffer(), captions);

    BufferQueue q;
    q.enqueue(b);
    EXPECT_TRUE(Utils::numberForKey(QRVStartNewSegmentAttachment, &q));
    EXPECT_TRUE(Utils::attachmentObjectForKey("Levels", &q));
    EXPECT_EQ(q.count(), 1u) << "reading the head leaves it queued";
}

TEST(SampleBufferAttachmentsTest, BufferWithoutSamplesGetsNoDictionary) {
    std::shared_ptr<SampleBuffer> empty;
    SampleBuffer::create(nullptr, nullptr, 0, {}, {}, &empty);
    Utils::setAttachmentObject(AttachmentValue(true), "k", empty);
    EXPECT_FALSE(Utils::attachmentObjectForKey("k", empty));
}

TEST(FrameTypeTest, EveryAttachmentCombination) {
    // Each key absent (-1), false (0) or true (1): 81 combinations, read by the decision list
    // DependsOnOthers absent/false → I; NotSync absent → unknown; PartialSync present → I;
    // IsDependedOnByOthers absent/true → P, false → B.
    int checked = 0;
    for (int depends = -1; depends <= 1; ++depends) {
        for (int notSync = -1; notSync <= 1; ++notSync) {
            for (int partial = -1; partial <= 1; ++partial) {
                for (int dependedOn = -1; dependedOn <= 1; ++dependedOn) {
                    Attachments a;
                    auto put = [&](const std::string& k, int v) {
                        if (v >= 0) {
                            a[k] = v == 1;
                        }
                    };
                    put(key::DependsOnOthers, depends);
                    put(key::NotSync, notSync);
                    put(key::PartialSync, partial);
                    put(key::IsDependedOnByOthers, dependedOn);
                    int expected;
                    if (depends != 1) {
                        expected = 0;
                    } else if (notSync == -1) {
                        expected = 3;
                    } else if (partial != -1) {
                        expected = 0;
                    } else {
                        expected = dependedOn == 0 ? 2 : 1;
                    }
                    EXPECT_EQ(Utils::frameTypeFromSampleBuffer(withAttachments(a)), expected)
                        << depends << notSync << partial << dependedOn;
                    ++checked;
                }
            }
        }
    }
    EXPECT_EQ(checked, 81);
    EXPECT_EQ(Utils::frameTypeFromSampleBuffer(qrvtest::makeSampleBuffer(kIDR, nullptr, 0)), 0);
}

TEST(FrameTypeTest, CodingTypesRoundTripAndKeepPresentKeys) {
    for (int type : {0, 1, 2}) {
        auto b = qrvtest::makeSampleBuffer(kIDR, nullptr, 0);
        Utils::appendAttachmentsIntoBuffer(b, type);
        EXPECT_EQ(Utils::frameTypeFromSampleBuffer(b), type);
        EXPECT_EQ(QRVH264Utilities::containsAnIFrame(b), type == 0);
    }
    auto b = qrvtest::makeSampleBuffer(kIDR, nullptr, 0);
    Utils::setAttachmentObject(AttachmentValue(false), key::NotSync, b);
    Utils::appendAttachmentsIntoBuffer(b, 1);
    EXPECT_FALSE(Utils::attachmentObjectForKey(key::NotSync, b)->boolValue())
        << "present keys keep their value";
    EXPECT_EQ(Utils::stringFromFrameType(0), "i");
    EXPECT_EQ(Utils::stringFromFrameType(1), "p");
    EXPECT_EQ(Utils::stringFromFrameType(2), "b");
    EXPECT_EQ(Utils::stringFromFrameType(3), "unknown");
    EXPECT_EQ(Utils::stringFromFrameType(-1), "unknown");
}

TEST(KeyFrameTest, OneRuleForEveryCaller) {
    EXPECT_FALSE(QRVH264Utilities::containsAnIFrame(qrvtest::makeSampleBuffer(kIDR, nullptr, 0)))
        << "no attachments: not a key frame";
    EXPECT_TRUE(QRVH264Utilities::containsAnIFrame(withAttachments({})));
    EXPECT_TRUE(QRVH264Utilities::containsAnIFrame(withAttachments({{key::NotSync, false}})));
    EXPECT_FALSE(QRVH264Utilities::containsAnIFrame(withAttachments({{key::NotSync, true}})));
    // A frame whose NotSync is set is never sent as a key frame, whatever DependsOnOthers says.
    EXPECT_FALSE(QRVH264Utilities::containsAnIFrame(
        withAttachments({{key::NotSync, true}, {key::DependsOnOthers, false}})));
    EXPECT_FALSE(QRVH264Utilities::containsAnIFrame(nullptr));
}

TEST(TimingShiftTest, ShiftsValidTimesOnly) {
    std::shared_ptr<SampleBuffer> b;
    std::vector<SampleTimingInfo> timing{{CMTime::make(1, 30), CMTime::make(3, 30), CMTime::invalid()},
                                         {CMTime::make(1, 30), CMTime::make(4, 30), CMTime::make(2, 30)}};
    ASSERT_EQ(SampleBuffer::create(BlockBuffer::create(Bytes(8)), nullptr, 2, timing, {4}, &b),
              cmstatus::noErr);
    std::shared_ptr<SampleBuffer> shifted;
    ASSERT_EQ(Utils::CMSampleBufferCreateCopyByShiftingTiming(b, CMTime::make(1, 1), &shifted),
              cmstatus::noErr);
    const auto& t = shifted->sampleTimingInfoArray();
    EXPECT_EQ(CMTimeCompare(t[0].presentationTimeStamp, CMTime::make(33, 30)), 0);
    EXPECT_FALSE(t[0].decodeTimeStamp.isValid());
    EXPECT_EQ(CMTimeCompare(t[1].decodeTimeStamp, CMTime::make(32, 30)), 0);
    EXPECT_EQ(CMTimeCompare(t[1].duration, CMTime::make(1, 30)), 0);
    EXPECT_EQ(b->sampleTimingInfoArray()[0].presentationTimeStamp.value, 3) << "the source keeps its timing";
    EXPECT_NE(Utils::CMSampleBufferCreateCopyByShiftingTiming(nullptr, CMTime::zero(), &shifted),
              cmstatus::noErr);
}

TEST(ConvertAnnexBFrameTest, KeepsLeadingParameterSets) {
    Bytes frame = cat({kCode4, kSPS, kCode4, kPPS, kCode4, kIDR});
    const size_t size = frame.size();
    EXPECT_EQ(Utils::convertAnnexBFrame(frame.data(), frame.size()), size);
    EXPECT_EQ(frame, cat({be32(kSPS.size()), kSPS, be32(kPPS.size()), kPPS, be32(kIDR.size()), kIDR}));
}

TEST(ConvertAnnexBFrameTest, RemovesInBandParameterSets) {
    Bytes frame = cat({kCode4, kSlice, kCode4, kSPS, kCode4, kPPS, kCode4, kSlice});
    const size_t size = frame.size();
    const size_t newSize = Utils::convertAnnexBFrame(frame.data(), frame.size());
    EXPECT_EQ(newSize, size - (4 + kSPS.size()) - (4 + kPPS.size()));
    frame.resize(newSize);
    EXPECT_EQ(frame, cat({be32(kSlice.size()), kSlice, be32(kSlice.size()), kSlice}));
}

TEST(ConvertAnnexBFrameTest, RefusesWhatItCannotConvertAndTouchesNothing) {
    const Bytes cases[] = {
        {},
        {0, 0, 0, 1},
        cat({kCode3, kIDR}),                 // no 4-byte code at the start
        cat({Bytes{9}, kCode4, kIDR}),       // no start code at offset 0
        cat({kCode4, kSlice, kCode3, kIDR}), // a 3-byte code inside
        cat({kCode4, kIDR, kCode4}),         // a code with no unit after it
        cat({kCode4, kCode4, kIDR}),         // an empty unit
    };
    for (const auto& c : cases) {
        Bytes frame = c;
        EXPECT_EQ(Utils::convertAnnexBFrame(frame.data(), frame.size()), 0u) << ::testing::PrintToString(c);
        EXPECT_EQ(frame, c);
    }
}

TEST(AvccSampleBufferTest, WritesNewBufferAndLeavesSourceIntact) {
    const Bytes annexB = cat({kCode4, kSPS, kCode4, kPPS, kCode3, kIDR, kCode3, kIDR});
    auto source = qrvtest::makeSampleBuffer(annexB, nullptr, 7);
    std::string error;
    auto avcc = Utils::avccSampleBufferFromAnnexBSampleBuffer(source, h264Format(), &error);
    ASSERT_TRUE(avcc) << error;
    EXPECT_EQ(source->dataBuffer()->bytes(), annexB);
    EXPECT_EQ(avcc->dataBuffer()->bytes(), cat({be32(kSPS.size()), kSPS, be32(kPPS.size()), kPPS,
                                                be32(kIDR.size()), kIDR, be32(kIDR.size()), kIDR}));
    EXPECT_EQ(avcc->sampleSize(0), avcc->dataBuffer()->length());
    EXPECT_EQ(avcc->presentationTimeStamp().value, 7);
    EXPECT_EQ(avcc->formatDescription()->mediaSubType(), codectype::h264);
}

TEST(AvccSampleBufferTest, BadInputGivesNilAndMessage) {
    struct Case {
        Bytes bytes;
        const char* message;
    } cases[] = {
        {{}, "Failed to get data pointer -12705"},
        {{0, 0, 1}, "Failed to create AVCC SampleBuffer from Annex-B SampleBuffer -12710"},
        {cat({Bytes{5, 5}, kIDR}), "Failed to create AVCC SampleBuffer from Annex-B SampleBuffer -12710"},
        {cat({kCode4, kIDR, Bytes{0, 0, 0, 1}}),
         "Failed to create AVCC SampleBuffer from Annex-B SampleBuffer -12710"},
        {Bytes(64, 0xAB), "Failed to create AVCC SampleBuffer from Annex-B SampleBuffer -12710"},
    };
    for (const auto& c : cases) {
        auto source = qrvtest::makeSampleBuffer(c.bytes, nullptr, 0);
        std::string error;
        EXPECT_FALSE(Utils::avccSampleBufferFromAnnexBSampleBuffer(source, h264Format(), &error));
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(source->dataBuffer()->bytes(), c.bytes);
    }
    std::string error;
    EXPECT_FALSE(Utils::avccSampleBufferFromAnnexBSampleBuffer(nullptr, h264Format(), &error));
    EXPECT_EQ(error, "Failed to get data pointer -12731");

    std::shared_ptr<SampleBuffer> untimed;
    SampleBuffer::create(BlockBuffer::create(cat({kCode4, kIDR})), nullptr, 1, {}, {9}, &untimed);
    EXPECT_FALSE(Utils::avccSampleBufferFromAnnexBSampleBuffer(untimed, h264Format(), &error));
    EXPECT_EQ(error, "Failed to get SampleBuffer Timing -12736");
}

TEST(AvcCRecordTest, BuildsRecordFromStartCodesOrLengths) {
    const Bytes annexB = cat({kCode4, kSPS, kCode4, kPPS, kCode3, kIDR});
    const auto rec = QRVH264Utilities::getAVCCDataFromBuffer(annexB.data(), annexB.size());
    ASSERT_TRUE(rec);
    ASSERT_EQ(rec->size(), 25u);
    EXPECT_EQ(Bytes(rec->begin(), rec->begin() + 8),
              (Bytes{1, kSPS[1], kSPS[2], kSPS[3], 0xFF, 0xE1, 0x00, 0x0A}));
    EXPECT_EQ(Bytes(rec->end() - 7, rec->end()), cat({Bytes{1, 0, 4}, kPPS}))
        << "the PPS stops at a 3-byte code";

    const Bytes lengths = cat({be32(kSPS.size()), kSPS, be32(kPPS.size()), kPPS, be32(kIDR.size()), kIDR});
    EXPECT_EQ(QRVH264Utilities::getAVCCDataFromBuffer(lengths.data(), lengths.size()), rec);

    auto format = QRVH264Utilities::copyVideoFormatWithSpsAndPps(annexB.data(), annexB.size(), 640, 360);
    ASSERT_TRUE(format);
    EXPECT_EQ(format->extensionAtom("avcC"), rec);
    EXPECT_EQ(format->width(), 640);
    EXPECT_EQ(QRVH264Utilities::elementaryStreamDataFromFormatDescription(format),
              cat({kCode4, kSPS, kCode4, kPPS}));
}

TEST(AvcCRecordTest, RefusesIncompleteParameterSets) {
    const Bytes shortSPS{0x67, 0x42, 0xC0};
    const Bytes lengthPastEnd = cat({Bytes{0, 0, 0, 0x40}, kSPS});
    const Bytes cases[] = {
        cat({kCode4, kSPS, kCode4, kIDR}),     // no PPS
        cat({kCode4, kPPS, kCode4, kIDR}),     // no SPS
        cat({kCode4, shortSPS, kCode4, kPPS}), // SPS under 4 bytes
        lengthPastEnd,
        {},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(QRVH264Utilities::getAVCCDataFromBuffer(c.data(), c.size()))
            << ::testing::PrintToString(c);
    }
    Bytes bigSPS(70000, 0x11);
    bigSPS[0] = 0x67;
    const Bytes big = cat({kCode4, bigSPS, kCode4, kPPS});
    EXPECT_FALSE(QRVH264Utilities::getAVCCDataFromBuffer(big.data(), big.size()));
    EXPECT_FALSE(QRVH264Utilities::getAVCCDataFromSampleBuffer(qrvtest::makeSampleBuffer(big, nullptr, 0)));
}

TEST(CaptionSEITest, SizeBytesAndEmulationPrevention) {
    EXPECT_TRUE(QRVH264Utilities::captionSEI({}).empty());
    const Bytes small{0x03, 0x41, 0xFF, 0xFC, 0x94, 0x20, 0xFF};
    const Bytes sei = QRVH264Utilities::captionSEI(small);
    EXPECT_EQ(sei, cat({Bytes{0x06, 0x04, uint8_t(small.size() + 7), 0xB5, 0x00, 0x31, 'G', 'A', '9', '4'},
                        small, Bytes{0x80}}));

    // n = 248: payload size 255 is written FF 00.
    const Bytes n248(248, 0x11);
    const Bytes big = QRVH264Utilities::captionSEI(n248);
    EXPECT_EQ(Bytes(big.begin(), big.begin() + 4), (Bytes{0x06, 0x04, 0xFF, 0x00}));
    EXPECT_EQ(big.size(), 1 + 1 + 2 + 7 + 248 + 1u);
    const Bytes n600(600, 0x11);
    const Bytes bigger = QRVH264Utilities::captionSEI(n600);
    EXPECT_EQ(Bytes(bigger.begin(), bigger.begin() + 5), (Bytes{0x06, 0x04, 0xFF, 0xFF, 607 - 510}));

    // Two zero bytes followed by a byte of 3 or less get an emulation prevention byte.
    const Bytes zeros{0x03, 0x41, 0xFF, 0xFC, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF};
    EXPECT_EQ(QRVH264Utilities::captionSEI(zeros),
              cat({Bytes{0x06, 0x04, uint8_t(zeros.size() + 7), 0xB5, 0x00, 0x31, 'G', 'A', '9', '4'},
                   Bytes{0x03, 0x41, 0xFF, 0xFC, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0xFF,
                         0x80}}));
    // Zero bytes followed by a byte above 3 stay as they are.
    const Bytes plain{0x03, 0x41, 0xFF, 0xFC, 0x00, 0x00, 0x04};
    EXPECT_EQ(QRVH264Utilities::captionSEI(plain).size(), 3 + 7 + plain.size() + 1);
}

TEST(ElementaryStreamTest, KeyFrameWithCaptionsThenParameterSetsThenSlices) {
    const Bytes a53{0x03, 0x41, 0xFF, 0xFC, 0x94, 0x20, 0xFF};
    const Bytes avcc = cat({be32(kIDR.size()), kIDR, be32(kSlice.size()), kSlice});
    auto key = qrvtest::makeSampleBuffer(avcc, h264Format(), 0);
    Utils::appendAttachmentsIntoBuffer(key, 0);
    const Bytes sei = QRVH264Utilities::captionSEI(a53);
    EXPECT_EQ(QRVH264Utilities::elementaryStreamDataFromSampleBuffer(key, a53),
              cat({kCode4, sei, kCode4, kSPS, kCode4, kPPS, kCode4, kIDR, kCode4, kSlice}));

    auto delta = qrvtest::makeSampleBuffer(avcc, h264Format(), 1);
    Utils::appendAttachmentsIntoBuffer(delta, 1);
    EXPECT_EQ(QRVH264Utilities::elementaryStreamDataFromSampleBuffer(delta, a53),
              cat({kCode4, sei, kCode4, kIDR, kCode4, kSlice}));
    EXPECT_EQ(QRVH264Utilities::elementaryStreamDataFromSampleBuffer(delta, {}),
              cat({kCode4, kIDR, kCode4, kSlice}));
    EXPECT_EQ(QRVH264Utilities::elementaryStreamDataFromSampleBuffer(
                  qrvtest::makeSampleBuffer(Bytes{0, 0, 0, 9}, h264Format(), 0), {}),
              Bytes{})
        << "four bytes hold no unit";
}

TEST(ElementaryStreamTest, BrokenLengthsGiveNilNeverPartialStream) {
    const Bytes cases[] = {
        cat({be32(kIDR.size()), kIDR, be32(0), kSlice}),   // zero length
        cat({be32(kIDR.size()), kIDR, be32(100), kSlice}), // length past the end
        cat({be32(0xFFFFFFFF), kIDR}),
    };
    for (const auto& c : cases) {
        auto b = qrvtest::makeSampleBuffer(c, h264Format(), 0);
        EXPECT_FALSE(QRVH264Utilities::elementaryStreamDataFromSampleBuffer(b, {}));
    }
    EXPECT_FALSE(QRVH264Utilities::elementaryStreamDataFromSampleBuffer(nullptr, {}));
    auto audio = qrvtest::makeSampleBuffer(kIDR, FormatDescription::createAudio(codectype::aac, 48000, 2), 0);
    EXPECT_FALSE(QRVH264Utilities::elementaryStreamDataFromSampleBuffer(audio, {}));
}

TEST(NaluTypeNamesTest, IndexedByType) {
    EXPECT_STREQ(RecorderEngineNaluTypesStrings[0], "0: Unspecified (non-VCL)");
    EXPECT_STREQ(RecorderEngineNaluTypesStrings[5], "5: Coded slice of an IDR picture (VCL)");
    EXPECT_STREQ(RecorderEngineNaluTypesStrings[19],
                 "19: Coded slice of an auxiliary coded picture without partitioning (non-VCL)");
    EXPECT_STREQ(RecorderEngineNaluTypesStrings[31], "31: Unspecified (non-VCL)");
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(std::string(RecorderEngineNaluTypesStrings[i]).rfind(std::to_string(i) + ": ", 0), 0u);
    }
}

// Random bytes through every parser: answers or refuses, never reads out of bounds (the
// sanitizer build checks), never changes a source it only reads.
TEST(MediaParsersRobustnessTest, RandomBuffers) {
    const auto previousSink = qrv::setSystemLogSink([](LogPriority, const std::string&) {});
    std::mt19937 rng(20261212);
    std::uniform_int_distribution<int> len(0, 96);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> small(0, 3);
    for (int i = 0; i < 100000; ++i) {
        Bytes b(len(rng));
        for (auto& x : b) {
            // Mostly zeros and ones so that start codes and short lengths turn up often.
            x = uint8_t(small(rng) == 0 ? byte(rng) : small(rng) % 2);
        }
        const Bytes original = b;
        auto source = qrvtest::makeSampleBuffer(b, h264Format(), i);
        std::string error;
        (void)Utils::avccSampleBufferFromAnnexBSampleBuffer(source, h264Format(), &error);
        (void)QRVH264Utilities::elementaryStreamDataFromSampleBuffer(source, b);
        (void)QRVH264Utilities::getAVCCDataFromBuffer(b.data(), b.size());
        (void)FormatDescription::parseAvcC(b.data(), b.size());
        (void)FormatDescription::parseHvcC(b.data(), b.size());
        ASSERT_EQ(source->dataBuffer()->bytes(), original);
        Bytes inPlace = b;
        const size_t n = Utils::convertAnnexBFrame(inPlace.data(), inPlace.size());
        ASSERT_LE(n, inPlace.size());
        if (n == 0) {
            ASSERT_EQ(inPlace, original);
        }
        std::shared_ptr<SampleBuffer> vanc;
        SampleBuffer::create(BlockBuffer::create(b),
                             FormatDescription::create(mediatype::closedCaption, codectype::vanc), 1, {},
                             {b.size()}, &vanc);
        for (const auto& packet : QRVVANCPacket::VANCPacketsWithCMSampleBuffer(vanc)) {
            (void)QRVCCUtilities::a53CCDataFromCCData(packet.packetData);
            const Bytes section =
                QRVVANCPacket::SCTE35PacketDataWithSCTE104VANCPacket({4, packet.packetData}, i);
            ASSERT_EQ(mpeg2Crc32(section.data(), section.size()), 0u);
        }
        (void)InternetDateTime::dateFromInternetDateTimeString(stringFromBytes(b), i % 2 ? 1 : 2);
    }
    qrv::setSystemLogSink(previousSink);
}
