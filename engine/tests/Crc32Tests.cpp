#include "QRVUtilities.h"
#include "UtilityTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <thread>

namespace {

using qrv::testing::pseudoRandomBytes;

TEST(Crc32, CheckValue) {
    const char digits[] = "123456789";
    EXPECT_EQ(qrv::crc32(0, digits, 9), 0xCBF43926u);
    EXPECT_EQ(qrv::crc32(0, "", 0), 0u);
    EXPECT_EQ(qrv::crc32(0xDEADBEEF, digits, 0), 0xDEADBEEFu);
    EXPECT_EQ(qrv::crc32(0x12345678, nullptr, 0), 0x12345678u);
}

TEST(Crc32, TableIsTheStandardOne) {
    EXPECT_EQ(qrv::crc_table[0], 0u);
    EXPECT_EQ(qrv::crc_table[1], 0x77073096u);
    EXPECT_EQ(qrv::crc_table[128], 0xEDB88320u);
    EXPECT_EQ(qrv::crc_table[255], 0x2D02EF8Du);
    qrv::make_crc_table();
    const z_crc_t* zlibTable = get_crc_table();
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(qrv::crc_table[i], zlibTable[i]) << i;
    }
}

// Every length and alignment around the eight-byte steps, single and chained, against zlib.
TEST(Crc32, MatchesZlibAtEveryLengthAndOffset) {
    const auto data = pseudoRandomBytes(4096 + 16);
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t length : {0, 1, 2, 7, 8, 9, 15, 16, 17, 63, 64, 65, 1000, 4096}) {
            const uint8_t* p = data.data() + offset;
            const uint32_t ours = qrv::crc32(0, p, length);
            const auto theirs = static_cast<uint32_t>(::crc32(0, p, static_cast<uInt>(length)));
            ASSERT_EQ(ours, theirs) << "offset " << offset << " length " << length;
            // Chained over a split at every third of the buffer, starting from a running value.
            const size_t cut = length / 3;
            const uint32_t chained = qrv::crc32(qrv::crc32(0x1234, p, cut), p + cut, length - cut);
            ASSERT_EQ(chained, static_cast<uint32_t>(::crc32(0x1234, p, static_cast<uInt>(length))))
                << length;
        }
    }
}

TEST(Crc32, LargeBufferFromManyThreads) {
    const auto data = pseudoRandomBytes(1 << 22, 99);
    const auto expected = static_cast<uint32_t>(::crc32(0, data.data(), static_cast<uInt>(data.size())));
    std::vector<std::thread> threads;
    std::vector<uint32_t> results(4);
    for (size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] { results[i] = qrv::crc32(0, data.data(), data.size()); });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (uint32_t r : results) {
        EXPECT_EQ(r, expected);
    }
}

TEST(Crc32, DoesNotReplaceZlibsFunction) {
    // zlib's crc32 of "a" starting from its own initial value; an interposed function with a
    // different signature would not give it.
    EXPECT_EQ(::crc32(::crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>("a"), 1), 0xE8B7BE43u);
}

} // namespace
