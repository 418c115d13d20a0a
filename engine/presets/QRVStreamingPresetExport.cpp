/*
 * Encrypts and decrypts the five secret fields of a preset, each held either as plain text or as
 * encrypted bytes. The key is the password right-padded with '0' to 16 UTF-16 units, and the
 * 16-byte marker from suffixKey() is passed to the qrv suffix routines. encryptWithkey and
 * decryptWithkey are all-or-nothing: they convert every field into a local array first and touch
 * the preset only once all conversions succeed, so a failure leaves it as it was.
 */
#include "QRVStreamingPreset.h"

#include "QRVUtilities.h"

#include <glib.h>

#include <array>
#include <functional>

namespace {

// The marker is kept scrambled: a 16-byte text and two 3-byte masks (see suffixKey()).
const char storedMarker[] = "\x17\x7B\x54\x62\x07\x43\x6C\x7A\x49\x66\x7E\x2B\x42\x1B\x25\x15";
const char firstMask[] = "Qrv";
const char secondMask[] = "eXp";

constexpr size_t keyLength = 16;

// Counts the UTF-16 code units of UTF-8 text: continuation bytes (10xxxxxx) are skipped, and lead
// bytes from 0xF0 up count two. Example: "aé" is bytes 61 C3 A9, giving 2 units.
size_t utf16Length(const std::string& text) {
    size_t units = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) {
            units += c >= 0xF0 ? 2 : 1; // four-byte sequences are surrogate pairs
        }
    }
    return units;
}

// The five fields that travel encrypted, in the order they are handled.
struct Field {
    // Member-function pointers are bound into std::function, and each is called with the preset as
    // its first argument.
    std::function<std::optional<std::string>(const QRVStreamingPreset&)> plain;
    std::function<void(QRVStreamingPreset&, std::optional<std::string>)> setPlain;
    std::function<std::optional<qrv::Bytes>(const QRVStreamingPreset&)> data;
    std::function<void(QRVStreamingPreset&, std::optional<qrv::Bytes>)> setData;
};

// Built once; its order fixes the index shared by the encrypted and decrypted arrays below.
const std::array<Field, 5>& fields() {
    using P = QRVStreamingPreset;
    static const std::array<Field, 5> f = {{
        {&P::streamKey, &P::setStreamKey, &P::streamKeyData, &P::setStreamKeyData},
        {&P::authLogin, &P::setAuthLogin, &P::authLoginData, &P::setAuthLoginData},
        {&P::authPassword, &P::setAuthPassword, &P::authPasswordData, &P::setAuthPasswordData},
        {&P::accessToken, &P::setAccessToken, &P::accessTokenData, &P::setAccessTokenData},
        {&P::refreshToken, &P::setRefreshToken, &P::refreshTokenData, &P::setRefreshTokenData},
    }};
    return f;
}

} // namespace

std::string QRVStreamingPreset::encryptionKey() {
    return qrv::CopyObfuscateString(storedMarker, firstMask).value_or("");
}

std::string QRVStreamingPreset::suffixKey() {
    return qrv::CopyObfuscateString(encryptionKey(), secondMask).value_or("");
}

// Longer passwords are kept whole, not cut. Example: "abc" is 3 units, so 13 '0's follow, giving
// 16 characters. Units are counted but bytes are appended, so "é" (1 unit, 2 bytes) pads to 17
// bytes.
std::string QRVStreamingPreset::addPaddingToEncryptionKey(const std::string& password) {
    std::string padded = password;
    for (size_t n = utf16Length(password); n < keyLength; ++n) {
        padded += '0';
    }
    return padded;
}

std::optional<qrv::Bytes> QRVStreamingPreset::encryptString(const std::string& text,
                                                            const std::string& password) {
    const std::string marker = suffixKey();
    // A shorter marker would match too early, or everywhere when empty.
    if (marker.size() != keyLength || password.empty() || text.find(marker) != std::string::npos) {
        return std::nullopt;
    }
    return qrv::CopyEncryptedDataWithSuffix(qrv::bytesFromString(text),
                                            qrv::bytesFromString(addPaddingToEncryptionKey(password)),
                                            qrv::bytesFromString(marker));
}

// Unlike encryptString, this does not refuse an empty password. Decrypted bytes that are not valid
// UTF-8 count as a failure.
std::optional<std::string> QRVStreamingPreset::decryptedStringForData(const qrv::Bytes& data,
                                                                      const std::string& password) {
    const std::string marker = suffixKey();
    if (marker.size() != keyLength || data.empty()) {
        return std::nullopt;
    }
    auto plain = qrv::CopyDecryptedDataWithSuffix(
        data, qrv::bytesFromString(addPaddingToEncryptionKey(password)), qrv::bytesFromString(marker));
    if (!plain) {
        return std::nullopt;
    }
    std::string out = qrv::stringFromBytes(*plain);
    if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) {
        return std::nullopt;
    }
    return out;
}

bool QRVStreamingPreset::isEncrypted() const {
    for (const auto& f : fields()) {
        if (f.data(*this)) {
            return true;
        }
    }
    return false;
}

// Returns true at once when any field already holds data, without using the password. A preset
// with no plain field set also returns true and stays unencrypted.
bool QRVStreamingPreset::encryptWithkey(const std::string& password) {
    if (isEncrypted()) {
        return true;
    }
    if (password.empty()) {
        return false; // would encrypt under the well-known key "0000000000000000"
    }
    // Every field is encrypted first; the preset changes only when all of them succeeded.
    std::array<std::optional<qrv::Bytes>, 5> encrypted;
    for (size_t i = 0; i < fields().size(); ++i) {
        if (auto value = fields()[i].plain(*this)) {
            encrypted[i] = encryptString(*value, password);
            if (!encrypted[i]) {
                return false;
            }
        }
    }
    for (size_t i = 0; i < fields().size(); ++i) {
        if (encrypted[i]) {
            fields()[i].setPlain(*this, std::nullopt);
            fields()[i].setData(*this, std::move(encrypted[i]));
        }
    }
    return true;
}

bool QRVStreamingPreset::decryptWithkey(const std::string& password) {
    if (!isEncrypted()) {
        return true;
    }
    // Presets of version 1.01 or lower are refused and keep their encrypted data.
    if (version() <= 1.01) {
        return false;
    }
    std::array<std::optional<std::string>, 5> decrypted;
    for (size_t i = 0; i < fields().size(); ++i) {
        // Fields with only plain text are left as they are; one failed field returns false before
        // anything changes.
        if (auto data = fields()[i].data(*this)) {
            decrypted[i] = decryptedStringForData(*data, password);
            if (!decrypted[i]) {
                return false;
            }
        }
    }
    for (size_t i = 0; i < fields().size(); ++i) {
        if (decrypted[i]) {
            fields()[i].setPlain(*this, std::move(decrypted[i]));
            fields()[i].setData(*this, std::nullopt);
        }
    }
    return true;
}
