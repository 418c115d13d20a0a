/*
 * Checks the base64 helpers against fixed cases, strict rejection of malformed text, a round trip
 * over lengths 0 to 69, and the output of the openssl command-line tool on 1000 pseudo-random
 * bytes.
 */
#include "QRVUtilities.h"
#include "UtilityTestSupport.h"

#include <gtest/gtest.h>

namespace {

using qrv::Bytes;
using qrv::bytesFromString;

// Each case goes through both entry points, the byte one and the string one. The three-byte case
// is the one that brings out '+' and '/'.
TEST(Base64, EncodeTable) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qrv::CopyBase64EncodedData(bytesFromString(c.in)), c.out) << c.in;
        EXPECT_EQ(qrv::CopyBase64EncodedString(c.in), c.out) << c.in;
    }
    EXPECT_EQ(qrv::CopyBase64EncodedData(Bytes{0xFB, 0xFF, 0xBF}), "+/+/");
    EXPECT_EQ(qrv::CopyBase64EncodedString("ü"), "w7w=");
}

// A malformed input yields no value at all, never partly decoded bytes.
TEST(Base64, DecodeTable) {
    const struct {
        const char* in;
        std::optional<std::string> out;
    } cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYmFy", "foobar"},
        {"Zm9vYg==", "foob"},
        // Length not a multiple of 4.
        {"Zm9vY", std::nullopt},
        {"Zg=", std::nullopt},
        {"Zg", std::nullopt},
        // Characters outside the alphabet.
        {"Zm9*", std::nullopt},
        {"Zm 9", std::nullopt},
        {"Zm9v\n", std::nullopt},
        {"Zm-_", std::nullopt},
        // "=" anywhere but the last one or two places.
        {"=Zg=", std::nullopt},
        {"Z=g=", std::nullopt},
        {"Zg=A", std::nullopt},
        {"Z===", std::nullopt},
        {"====", std::nullopt},
        {"Zg==Zg==", std::nullopt},
        {"Zm8=Zm9v", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = qrv::CopyBase64DecodedData(c.in);
        if (!c.out) {
            EXPECT_FALSE(got) << c.in;
            continue;
        }
        ASSERT_TRUE(got) << c.in;
        EXPECT_EQ(qrv::stringFromBytes(*got), *c.out) << c.in;
    }
    EXPECT_EQ(qrv::CopyBase64DecodedData("+/+/"), (Bytes{0xFB, 0xFF, 0xBF}));
    // A zero byte ends no text here: the length says where it ends.
    EXPECT_FALSE(qrv::CopyBase64DecodedData(std::string_view("Zg=\0", 4)));
}

TEST(Base64, RoundTripsEveryLength) {
    // The seed n + 1 gives each length its own data.
    for (size_t n = 0; n < 70; ++n) {
        const auto data = qrv::testing::pseudoRandomBytes(n, static_cast<uint32_t>(n + 1));
        const auto text = qrv::CopyBase64EncodedData(data);
        // Padding rounds every group up to four characters. For example, n = 4 gives (4 + 2) / 3 *
        // 4 = 8, and n = 0 gives 0.
        EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
        EXPECT_EQ(qrv::CopyBase64DecodedData(text), data) << n;
    }
}

TEST(Base64, MatchesOpensslTool) {
    qrv::testing::TempDir dir;
    const auto data = qrv::testing::pseudoRandomBytes(1000);
    qrv::testing::writeFile(dir / "in", data);
    // The -A flag keeps openssl's output on one line, so it can match the unwrapped encoding. The
    // path is in single quotes for the shell.
    const auto theirs = qrv::testing::run("openssl base64 -A -in '" + (dir / "in") + "'");
    EXPECT_EQ(qrv::CopyBase64EncodedData(data), theirs);
}

} // namespace
