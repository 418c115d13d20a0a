/*
 * Implements the exported helpers: a slicing-by-eight CRC-32, a streamed SHA-1 of a file, password
 * and data digests, base64, AES-128-CBC through OpenSSL's EVP interface, and self-keyed scrambling
 * of strings and property lists. Every public cipher call funnels into the internal cipher(), and
 * the string forms wrap the base64 codec around it. As a result, CopyEncryptedString and
 * CopyDecryptedString invert each other for UTF-8 text, except for the padding bytes the latter
 * keeps. Scrambling reuses the same pieces: scramble() turns the caller's key text into an AES key
 * with one mask, encrypts, and appends that key under a second mask, and unscramble()
 * base64-decodes and undoes both steps. Failures come back as nullopt or -1, and stack copies of
 * keys are wiped with OPENSSL_cleanse before return.
 */
#include "QRVUtilities.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace qrv {

namespace {

using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

// Table k advances a byte through k further zero bytes, so eight bytes fold in one step.
constexpr CrcTables buildCrcTables() {
    CrcTables t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            // Reflected bitwise step: eight shift-and-fold rounds push byte n through the
            // register, giving t[0][n] as the one-byte CRC step for that byte value.
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
        for (size_t k = 1; k < 8; ++k) {
            // t[k][n] is t[k-1][n] pushed through one more zero byte: the low byte is shifted out
            // and folded back in through t[0].
            t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
        }
    }
    return t;
}

constexpr CrcTables crcTables = buildCrcTables();
// Pins two entries of the standard table, so any change to the loops above fails at compile time
// rather than producing wrong checksums.
static_assert(crcTables[0][1] == 0x77073096u && crcTables[0][255] == 0x2D02EF8Du);

// Fixed masks of the self-keyed scrambling. Texts scrambled elsewhere read back only with
// these same bytes.
constexpr std::array<uint8_t, 16> scrambleMask1 = {0x5C, 0x1E, 0xA7, 0x39, 0xD2, 0x64, 0x8B, 0xF0,
                                                   0x17, 0xC3, 0x4E, 0x92, 0x2D, 0xB8, 0x61, 0x05};
constexpr std::array<uint8_t, 16> scrambleMask2 = {0xE3, 0x48, 0x0F, 0x9A, 0x76, 0x21, 0xCD, 0x5B,
                                                   0xB4, 0x3F, 0x82, 0x6E, 0x19, 0xF5, 0xA0, 0xD7};

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each alphabet character to its 6-bit value and every other byte, '=' included, to -1, so
// the decoder can reject bad input with a single sign test.
constexpr std::array<int8_t, 256> buildBase64Values() {
    std::array<int8_t, 256> v{};
    for (auto& x : v) {
        x = -1;
    }
    for (int i = 0; i < 64; ++i) {
        v[static_cast<uint8_t>(base64Alphabet[i])] = static_cast<int8_t>(i);
    }
    return v;
}
constexpr auto base64Values = buildBase64Values();

// Accepts only shortest-form sequences of one to four bytes for code points up to 0x10FFFF, and
// rejects surrogates, stray continuation bytes and 5- or 6-byte leads. Example: C0 80 decodes to
// 0, which is below the two-byte minimum of 0x80, so it fails.
bool isUTF8(const uint8_t* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        const uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // n - i counts the bytes left from the lead byte on, and it must exceed extra so that
        // every continuation byte exists; a 3-byte lead with only two bytes left fails here.
        if (n - i <= extra) {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        static constexpr uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

bool isASCII(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Sizes the output from the digest's length and then trims it to what EVP_Digest wrote; the null
// engine argument selects OpenSSL's default implementation.
std::optional<Bytes> digest(const EVP_MD* md, const void* data, size_t length) {
    Bytes out(static_cast<size_t>(EVP_MD_get_size(md)));
    unsigned int written = 0;
    if (EVP_Digest(data, length, out.data(), &written, md, nullptr) != 1) {
        return std::nullopt;
    }
    out.resize(written);
    return out;
}

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Key bytes past the first 16 are ignored. Example: encrypting 20 bytes pads to 32, encrypting 32
// bytes gives exactly 32 with no extra block, and decrypting 32 bytes gives 32 bytes with any
// padding left in place.
std::optional<Bytes> cipher(const uint8_t* input, size_t length, const uint8_t* key, size_t keyLength,
                            CipherOperation operation) {
    // The length cap keeps the int cast handed to EVP_CipherUpdate and the produced + last sum
    // within int range.
    if (keyLength < 16 || length > static_cast<size_t>(INT32_MAX) - 32) {
        return std::nullopt;
    }
    const bool encrypt = operation == CipherOperation::Encrypt;
    // Any other value cast to CipherOperation is refused here rather than treated as decryption.
    if (!encrypt && operation != CipherOperation::Decrypt) {
        return std::nullopt;
    }
    const bool whole = length % 16 == 0;
    if (!encrypt && !whole) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> ctx(EVP_CIPHER_CTX_new());
    unsigned char k[16];
    // OpenSSL sees only a local copy of the key, and that copy is wiped right after
    // initialisation, whether or not initialisation worked.
    std::memcpy(k, key, 16);
    const unsigned char iv[16] = {};
    const bool started =
        ctx && EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, iv, encrypt ? 1 : 0) == 1;
    OPENSSL_cleanse(k, sizeof k);
    if (!started) {
        return std::nullopt;
    }
    // Only a partial last block is padded, and padding is never taken off again.
    EVP_CIPHER_CTX_set_padding(ctx.get(), encrypt && !whole ? 1 : 0);
    // Leaves room for one extra block, the most that PKCS#7 padding can add.
    Bytes out(length + 16);
    int produced = 0, last = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &produced, input, static_cast<int>(length)) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + produced, &last) != 1) {
        return std::nullopt;
    }
    // produced + last is the real output length; for a 20-byte input the update yields 16 bytes
    // and the final padded block another 16.
    out.resize(static_cast<size_t>(produced + last));
    return out;
}

// Returns the ciphertext followed by 16 key bytes, and only the first 16 characters of keyText
// count. Example: empty text encrypts to nothing, so the result is just the 16 masked key bytes.
std::optional<Bytes> scramble(std::string_view text, const std::string& keyText) {
    if (keyText.size() < 16 || !isASCII(keyText) || !isASCII(text)) {
        return std::nullopt;
    }
    uint8_t key[16];
    for (size_t i = 0; i < 16; ++i) {
        // The AES key is the first 16 key characters XOR the first mask.
        key[i] = static_cast<uint8_t>(keyText[i]) ^ scrambleMask1[i];
    }
    auto out =
        cipher(reinterpret_cast<const uint8_t*>(text.data()), text.size(), key, 16, CipherOperation::Encrypt);
    if (out) {
        for (size_t i = 0; i < 16; ++i) {
            // The key travels after the ciphertext, XOR the second mask, so unscramble needs
            // nothing but the scrambled text itself.
            out->push_back(key[i] ^ scrambleMask2[i]);
        }
    }
    OPENSSL_cleanse(key, sizeof key);
    return out;
}

// Reverses scramble: the last 16 decoded bytes, XOR the second mask, give the key for the bytes in
// front of them. The body must be whole blocks or cipher refuses it, and a body of 0 bytes
// decrypts to empty data.
std::optional<Bytes> unscramble(const std::string& scrambled) {
    auto bytes = CopyBase64DecodedData(scrambled);
    if (!bytes || bytes->size() < 16) {
        return std::nullopt;
    }
    const size_t body = bytes->size() - 16;
    uint8_t key[16];
    for (size_t i = 0; i < 16; ++i) {
        key[i] = (*bytes)[body + i] ^ scrambleMask2[i];
    }
    auto out = cipher(bytes->data(), body, key, 16, CipherOperation::Decrypt);
    OPENSSL_cleanse(key, sizeof key);
    return out;
}

} // namespace

// A copy of the first slicing table, fixed at compile time, for callers that read the table
// directly.
constinit const std::array<uint32_t, 256> crc_table = crcTables[0];

// Has nothing to do, because the table already exists before any call.
void make_crc_table() {}

// Uses slicing-by-eight on little-endian hosts and one lookup per byte elsewhere and for the tail;
// both paths give the same result. Chaining calls over consecutive chunks gives the CRC of the
// whole input.
uint32_t crc32(uint32_t crc, const void* bytes, size_t length) {
    if (!bytes || length == 0) {
        return crc;
    }
    const auto* p = static_cast<const uint8_t*>(bytes);
    const auto& t = crcTables;
    // The register runs inverted inside the function and is inverted back on return, so a start
    // value of 0 and chained calls behave as zlib's do.
    uint32_t c = ~crc;
    if constexpr (std::endian::native == std::endian::little) {
        for (; length >= 8; p += 8, length -= 8) {
            uint32_t lo, hi;
            std::memcpy(&lo, p, 4);
            std::memcpy(&hi, p + 4, 4);
            lo ^= c;
            // The 32-bit register only mixes into the first four bytes. The first byte, with seven
            // bytes after it in the block, goes through t[7], the last byte goes through t[0], and
            // the XOR of all eight lookups is the new register.
            c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
                t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        }
    }
    for (; length > 0; ++p, --length) {
        c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    }
    return ~c;
}

// Returns 0 and writes digestOut only after the whole file was read, the digest came out at 20
// bytes and close succeeded; otherwise it returns -1 and leaves digestOut untouched. The digest
// context is freed by its unique_ptr on every path.
int SHA1ForFileAtPath(const char* path, uint8_t digestOut[20]) {
    // Non-blocking, so that a FIFO cannot hold the caller; only regular files are hashed.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ctx &&
              EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr);
    // One 64 KiB buffer per thread, reused by every call made on that thread.
    static thread_local uint8_t buffer[1 << 16];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried; 0 marks the end of the file, and any other
        // negative result fails the hash.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = EVP_DigestUpdate(ctx.get(), buffer, static_cast<size_t>(n)) == 1;
    }
    unsigned int written = 0;
    uint8_t result[EVP_MAX_MD_SIZE];
    ok = ok && EVP_DigestFinal_ex(ctx.get(), result, &written) == 1 && written == 20;
    // A failing close also fails the call, even when the hash itself completed.
    if (::close(fd) != 0) {
        ok = false;
    }
    if (!ok) {
        return -1;
    }
    std::memcpy(digestOut, result, 20);
    return 0;
}

// A null pointer is a no-op, and a length of 0 changes nothing.
void swapBuffer(void* bytes, size_t length) {
    if (bytes) {
        auto* p = static_cast<uint8_t*>(bytes);
        std::reverse(p, p + length);
    }
}

// MD5 yields 16 bytes, exactly the key length that cipher() needs.
std::optional<Bytes> CopyAESKeyForPassword(const std::string& password) {
    if (password.empty()) {
        return std::nullopt;
    }
    return digest(EVP_md5(), password.data(), password.size());
}

// SHA-1 yields 20 bytes, of which cipher() uses only the first 16.
std::optional<Bytes> CopyAESKeyForPasswordSHA1(const std::string& password) {
    if (password.empty()) {
        return std::nullopt;
    }
    return digest(EVP_sha1(), password.data(), password.size());
}

std::optional<Bytes> CopySHA1ForData(const Bytes& data) {
    if (data.empty()) {
        return std::nullopt;
    }
    return digest(EVP_sha1(), data.data(), data.size());
}

// Every 3 input bytes become 4 characters, and a final 1 or 2 bytes become 2 or 3 characters plus
// '=' fill. Example: 5 bytes give 8 characters, the last group ending in one '='.
std::string CopyBase64EncodedData(const Bytes& data) {
    std::string out;
    out.resize((data.size() + 2) / 3 * 4);
    const uint8_t* p = data.data();
    char* o = out.data();
    size_t n = data.size();
    for (; n >= 3; n -= 3, p += 3, o += 4) {
        const uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        o[0] = base64Alphabet[v >> 18];
        o[1] = base64Alphabet[(v >> 12) & 63];
        o[2] = base64Alphabet[(v >> 6) & 63];
        o[3] = base64Alphabet[v & 63];
    }
    if (n > 0) {
        // Missing bytes count as zero, so the last character used carries only real bits.
        const uint32_t v = (uint32_t{p[0]} << 16) | (n == 2 ? uint32_t{p[1]} << 8 : 0);
        o[0] = base64Alphabet[v >> 18];
        o[1] = base64Alphabet[(v >> 12) & 63];
        o[2] = n == 2 ? base64Alphabet[(v >> 6) & 63] : '=';
        o[3] = '=';
    }
    return out;
}

std::string CopyBase64EncodedString(const std::string& text) {
    return CopyBase64EncodedData(Bytes(text.begin(), text.end()));
}

// Each 4-character group fills 3 bytes, and the output is trimmed at the end by the padding count.
// Example: a 4-character text ending in one '=' fills 3 bytes and keeps 2.
std::optional<Bytes> CopyBase64DecodedData(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        // Two trailing '=' mean 2 missing bytes and one means 1; the text is at least 4 characters
        // long here, so text[size - 2] exists.
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    }
    Bytes out(text.size() / 4 * 3);
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    uint8_t* o = out.data();
    const size_t groups = text.size() / 4;
    for (size_t g = 0; g < groups; ++g, s += 4, o += 3) {
        const bool last = g + 1 == groups;
        const int a = base64Values[s[0]], b = base64Values[s[1]];
        // Only the last group may treat its padding places as zero; a '=' anywhere else maps to -1
        // and fails the check below.
        const int c = last && padding == 2 ? 0 : base64Values[s[2]];
        const int d = last && padding >= 1 ? 0 : base64Values[s[3]];
        if ((a | b | c | d) < 0) {
            return std::nullopt;
        }
        const uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
        o[0] = static_cast<uint8_t>(v >> 16);
        o[1] = static_cast<uint8_t>(v >> 8);
        o[2] = static_cast<uint8_t>(v);
    }
    out.resize(out.size() - padding);
    return out;
}

std::optional<Bytes> CopyCipherData(const Bytes& input, const Bytes& key, CipherOperation operation) {
    return cipher(input.data(), input.size(), key.data(), key.size(), operation);
}

std::optional<Bytes> CreateCipherDataWithData(const Bytes& input, const Bytes& key,
                                              CipherOperation operation) {
    return CopyCipherData(input, key, operation);
}

std::optional<Bytes> CopyEncryptedData(const Bytes& data, const Bytes& key) {
    return CopyCipherData(data, key, CipherOperation::Encrypt);
}

std::optional<Bytes> CopyDecryptedData(const Bytes& data, const Bytes& key) {
    return CopyCipherData(data, key, CipherOperation::Decrypt);
}

// The encrypted bytes are returned as base64; CopyDecryptedString reads them back.
std::optional<std::string> CopyEncryptedString(const std::string& text, const Bytes& key) {
    auto out = CopyEncryptedData(Bytes(text.begin(), text.end()), key);
    if (!out) {
        return std::nullopt;
    }
    return CopyBase64EncodedData(*out);
}

std::optional<Bytes> CreateDecryptedDataFromBase64CryptedString(const std::string& base64, const Bytes& key) {
    auto data = CopyBase64DecodedData(base64);
    if (!data) {
        return std::nullopt;
    }
    return CopyDecryptedData(*data, key);
}

// PKCS#7 padding bytes are below 0x80, so they pass the UTF-8 check and stay at the end of the
// string.
std::optional<std::string> CopyDecryptedString(const std::string& base64, const Bytes& key) {
    auto plain = CreateDecryptedDataFromBase64CryptedString(base64, key);
    if (!plain || !isUTF8(plain->data(), plain->size())) {
        return std::nullopt;
    }
    return std::string(plain->begin(), plain->end());
}

// The joined copy holds the plaintext, so it is wiped once it has been encrypted.
std::optional<Bytes> CopyEncryptedDataWithSuffix(const Bytes& data, const Bytes& key, const Bytes& suffix) {
    Bytes whole = data;
    whole.insert(whole.end(), suffix.begin(), suffix.end());
    auto out = CopyEncryptedData(whole, key);
    OPENSSL_cleanse(whole.data(), whole.size());
    return out;
}

// std::search finds the first occurrence, so a suffix value that also appears inside the data cuts
// the result there. An empty suffix matches at position 0 and gives empty bytes.
std::optional<Bytes> CopyDecryptedDataWithSuffix(const Bytes& data, const Bytes& key, const Bytes& suffix) {
    auto plain = CopyDecryptedData(data, key);
    if (!plain) {
        return std::nullopt;
    }
    const auto at = std::search(plain->begin(), plain->end(), suffix.begin(), suffix.end());
    if (at == plain->end() && !suffix.empty()) {
        return std::nullopt;
    }
    return Bytes(plain->begin(), at);
}

// Any position where the text byte equals the mask byte becomes a zero byte and ends the result
// there. Example: text "ab" with mask "a" gives "", because the first byte is zero.
std::optional<std::string> CopyObfuscateString(const std::string& text, const std::string& mask) {
    if (mask.empty()) {
        return std::nullopt;
    }
    std::string out(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        out[i] = static_cast<char>(text[i] ^ mask[i % mask.size()]);
    }
    out.resize(std::strlen(out.c_str()));
    if (!isUTF8(reinterpret_cast<const uint8_t*>(out.data()), out.size())) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> CreateBase64EncodedAndCryptedStringFromString(const std::string& text,
                                                                         const std::string& key) {
    // Fails for a key under 16 characters, or when the key or the text is not ASCII.
    auto bytes = scramble(text, key);
    if (!bytes) {
        return std::nullopt;
    }
    return CopyBase64EncodedData(*bytes);
}

// Only ASCII plaintext is returned; padding bytes are ASCII too, so they remain.
std::optional<std::string> CreateStringFromBase64EncodedAndCryptedString(const std::string& scrambled) {
    auto plain = unscramble(scrambled);
    if (!plain || !isASCII(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()))) {
        return std::nullopt;
    }
    return std::string(plain->begin(), plain->end());
}

// scramble refuses non-ASCII text, so any byte of 0x80 or more in the XML makes the result
// nullopt.
std::optional<std::string> CreateBase64EncodedAndCryptedStringFromDictionary(const plist::Dict& dictionary,
                                                                             const std::string& key) {
    return CreateBase64EncodedAndCryptedStringFromString(plist::toXML(dictionary), key);
}

// The UTF-8 check runs before plist::read, and any padding bytes are still at the end of what the
// parser receives.
std::optional<plist::Value> CreateDictionaryFromBase64EncodedAndCryptedString(const std::string& scrambled) {
    auto plain = unscramble(scrambled);
    if (!plain || !isUTF8(plain->data(), plain->size())) {
        return std::nullopt;
    }
    return plist::read(*plain);
}

} // namespace qrv
