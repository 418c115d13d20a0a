#include "QRVUtilities.h"

#include <gtest/gtest.h>

namespace {

TEST(Obfuscate, XorWithTheMask) {
    EXPECT_EQ(qrv::CopyObfuscateString("abc", "  "), "ABC");
    EXPECT_EQ(qrv::CopyObfuscateString("", "mask"), "");
    // A text with itself as mask is all zero bytes: the empty text.
    EXPECT_EQ(qrv::CopyObfuscateString("same text", "same text"), "");
}

TEST(Obfuscate, AppliedTwiceRestoresTheText) {
    const std::string text = "rtmp-stream-key-4711";
    const std::string mask = "\x05\x11";
    const auto once = qrv::CopyObfuscateString(text, mask);
    ASSERT_TRUE(once);
    EXPECT_NE(*once, text);
    EXPECT_EQ(qrv::CopyObfuscateString(*once, mask), text);
}

TEST(Obfuscate, AZeroByteEndsTheText) {
    // The fourth byte meets an equal mask byte.
    EXPECT_EQ(qrv::CopyObfuscateString("ABCDEF", std::string("\x01\x01\x01"
                                                             "D\x01\x01",
                                                             6)),
              "@CB");
    EXPECT_EQ(qrv::CopyObfuscateString("xyz", "x"), "");
}

TEST(Obfuscate, EmptyMaskAndBrokenUtf8GiveNothing) {
    EXPECT_FALSE(qrv::CopyObfuscateString("text", ""));
    EXPECT_FALSE(qrv::CopyObfuscateString("", ""));
    // 'A' ^ 0x81 is a lone continuation byte.
    EXPECT_FALSE(qrv::CopyObfuscateString("A", "\x81"));
    EXPECT_EQ(qrv::CopyObfuscateString("ü", std::string(1, '\0') + "\x01"), "ý");
}

} // namespace
