#include "QRVUtilities.h"
#include "UtilityTestSupport.h"

#include <gtest/gtest.h>

namespace {

using qrv::Bytes;
using qrv::bytesFromString;
using namespace qrv::testing;

const Bytes key = bytesFromString("0123456789abcdef-and-ignored-tail");

// What `openssl enc` makes of the bytes with the first 16 key bytes and a zero IV.
Bytes opensslEncrypt(const Bytes& plain, bool pad) {
    TempDir dir;
    writeFile(dir / "in", plain);
    run("openssl enc -aes-128-cbc -K " + hex(key.data(), 16) + " -iv 00000000000000000000000000000000" +
        (pad ? "" : " -nopad") + " -in '" + (dir / "in") + "' -out '" + (dir / "out") + "'");
    return readFile(dir / "out");
}

TEST(Cipher, EncryptionEqualsOpensslEnc) {
    for (size_t n : {1, 15, 16, 17, 31, 32, 100}) {
        const auto plain = pseudoRandomBytes(n, static_cast<uint32_t>(n));
        const auto ours = qrv::CopyEncryptedData(plain, key);
        ASSERT_TRUE(ours) << n;
        // Whole blocks go without padding, partial blocks with it.
        EXPECT_EQ(hex(*ours), hex(opensslEncrypt(plain, n % 16 != 0))) << n;
        EXPECT_EQ(ours->size(), (n + 15) / 16 * 16) << n;
        EXPECT_EQ(qrv::CopyCipherData(plain, key, qrv::CipherOperation::Encrypt), ours);
        EXPECT_EQ(qrv::CreateCipherDataWithData(plain, key, qrv::CipherOperation::Encrypt), ours);
    }
}

TEST(Cipher, DecryptionKeepsPadding) {
    const auto plain = bytesFromString("fifteen bytes!!");
    ASSERT_EQ(plain.size(), 15u);
    const auto cipher = qrv::CopyEncryptedData(plain, key);
    ASSERT_TRUE(cipher);
    const auto back = qrv::CopyDecryptedData(*cipher, key);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 16u);
    EXPECT_EQ(back->back(), 1);
    EXPECT_EQ(Bytes(back->begin(), back->begin() + 15), plain);
    const auto whole = pseudoRandomBytes(32);
    EXPECT_EQ(qrv::CopyDecryptedData(*qrv::CopyEncryptedData(whole, key), key), whole);
    EXPECT_EQ(qrv::CopyDecryptedData(opensslEncrypt(whole, false), key), whole);
}

TEST(Cipher, RefusesShortKeysPartialBlocksAndUnknownOperations) {
    const auto plain = pseudoRandomBytes(32);
    for (size_t k : {0, 1, 15}) {
        const Bytes shortKey(key.begin(), key.begin() + static_cast<long>(k));
        EXPECT_FALSE(qrv::CopyEncryptedData(plain, shortKey)) << k;
        EXPECT_FALSE(qrv::CopyDecryptedData(plain, shortKey)) << k;
    }
    EXPECT_TRUE(qrv::CopyEncryptedData(plain, Bytes(key.begin(), key.begin() + 16)));
    for (size_t n : {1, 15, 17, 31}) {
        EXPECT_FALSE(qrv::CopyDecryptedData(pseudoRandomBytes(n), key)) << n;
    }
    EXPECT_FALSE(qrv::CopyCipherData(plain, key, static_cast<qrv::CipherOperation>(2)));
    EXPECT_EQ(qrv::CopyEncryptedData({}, key), Bytes{});
    EXPECT_EQ(qrv::CopyDecryptedData({}, key), Bytes{});
}

TEST(Cipher, StringsAsBase64) {
    const auto text = qrv::CopyEncryptedString("héllo", key);
    ASSERT_TRUE(text);
    EXPECT_EQ(qrv::CopyBase64DecodedData(*text), qrv::CopyEncryptedData(bytesFromString("héllo"), key));
    // Six bytes of text, ten bytes of padding with the value 10 stay at the end.
    EXPECT_EQ(qrv::CopyDecryptedString(*text, key), "héllo" + std::string(10, '\x0a'));
    EXPECT_EQ(qrv::CreateDecryptedDataFromBase64CryptedString(*text, key)->size(), 16u);
    EXPECT_FALSE(qrv::CopyDecryptedString("not base64!", key));
    EXPECT_FALSE(qrv::CopyDecryptedString(*text, bytesFromString("short")));
    // Bytes that are no UTF-8 give no text.
    const auto binary = qrv::CopyBase64EncodedData(*qrv::CopyEncryptedData(Bytes(16, 0xFF), key));
    EXPECT_FALSE(qrv::CopyDecryptedString(binary, key));
}

TEST(Cipher, SuffixMarksTheEndOfThePlaintext) {
    const auto suffix = bytesFromString("#END#");
    for (size_t n : {0, 1, 11, 27, 40}) {
        const auto plain = pseudoRandomBytes(n, 7);
        const auto cipher = qrv::CopyEncryptedDataWithSuffix(plain, key, suffix);
        ASSERT_TRUE(cipher);
        Bytes whole = plain;
        whole.insert(whole.end(), suffix.begin(), suffix.end());
        EXPECT_EQ(cipher, qrv::CopyEncryptedData(whole, key)) << n;
        EXPECT_EQ(qrv::CopyDecryptedDataWithSuffix(*cipher, key, suffix), plain) << n;
    }
    // The first occurrence counts.
    const auto twice = qrv::CopyEncryptedData(bytesFromString("ab#END#cd#END#"), key);
    EXPECT_EQ(qrv::CopyDecryptedDataWithSuffix(*twice, key, suffix), bytesFromString("ab"));
    // Another key leaves no marker to find.
    const auto cipher = qrv::CopyEncryptedDataWithSuffix(bytesFromString("stream-key"), key, suffix);
    EXPECT_FALSE(qrv::CopyDecryptedDataWithSuffix(*cipher, bytesFromString("fedcba9876543210"), suffix));
    EXPECT_FALSE(qrv::CopyDecryptedDataWithSuffix(Bytes(15, 1), key, suffix));
    EXPECT_FALSE(qrv::CopyEncryptedDataWithSuffix(bytesFromString("x"), bytesFromString("short"), suffix));
}

TEST(Cipher, KeysFromPasswordsEqualOpensslDigests) {
    const std::string password = "correct horse ü";
    TempDir dir;
    writeFile(dir / "pw", bytesFromString(password));
    const auto md5 = run("openssl dgst -md5 -r '" + (dir / "pw") + "'").substr(0, 32);
    const auto sha1 = run("sha1sum '" + (dir / "pw") + "'").substr(0, 40);
    EXPECT_EQ(hex(*qrv::CopyAESKeyForPassword(password)), md5);
    EXPECT_EQ(hex(*qrv::CopyAESKeyForPasswordSHA1(password)), sha1);
    EXPECT_FALSE(qrv::CopyAESKeyForPassword(""));
    EXPECT_FALSE(qrv::CopyAESKeyForPasswordSHA1(""));
}

} // namespace
