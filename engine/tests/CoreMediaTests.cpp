/*
 * Exercises the media core types. It covers CMTime rational arithmetic with its rounding, overflow
 * and invalid cases, BlockBuffer views into shared storage, and FormatDescription creation and
 * parameter-set lookup for H.264 and HEVC. It also covers SampleBuffer validation and attachments,
 * and the BufferQueue FIFO. The anonymous-namespace helpers build the inputs: a fixed SPS and PPS,
 * a small hvcC record with two one-entry arrays, and a sample buffer with a single timing entry.
 */
#include "CoreMedia.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using namespace qrv;

TEST(CMTimeTest, ConvertScaleRoundsBothWays) {
    struct Case {
        int64_t value;
        int32_t from, to;
        CMTimeRoundingMethod method;
        int64_t expected;
    } cases[] = {
        {1, 3, 10, CMTimeRoundingMethod::RoundHalfAwayFromZero, 3},  // 3.33
        {2, 3, 10, CMTimeRoundingMethod::RoundHalfAwayFromZero, 7},  // 6.67
        {1, 2, 1, CMTimeRoundingMethod::RoundHalfAwayFromZero, 1},   // 0.5 goes away from zero
        {-1, 2, 1, CMTimeRoundingMethod::RoundHalfAwayFromZero, -1}, // -0.5 too
        {2, 3, 10, CMTimeRoundingMethod::RoundTowardZero, 6},
        {-2, 3, 10, CMTimeRoundingMethod::RoundTowardZero, -6},
        {-2, 3, 10, CMTimeRoundingMethod::RoundTowardNegativeInfinity, -7},
        {1001, 30000, 90000, CMTimeRoundingMethod::RoundHalfAwayFromZero, 3003},
    };
    for (const auto& c : cases) {
        // convertScale works out value × to / from. So 1/3 moved to scale 10 is 10/3 = 3.33 and
        // rounds to 3. Likewise -20/3 = -6.67 becomes -6 toward zero and -7 toward negative
        // infinity, and 1001/30000 on scale 90000 is exactly 3003.
        const CMTime t = CMTime::make(c.value, c.from).convertScale(c.to, c.method);
        EXPECT_EQ(t.value, c.expected) << c.value << "/" << c.from << " -> " << c.to;
        EXPECT_EQ(t.timescale, c.to);
        EXPECT_TRUE(t.isNumeric());
    }
}

TEST(CMTimeTest, ConversionUsesWideIntermediates) {
    // value × new scale overflows 64 bits, the result does not.
    const int64_t big = std::numeric_limits<int64_t>::max() / 1000;
    const CMTime t = CMTime::make(big, 1000000000).convertScale(1000000);
    EXPECT_TRUE(t.isNumeric());
    // The expected value divides by 1000 and rounds the remainder half away from zero.
    EXPECT_EQ(t.value, big / 1000 + ((big % 1000) >= 500 ? 1 : 0));
    // A result beyond 64 bits saturates to infinity instead of wrapping.
    const CMTime huge = CMTime::make(std::numeric_limits<int64_t>::max(), 1).convertScale(90000);
    EXPECT_FALSE(huge.isNumeric());
    EXPECT_TRUE(huge.flags & CMTime::PositiveInfinity);
}

TEST(CMTimeTest, AddMeetsOnCommonScaleAndKeepsInvalid) {
    const CMTime a = CMTime::make(1, 30);
    const CMTime b = CMTime::make(1, 25);
    // 1/30 + 1/25 meet on scale 150: 5/150 + 6/150 = 11/150.
    const CMTime s = CMTimeAdd(a, b);
    EXPECT_EQ(s.timescale, 150);
    EXPECT_EQ(s.value, 11);
    // Subtracting b back gives a exactly, as a comparison of values rather than of scales.
    EXPECT_EQ(CMTimeCompare(CMTimeSubtract(s, b), a), 0);
    EXPECT_FALSE(CMTimeAdd(a, CMTime::invalid()).isValid());
    // 1001/30000 ≈ 0.03337 s is less than 1/29 ≈ 0.03448 s. Below, 2/4 equals 1/2 even though the
    // scales differ.
    EXPECT_LT(CMTimeCompare(CMTime::make(1001, 30000), CMTime::make(1, 29)), 0);
    EXPECT_EQ(CMTimeCompare(CMTime::make(2, 4), CMTime::make(1, 2)), 0);
    // An invalid time reports NaN seconds, and NaN seconds give an invalid time.
    EXPECT_TRUE(std::isnan(CMTime::invalid().seconds()));
    EXPECT_EQ(CMTime::makeWithSeconds(1.5, 1000).value, 1500);
    EXPECT_FALSE(CMTime::makeWithSeconds(std::nan(""), 1000).isValid());
}

TEST(BlockBufferTest, ReferencesShareStorageAndCheckRanges) {
    auto parent = BlockBuffer::create(Bytes{1, 2, 3, 4, 5});
    std::shared_ptr<BlockBuffer> child;
    // The child views bytes 1 to 3 of the parent.
    ASSERT_EQ(BlockBuffer::createWithReference(parent, 1, 3, &child), cmstatus::noErr);
    EXPECT_EQ(child->bytes(), (Bytes{2, 3, 4}));
    // A write through the child shows in the parent, since both point at one storage.
    child->mutableData()[0] = 9;
    EXPECT_EQ(parent->bytes()[1], 9);
    std::shared_ptr<BlockBuffer> bad;
    // Offset 4 plus length 2 runs past the five bytes. Offset 6 is past the end even with length
    // zero.
    EXPECT_EQ(BlockBuffer::createWithReference(parent, 4, 2, &bad), cmstatus::blockBufferBadOffset);
    EXPECT_EQ(BlockBuffer::createWithReference(parent, 6, 0, &bad), cmstatus::blockBufferBadOffset);
    uint8_t out[2];
    // 2 + 2 exceeds the child's three bytes.
    EXPECT_EQ(child->copyDataBytes(2, 2, out), cmstatus::blockBufferBadOffset);
    parent.reset();
    EXPECT_EQ(child->bytes(), (Bytes{9, 3, 4})); // the storage outlives the parent
}

namespace {

const Bytes kSPS{0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9};
const Bytes kPPS{0x68, 0xEB, 0xE3, 0xCB};

Bytes hvcCRecord() {
    // A 23-byte header, zero except for the version byte, the length-size field and the array
    // count; the arrays follow it.
    Bytes r(23, 0);
    r[0] = 1;
    r[21] = 0x03; // 4-byte lengths
    r[22] = 2;    // arrays
    // Each array is the type byte with its top bit set, a two-byte count of one, a two-byte
    // big-endian length, then the NAL unit.
    auto array = [&](uint8_t type, const Bytes& nal) {
        r.push_back(0x80 | type);
        r.push_back(0);
        r.push_back(1);
        r.push_back(uint8_t(nal.size() >> 8));
        r.push_back(uint8_t(nal.size()));
        r.insert(r.end(), nal.begin(), nal.end());
    };
    array(32, {0x40, 0x01, 0x0C});
    array(33, {0x42, 0x01, 0x01, 0x01});
    return r;
}

} // namespace

TEST(FormatDescriptionTest, H264ParameterSetsByIndex) {
    std::shared_ptr<const FormatDescription> f;
    // The SPS and PPS are given in that order, which fixes their indices.
    ASSERT_EQ(FormatDescription::createH264FromParameterSets({kSPS, kPPS}, &f), cmstatus::noErr);
    EXPECT_EQ(f->mediaType(), mediatype::video);
    EXPECT_EQ(f->mediaSubType(), fourCC("avc1"));
    EXPECT_EQ(fourCCString(f->mediaSubType()), "avc1");
    const uint8_t* d = nullptr;
    size_t size = 0, count = 0;
    int nal = 0;
    // Index 1 is the PPS. count reports two sets and nal the four-byte length size. The count and
    // nal out pointers may be null, as the next call shows.
    ASSERT_EQ(f->h264ParameterSetAtIndex(1, &d, &size, &count, &nal), cmstatus::noErr);
    EXPECT_EQ(Bytes(d, d + size), kPPS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(nal, 4);
    EXPECT_EQ(f->h264ParameterSetAtIndex(2, &d, &size, nullptr, nullptr),
              cmstatus::parameterSetIndexOutOfRange);
    // Asking an H.264 description for HEVC parameter sets is an invalid parameter, not an empty
    // answer.
    EXPECT_EQ(f->hevcParameterSetAtIndex(0, &d, &size, nullptr, nullptr), cmstatus::invalidParameter);
    const auto avcC = f->extensionAtom("avcC");
    ASSERT_TRUE(avcC);
    // The generated avcC record carries kSPS[1] in its byte 1.
    EXPECT_EQ((*avcC)[1], 0x64);
    EXPECT_EQ((*avcC)[5], 0xE1);
}

TEST(FormatDescriptionTest, HevcRecordAndBrokenRecords) {
    std::shared_ptr<const FormatDescription> f;
    ASSERT_EQ(FormatDescription::createVideo(codectype::hevc, 1280, 720, {{"hvcC", hvcCRecord()}}, &f),
              cmstatus::noErr);
    size_t count = 0;
    const uint8_t* d = nullptr;
    size_t size = 0;
    // Index 1 is the second array's NAL unit, and count covers both arrays.
    ASSERT_EQ(f->hevcParameterSetAtIndex(1, &d, &size, &count, nullptr), cmstatus::noErr);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Bytes(d, d + size), (Bytes{0x42, 0x01, 0x01, 0x01}));
    EXPECT_EQ(f->width(), 1280);

    // Every truncation of a good record is refused, never read past its end.
    std::shared_ptr<const FormatDescription> g;
    ASSERT_EQ(FormatDescription::createH264FromParameterSets({kSPS, kPPS}, &g), cmstatus::noErr);
    const Bytes avcC = *g->extensionAtom("avcC");
    // Each strict prefix of a valid record, from zero bytes up, must fail to parse. This holds for
    // the avcC built above and for the hvcC below.
    for (size_t n = 0; n < avcC.size(); ++n) {
        EXPECT_FALSE(FormatDescription::parseAvcC(avcC.data(), n)) << n;
    }
    const Bytes hvcC = hvcCRecord();
    for (size_t n = 0; n < hvcC.size(); ++n) {
        EXPECT_FALSE(FormatDescription::parseHvcC(hvcC.data(), n)) << n;
    }
    // Zero dimensions with no extensions are refused, and so is a PPS with no SPS.
    EXPECT_EQ(FormatDescription::createVideo(codectype::h264, 0, 0, {}, &g), cmstatus::invalidParameter);
    EXPECT_EQ(FormatDescription::createH264FromParameterSets({kPPS}, &g), cmstatus::invalidParameter);
}

TEST(FormatDescriptionTest, AudioKeepsMagicCookie) {
    auto f = FormatDescription::createAudio(codectype::aac, 48000, 2, Bytes{0x03, 0x19});
    EXPECT_EQ(f->mediaType(), mediatype::audio);
    EXPECT_EQ(f->magicCookie(), (Bytes{0x03, 0x19}));
    EXPECT_EQ(f->channels(), 2u);
}

namespace {

std::shared_ptr<SampleBuffer> buffer(int64_t pts, int32_t scale = 30, int64_t duration = 1,
                                     size_t samples = 1) {
    // One timing entry whose decode time equals its presentation time, samples × 4 bytes of value
    // 7, and a single size of 4 shared by all samples; there is no format description.
    std::shared_ptr<SampleBuffer> b;
    SampleTimingInfo t{CMTime::make(duration, scale), CMTime::make(pts, scale), CMTime::make(pts, scale)};
    SampleBuffer::create(BlockBuffer::create(Bytes(samples * 4, 7)), nullptr, samples, {t}, {4}, &b);
    return b;
}

} // namespace

TEST(SampleBufferTest, CreationChecksCountsAndSizes) {
    std::shared_ptr<SampleBuffer> b;
    SampleTimingInfo t{CMTime::make(1, 30), CMTime::make(0, 30), CMTime::invalid()};
    // Three timing entries for two samples are refused, while a single entry is accepted further
    // down.
    EXPECT_EQ(SampleBuffer::create(BlockBuffer::create(Bytes(8)), nullptr, 2, {t, t, t}, {4}, &b),
              cmstatus::invalidEntryCount);
    // Sizes 4 + 5 = 9 exceed the 8 bytes of data.
    EXPECT_EQ(SampleBuffer::create(BlockBuffer::create(Bytes(8)), nullptr, 2, {t}, {4, 5}, &b),
              cmstatus::blockBufferBadOffset);
    // One size entry applies to every sample, so two samples of 4 fill the 8 bytes.
    ASSERT_EQ(SampleBuffer::create(BlockBuffer::create(Bytes(8)), nullptr, 2, {t}, {4}, &b), cmstatus::noErr);
    EXPECT_EQ(b->totalSampleSize(), 8u);
    EXPECT_EQ(b->sampleSize(1), 4u);
    // An index past the last sample gives size 0 rather than an error.
    EXPECT_EQ(b->sampleSize(2), 0u);
    // The single timing entry covers both samples, so the duration is 2 × 1/30.
    EXPECT_EQ(CMTimeCompare(b->duration(), CMTime::make(2, 30)), 0);
    SampleTimingInfo out;
    EXPECT_EQ(b->sampleTimingInfo(1, &out), cmstatus::noErr);
    EXPECT_EQ(b->sampleTimingInfo(2, &out), cmstatus::sampleIndexOutOfRange);
}

TEST(SampleBufferTest, AttachmentsAreMadeOnDemandAndCopiedWithNewTiming) {
    auto b = buffer(0);
    EXPECT_FALSE(b->sampleAttachments(0));
    // With create false and no array yet, the updater is not called.
    b->updateSampleAttachments(false, [](std::vector<Attachments>&) { FAIL() << "no array yet"; });
    b->updateSampleAttachments(true, [](std::vector<Attachments>& d) { d[0]["NotSync"] = true; });
    ASSERT_TRUE(b->sampleAttachments(0));
    EXPECT_TRUE(b->sampleAttachments(0)->at("NotSync").boolValue());
    std::shared_ptr<SampleBuffer> copy;
    SampleTimingInfo t{CMTime::make(1, 30), CMTime::make(5, 30), CMTime::make(5, 30)};
    // The copy takes the new timing but keeps the attachments and the same data buffer.
    ASSERT_EQ(SampleBuffer::createCopyWithNewTiming(b, {t}, &copy), cmstatus::noErr);
    EXPECT_EQ(copy->presentationTimeStamp().value, 5);
    EXPECT_TRUE(copy->sampleAttachments(0)->at("NotSync").boolValue());
    EXPECT_EQ(copy->dataBuffer(), b->dataBuffer());
}

TEST(SampleBufferTest, AttachmentsSurviveConcurrentWriters) {
    auto b = buffer(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each of four threads writes its own key 500 times; the array must end with exactly those
        // four keys.
        threads.emplace_back([b, t] {
            for (int i = 0; i < 500; ++i) {
                b->updateSampleAttachments(
                    true, [&](std::vector<Attachments>& d) { d[0]["k" + std::to_string(t)] = int64_t(i); });
                (void)b->sampleAttachments(0);
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(b->sampleAttachments(0)->size(), 4u);
}

TEST(BufferQueueTest, FifoWithDurationAndWait) {
    BufferQueue q;
    EXPECT_FALSE(q.dequeue());
    EXPECT_FALSE(q.waitForBuffer(std::chrono::milliseconds(1)));
    // 12/30 = 0.4 s and 600/1000 = 0.6 s, which the queue sums across scales to 1.0 s.
    auto a = buffer(0, 30, 12);     // 0.4 s
    auto b = buffer(12, 1000, 600); // 0.6 s on another scale
    q.enqueue(a);
    q.enqueue(b);
    EXPECT_NEAR(q.totalDuration().seconds(), 1.0, 1e-9);
    EXPECT_EQ(q.head(), a);
    EXPECT_EQ(q.count(), 2u);
    EXPECT_EQ(q.dequeue(), a);
    EXPECT_EQ(q.dequeue(), b);
    EXPECT_TRUE(q.isEmpty());

    // The enqueue 20 ms later must wake waitForBuffer before its 5 s limit.
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        q.enqueue(a);
    });
    EXPECT_TRUE(q.waitForBuffer(std::chrono::seconds(5)));
    producer.join();
    // removeIf reports how many buffers it removed: here the one buffer the producer enqueued.
    EXPECT_EQ(q.removeIf([](const std::shared_ptr<SampleBuffer>&, size_t) { return true; }), 1u);
    q.enqueue(a);
    q.reset();
    EXPECT_TRUE(q.isEmpty());
}
