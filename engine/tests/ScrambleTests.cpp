#include "QRVUtilities.h"
#include "UtilityTestSupport.h"

#include <gtest/gtest.h>

namespace {

using qrv::plist::Dict;

const std::string key = "ABCDEFGHIJKLMNOP";

TEST(Scramble, RoundTrips) {
    for (const std::string text :
         {"", "a", "fifteen chars!!", "exactly16bytes!!", "a longer text over two blocks"}) {
        const auto scrambled = qrv::CreateBase64EncodedAndCryptedStringFromString(text, key);
        ASSERT_TRUE(scrambled) << text;
        auto back = qrv::CreateStringFromBase64EncodedAndCryptedString(*scrambled);
        ASSERT_TRUE(back) << text;
        // Partial blocks come back with their padding bytes.
        const size_t pad = text.size() % 16 ? 16 - text.size() % 16 : 0;
        EXPECT_EQ(*back, text + std::string(pad, static_cast<char>(pad))) << text;
    }
}

TEST(Scramble, OnlyTheFirstSixteenKeyCharactersCount) {
    EXPECT_EQ(qrv::CreateBase64EncodedAndCryptedStringFromString("text", key),
              qrv::CreateBase64EncodedAndCryptedStringFromString("text", key + "and more"));
    EXPECT_NE(qrv::CreateBase64EncodedAndCryptedStringFromString("text", key),
              qrv::CreateBase64EncodedAndCryptedStringFromString("text", "ABCDEFGHIJKLMNOQ"));
}

TEST(Scramble, RefusesShortKeysAndNonAscii) {
    EXPECT_FALSE(qrv::CreateBase64EncodedAndCryptedStringFromString("text", "ABCDEFGHIJKLMNO"));
    EXPECT_FALSE(qrv::CreateBase64EncodedAndCryptedStringFromString("text", ""));
    EXPECT_FALSE(qrv::CreateBase64EncodedAndCryptedStringFromString("text", "ÄBCDEFGHIJKLMNOP"));
    EXPECT_FALSE(qrv::CreateBase64EncodedAndCryptedStringFromString("tëxt", key));
}

TEST(Scramble, RefusesDamagedText) {
    const std::string cases[] = {
        "",
        "not base64",
        qrv::CopyBase64EncodedData(qrv::Bytes(15, 'A')),
        qrv::CopyBase64EncodedData(qrv::Bytes(16 + 5, 'A')),
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(qrv::CreateStringFromBase64EncodedAndCryptedString(c)) << c;
        EXPECT_FALSE(qrv::CreateDictionaryFromBase64EncodedAndCryptedString(c)) << c;
    }
    // Sixteen bytes hold only a key: the text is empty.
    EXPECT_EQ(
        qrv::CreateStringFromBase64EncodedAndCryptedString(qrv::CopyBase64EncodedData(qrv::Bytes(16, 7))),
        "");
}

// Pins the two fixed masks: texts scrambled by other installations must keep reading back.
TEST(Scramble, GoldenOutput) {
    EXPECT_EQ(qrv::CreateBase64EncodedAndCryptedStringFromString("Sendaro", key),
              "/ORTC3zUKfqIgZnb5INQ0/4U6+fhAwHj6raHsHkDjoI=");
    EXPECT_EQ(
        qrv::CreateStringFromBase64EncodedAndCryptedString("/ORTC3zUKfqIgZnb5INQ0/4U6+fhAwHj6raHsHkDjoI="),
        "Sendaro" + std::string(9, '\x09'));
}

TEST(Scramble, Dictionaries) {
    Dict d;
    d.set("name", "Studio");
    d.set("port", 1935);
    d.set("list", qrv::plist::Array{qrv::plist::Value(true), qrv::plist::Value(2.5)});
    const auto scrambled = qrv::CreateBase64EncodedAndCryptedStringFromDictionary(d, key);
    ASSERT_TRUE(scrambled);
    const auto back = qrv::CreateDictionaryFromBase64EncodedAndCryptedString(*scrambled);
    ASSERT_TRUE(back && back->dict());
    EXPECT_EQ(*back->dict(), d);
    EXPECT_FALSE(qrv::CreateBase64EncodedAndCryptedStringFromDictionary(d, "short"));
    // A scrambled text that is no property list.
    EXPECT_FALSE(qrv::CreateDictionaryFromBase64EncodedAndCryptedString(
        *qrv::CreateBase64EncodedAndCryptedStringFromString("plain words", key)));
}

} // namespace
