#include "QRVStreamingPreset.h"

#include <glib.h>
#include <openssl/evp.h>

#include <array>
#include <functional>

namespace {

// The marker is kept scrambled: a 16-byte text and two 3-byte masks (see suffixKey()).
const char storedMarker[] = "\x17\x7B\x54\x62\x07\x43\x6C\x7A\x49\x66\x7E\x2B\x42\x1B\x25\x15";
const char firstMask[] = "Qrv";
const char secondMask[] = "eXp";

constexpr size_t keyLength = 16;
constexpr size_t blockLength = 16;

// Byte i of text XOR byte i mod n of the mask, read up to the first zero byte.
std::string scramble(const std::string& text, const std::string& mask) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = static_cast<char>(text[i] ^ mask[i % mask.size()]);
        if (c == 0) {
            break;
        }
        out += c;
    }
    return out;
}

// AES-128-CBC, zero IV, key = the first 16 bytes of key. PKCS#7 padding only when the input is
// not a whole number of blocks; decryption never removes padding.
std::optional<qrv::Bytes> cipher(const qrv::Bytes& input, const std::string& key, bool encrypt) {
    if (key.size() < keyLength || (!encrypt && input.size() % blockLength != 0)) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    const std::array<unsigned char, blockLength> iv{};
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                                  reinterpret_cast<const unsigned char*>(key.data()), iv.data(),
                                  encrypt ? 1 : 0) != 1) {
        return std::nullopt;
    }
    EVP_CIPHER_CTX_set_padding(ctx.get(), encrypt && input.size() % blockLength != 0 ? 1 : 0);
    qrv::Bytes out(input.size() + blockLength);
    int n = 0, tail = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &n, input.data(), static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1) {
        return std::nullopt;
    }
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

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
    std::function<std::optional<std::string>(const QRVStreamingPreset&)> plain;
    std::function<void(QRVStreamingPreset&, std::optional<std::string>)> setPlain;
    std::function<std::optional<qrv::Bytes>(const QRVStreamingPreset&)> data;
    std::function<void(QRVStreamingPreset&, std::optional<qrv::Bytes>)> setData;
};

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
    return scramble(storedMarker, firstMask);
}

std::string QRVStreamingPreset::suffixKey() {
    return scramble(encryptionKey(), secondMask);
}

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
    return cipher(qrv::bytesFromString(text + marker), addPaddingToEncryptionKey(password), true);
}

std::optional<std::string> QRVStreamingPreset::decryptedStringForData(const qrv::Bytes& data,
                                                                      const std::string& password) {
    const std::string marker = suffixKey();
    if (marker.size() != keyLength || data.empty()) {
        return std::nullopt;
    }
    auto plain = cipher(data, addPaddingToEncryptionKey(password), false);
    if (!plain) {
        return std::nullopt;
    }
    const std::string text = qrv::stringFromBytes(*plain);
    const size_t at = text.find(marker);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    std::string out = text.substr(0, at);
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
    if (version() <= 1.01) {
        return false;
    }
    std::array<std::optional<std::string>, 5> decrypted;
    for (size_t i = 0; i < fields().size(); ++i) {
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
