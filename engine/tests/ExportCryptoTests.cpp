// Runs inside tests/support/with-keyring (secret getters ask the keyring on first read).
#include "KeyringTestSupport.h"
#include "PresetTestSupport.h"
#include "QRVStreamingPreset.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using qrv::Bytes;

// Paths are formed by plain concatenation, so this value must end with a separator.
const std::string dataDir = QRV_TEST_DATA_DIR;

// Lowercase hex, two digits per byte, high nibble first; for example, "\x1f" gives "1f". The
// unsigned char keeps the shift non-negative for bytes from 0x80 up.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The reference: the openssl command line with the key and IV given in hex.
Bytes opensslEncrypt(const std::string& plain, const std::string& key16) {
    // The plain text goes to a temporary file, and openssl's output is read back from another.
    qrvtest::TempDir dir;
    qrvtest::writeText(dir / "in", plain);
    // The -nopad flag is used only when the input is whole blocks, matching the rule that
    // whole-block input gets no padding; openssl rejects -nopad input of any other length.
    const bool whole = plain.size() % 16 == 0;
    int status = -1;
    qrvtest::run("openssl enc -aes-128-cbc -K " + hex(key16) + " -iv 00000000000000000000000000000000" +
                     (whole ? " -nopad" : "") + " -in " + qrvtest::shellQuote(dir / "in") + " -out " +
                     qrvtest::shellQuote(dir / "out"),
                 &status);
    EXPECT_EQ(status, 0);
    // A non-zero status is reported through EXPECT, but whatever openssl wrote is still returned,
    // so the comparison runs too.
    return qrv::bytesFromString(qrvtest::readText(dir / "out"));
}

// Fills every secret field the tests encrypt: stream key, login, password and both account tokens.
std::shared_ptr<QRVStreamingPreset> presetWithSecrets() {
    auto p = std::make_shared<QRVStreamingPreset>();
    p->setName("Export");
    p->setDestination("custom");
    p->setUrl(qrv::Url::parse("rtmp://127.0.0.1/live"));
    p->setStreamKey("SK-77");
    p->setAuthLogin("LOGIN-77");
    p->setAuthPassword("PW-77");
    p->setAccessToken("access");
    p->setRefreshToken("refresh");
    return p;
}

// The marker is 16 printable ASCII bytes; the encryption key is also 16 bytes and differs from the
// marker.
TEST(ExportCrypto, TheMarkerIsSixteenPrintableBytes) {
    const auto marker = QRVStreamingPreset::suffixKey();
    ASSERT_EQ(marker.size(), 16u);
    for (char c : marker) {
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << int(c);
    }
    EXPECT_EQ(QRVStreamingPreset::encryptionKey().size(), 16u);
    EXPECT_NE(QRVStreamingPreset::encryptionKey(), marker);
}

// Short passwords are filled with '0' up to 16 UTF-16 code units: "é" is one unit and gets 15
// zeros, the emoji is a surrogate pair and gets 14. A password of 16 or more units is left
// unchanged.
TEST(ExportCrypto, PaddingCountsUtf16CodeUnits) {
    struct Row {
        std::string password, padded;
    };
    const Row rows[] = {
        {"abc", "abc0000000000000"},
        {"\xC3\xA9", "\xC3\xA9" + std::string(15, '0')},                 // é: one unit, two bytes
        {"\xF0\x9F\x94\x91", "\xF0\x9F\x94\x91" + std::string(14, '0')}, // a key emoji: two units
        {"0123456789abcdefXYZ", "0123456789abcdefXYZ"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(QRVStreamingPreset::addPaddingToEncryptionKey(row.password), row.padded) << row.password;
    }
}

// The cipher is AES-128-CBC, zero IV, key = first 16 bytes of the padded password, PKCS#7 only
// when the text plus marker is not whole blocks: exactly what openssl makes of the same input.
TEST(ExportCrypto, CiphertextEqualsOpenssl) {
    // Both passwords are checked against all five texts; "pw" gives the key "pw00000000000000",
    // while the long password is cut to its first 16 bytes.
    const std::string marker = QRVStreamingPreset::suffixKey();
    const std::string texts[] = {"", "short", "exactly16bytes!!", "a stream key that spans blocks",
                                 "k\xC3\xA9y"};
    const std::string passwords[] = {"pw", "a password longer than sixteen"};
    for (const auto& password : passwords) {
        const std::string key = QRVStreamingPreset::addPaddingToEncryptionKey(password).substr(0, 16);
        for (const auto& text : texts) {
            auto ours = QRVStreamingPreset::encryptString(text, password);
            ASSERT_TRUE(ours) << text;
            // The reference encrypts the text followed by the marker; decryption must give back
            // the text alone.
            EXPECT_EQ(*ours, opensslEncrypt(text + marker, key)) << text << " / " << password;
            EXPECT_EQ(ours->size() % 16, 0u);
            EXPECT_EQ(QRVStreamingPreset::decryptedStringForData(*ours, password), text);
        }
    }
    // Text plus marker filling whole blocks gets no padding block.
    EXPECT_EQ(QRVStreamingPreset::encryptString("exactly16bytes!!", "pw")->size(), 32u);
}

// Passwords with the same first 16 bytes after padding give identical ciphertext: "abc" matches
// its zero-filled form, and two 17-character passwords differ only past the key.
TEST(ExportCrypto, PasswordsWithTheSameSixteenBytesGiveTheSameKey) {
    EXPECT_EQ(QRVStreamingPreset::encryptString("t", "abc"),
              QRVStreamingPreset::encryptString("t", "abc0000000000000"));
    EXPECT_EQ(QRVStreamingPreset::encryptString("t", "0123456789abcdefX"),
              QRVStreamingPreset::encryptString("t", "0123456789abcdefY"));
    EXPECT_NE(QRVStreamingPreset::encryptString("t", "abc"), QRVStreamingPreset::encryptString("t", "abd"));
}

// Each damaged input must give nullopt. Cutting the last block removes the marker block, and
// flipping byte 20 garbles the second block, which holds the marker.
TEST(ExportCrypto, DamagedOrForeignCiphertextGivesNothing) {
    const auto good = *QRVStreamingPreset::encryptString("exactly16bytes!!", "pw");
    struct Row {
        const char* what;
        Bytes data;
        std::string password;
    };
    const std::vector<Row> rows = {
        {"wrong password", good, "other"},
        {"empty", {}, "pw"},
        {"last block cut", Bytes(good.begin(), good.begin() + 16), "pw"},
        {"not whole blocks", Bytes(good.begin(), good.begin() + 17), "pw"},
        {"one byte changed",
         [&] {
             auto b = good;
             b[20] ^= 1;
             return b;
         }(),
         "pw"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(QRVStreamingPreset::decryptedStringForData(row.data, row.password), std::nullopt)
            << row.what;
    }
}

// Encryption moves the secrets into data fields ("key", "login", "password") and empties the plain
// getters; the exported XML holds none of the plain values, and the reloaded preset decrypts back
// to them.
TEST(ExportCrypto, RoundTripThroughAnExportedFile) {
    qrvtest::TempDir dir;
    auto p = presetWithSecrets();
    ASSERT_TRUE(p->encryptWithkey("secret words"));
    EXPECT_TRUE(p->isEncrypted());
    EXPECT_EQ(p->streamKey(), std::nullopt);
    EXPECT_EQ(p->authLogin(), std::nullopt);
    const auto settings = p->settings();
    for (const char* key : {"key", "login", "password"}) {
        ASSERT_TRUE(settings.find(key) && settings.find(key)->data()) << key;
    }
    qrvtest::writeText(dir / "Export.plist", qrv::plist::toXML(qrv::plist::Value(settings)));
    for (const char* plain : {"SK-77", "PW-77", "LOGIN-77"}) {
        EXPECT_EQ(qrvtest::readText(dir / "Export.plist").find(plain), std::string::npos) << plain;
    }

    auto imported = QRVStreamingPreset::initWithContentOfFile(dir / "Export.plist");
    EXPECT_TRUE(imported->isEncrypted());
    ASSERT_TRUE(imported->decryptWithkey("secret words"));
    EXPECT_FALSE(imported->isEncrypted());
    EXPECT_EQ(imported->streamKey(), "SK-77");
    EXPECT_EQ(imported->authLogin(), "LOGIN-77");
    EXPECT_EQ(imported->authPassword(), "PW-77");
}

// Only the server branch goes to the file; the account tokens are encrypted all the same.
TEST(ExportCrypto, EveryFieldIsEncryptedInOrder) {
    // The account tokens are encrypted with the same password; after decryption their data fields
    // are cleared.
    auto p = presetWithSecrets();
    ASSERT_TRUE(p->encryptWithkey("pw"));
    EXPECT_EQ(QRVStreamingPreset::decryptedStringForData(*p->accessTokenData(), "pw"), "access");
    EXPECT_EQ(QRVStreamingPreset::decryptedStringForData(*p->refreshTokenData(), "pw"), "refresh");
    ASSERT_TRUE(p->decryptWithkey("pw"));
    EXPECT_EQ(p->accessToken(), "access");
    EXPECT_EQ(p->refreshToken(), "refresh");
    EXPECT_EQ(p->accessTokenData(), std::nullopt);
}

TEST(ExportCrypto, EncryptRefusesWithoutChangingThePreset) {
    struct Row {
        const char* what;
        std::string password;
        std::string password2;
    };
    // An empty password would use the well-known key "0000000000000000"; a text holding the
    // marker would decrypt cut short.
    const Row rows[] = {{"empty password", "", "x"},
                        {"marker in the text", "pw", "pass" + QRVStreamingPreset::suffixKey() + "word"}};
    // Each refusal returns false and leaves the settings exactly as they were.
    for (const auto& row : rows) {
        auto p = presetWithSecrets();
        p->setAuthPassword(row.password2);
        const auto before = p->settings();
        EXPECT_FALSE(p->encryptWithkey(row.password)) << row.what;
        EXPECT_FALSE(p->isEncrypted()) << row.what;
        EXPECT_EQ(p->settings(), before) << row.what;
    }
}

// Decrypting a plain preset succeeds and changes nothing; encrypting an already encrypted preset
// returns true but keeps the first ciphertext, ignoring the second password.
TEST(ExportCrypto, EncryptingTwiceOrDecryptingPlainPresetsChangesNothing) {
    auto p = presetWithSecrets();
    EXPECT_TRUE(p->decryptWithkey("anything"));
    EXPECT_EQ(p->streamKey(), "SK-77");
    ASSERT_TRUE(p->encryptWithkey("first"));
    const auto encrypted = p->settings();
    EXPECT_TRUE(p->encryptWithkey("second"));
    EXPECT_EQ(p->settings(), encrypted);
}

// A wrong password for one field leaves the whole preset as it was: no half-decrypted preset.
TEST(ExportCrypto, DecryptFailureLeavesEveryFieldEncrypted) {
    // The password field is given data encrypted under another password, so decrypting with
    // "right" fails on it and must leave the stream key encrypted as well.
    auto p = presetWithSecrets();
    p->setAuthPassword(std::nullopt);
    ASSERT_TRUE(p->encryptWithkey("right"));
    p->setAuthPasswordData(QRVStreamingPreset::encryptString("other", "wrong"));
    const auto before = p->settings();
    EXPECT_FALSE(p->decryptWithkey("right"));
    EXPECT_EQ(p->settings(), before);
    EXPECT_TRUE(p->streamKeyData());
    EXPECT_EQ(p->streamKey(), std::nullopt);
}

// Versions 1.0 and 1.01 refuse decryption and stay encrypted; 1.02 decrypts.
TEST(ExportCrypto, OldPresetsCannotBeDecrypted) {
    for (double version : {1.0, 1.01}) {
        auto p = presetWithSecrets();
        ASSERT_TRUE(p->encryptWithkey("pw"));
        p->setVersion(version);
        EXPECT_FALSE(p->decryptWithkey("pw")) << version;
        EXPECT_TRUE(p->isEncrypted());
    }
    auto p = presetWithSecrets();
    ASSERT_TRUE(p->encryptWithkey("pw"));
    p->setVersion(1.02);
    EXPECT_TRUE(p->decryptWithkey("pw"));
}

// A committed export pins the marker, the key rule and the file layout: files exported by an
// earlier build must keep opening.
TEST(ExportCrypto, GoldenExportOpensAndReencryptsToTheSameBytes) {
    const std::string password = qrvtest::readText(dataDir + "exported-v1.password");
    auto golden = QRVStreamingPreset::initWithContentOfFile(dataDir + "exported-v1.plist");
    ASSERT_EQ(golden->loadError(), std::nullopt);
    const auto streamKeyData = golden->streamKeyData();
    const auto loginData = golden->authLoginData();
    const auto passwordData = golden->authPasswordData();
    ASSERT_TRUE(streamKeyData && loginData && passwordData);
    // The wrong password is refused first, leaving the preset encrypted so that the right one
    // still works afterwards.
    EXPECT_FALSE(golden->decryptWithkey("not the password"));
    ASSERT_TRUE(golden->decryptWithkey(password));
    EXPECT_EQ(golden->streamKey(), "live_7731-golden");
    EXPECT_EQ(golden->authLogin(), "golden-user");
    EXPECT_EQ(golden->authPassword(), "p@ss w\xC3\xB6rd");
    EXPECT_EQ(golden->name(), "exported-v1");

    // With a zero IV and a fixed key rule, encryption is deterministic, so re-encrypting the
    // decrypted values must reproduce the committed bytes.
    EXPECT_EQ(QRVStreamingPreset::encryptString("live_7731-golden", password), streamKeyData);
    EXPECT_EQ(QRVStreamingPreset::encryptString("golden-user", password), loginData);
    EXPECT_EQ(QRVStreamingPreset::encryptString("p@ss w\xC3\xB6rd", password), passwordData);
}

} // namespace
