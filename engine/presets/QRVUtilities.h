#pragma once

#include "Bytes.h"
#include "Plist.h"
#include "QRVExport.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Checksums, digests, base64, AES-128 and string scrambling that the library exports for other
// programs. A nullopt result is a failure; nothing here logs.
//
// They keep C++ linkage inside namespace qrv on purpose: an unmangled crc32 would interpose
// zlib's in every process that loads this library next to FFmpeg, curl or Qt.
namespace qrv {

// The reflected CRC-32 table of IEEE 802.3 (polynomial 0xEDB88320), built at compile time.
QRV_EXPORT extern const std::array<uint32_t, 256> crc_table;
// Kept for callers that build the table before first use; there is nothing left to build.
QRV_EXPORT void make_crc_table();
// The CRC-32 of zlib: continues `crc` over the bytes; a length of 0 returns crc unchanged.
QRV_EXPORT uint32_t crc32(uint32_t crc, const void* bytes, size_t length);

// Writes the SHA-1 of the regular file at path into digest. Returns 0, or -1 when the file
// cannot be opened, is no regular file (a folder or FIFO is refused without waiting), or
// cannot be read.
QRV_EXPORT int SHA1ForFileAtPath(const char* path, uint8_t digest[20]);
// Reverses the order of the bytes in place.
QRV_EXPORT void swapBuffer(void* bytes, size_t length);

// Obfuscation only: the MD5 of the UTF-8 bytes, unsalted. nullopt for "".
QRV_EXPORT std::optional<Bytes> CopyAESKeyForPassword(const std::string& password);
// The SHA-1 of the UTF-8 bytes (20 bytes). nullopt for "".
QRV_EXPORT std::optional<Bytes> CopyAESKeyForPasswordSHA1(const std::string& password);
// The SHA-1 digest (20 bytes). nullopt for empty data.
QRV_EXPORT std::optional<Bytes> CopySHA1ForData(const Bytes& data);

// Base64 of RFC 4648 with "=" padding and no line breaks.
QRV_EXPORT std::string CopyBase64EncodedData(const Bytes& data);
// Base64 of the string's UTF-8 bytes.
QRV_EXPORT std::string CopyBase64EncodedString(const std::string& text);
// nullopt for a length that is not a multiple of 4, a character outside the alphabet, or "="
// anywhere but the last one or two places of the text. "" gives empty data.
QRV_EXPORT std::optional<Bytes> CopyBase64DecodedData(std::string_view text);

enum class CipherOperation : int { Encrypt = 0, Decrypt = 1 };

// AES-128-CBC with an all-zero IV, keyed by the first 16 bytes of key. Encryption pads
// (PKCS#7) only an input whose length is not a multiple of 16; decryption never removes
// padding. nullopt for a key under 16 bytes, ciphertext that is not whole blocks, or a
// cipher failure.
QRV_EXPORT std::optional<Bytes> CopyCipherData(const Bytes& input, const Bytes& key,
                                               CipherOperation operation);
QRV_EXPORT std::optional<Bytes> CreateCipherDataWithData(const Bytes& input, const Bytes& key,
                                                         CipherOperation operation);
QRV_EXPORT std::optional<Bytes> CopyEncryptedData(const Bytes& data, const Bytes& key);
QRV_EXPORT std::optional<Bytes> CopyDecryptedData(const Bytes& data, const Bytes& key);
// Base64 text of the encrypted UTF-8 bytes.
QRV_EXPORT std::optional<std::string> CopyEncryptedString(const std::string& text, const Bytes& key);
// The decrypted bytes of the base64 text as UTF-8. Padding bytes stay at the end of the text:
// only partial blocks are padded, so stripping them would be guesswork; that is the format.
// nullopt when the bytes are not UTF-8.
QRV_EXPORT std::optional<std::string> CopyDecryptedString(const std::string& base64, const Bytes& key);
QRV_EXPORT std::optional<Bytes> CreateDecryptedDataFromBase64CryptedString(const std::string& base64,
                                                                           const Bytes& key);
// Encrypts data followed by suffix.
QRV_EXPORT std::optional<Bytes> CopyEncryptedDataWithSuffix(const Bytes& data, const Bytes& key,
                                                            const Bytes& suffix);
// Decrypts and answers the bytes before the first occurrence of suffix; nullopt without one.
QRV_EXPORT std::optional<Bytes> CopyDecryptedDataWithSuffix(const Bytes& data, const Bytes& key,
                                                            const Bytes& suffix);

// Byte i of the UTF-8 text XOR byte (i mod length) of the mask, read as UTF-8 up to the first
// zero byte. nullopt for an empty mask or a result that is not UTF-8.
QRV_EXPORT std::optional<std::string> CopyObfuscateString(const std::string& text, const std::string& mask);

// Self-keyed scrambling: obfuscation only. The scrambled text carries its own key, masked with
// two fixed masks of the library, so anyone with the library reads it back. The key must be
// ASCII of 16 characters or more (only the first 16 count) and the text ASCII.
QRV_EXPORT std::optional<std::string> CreateBase64EncodedAndCryptedStringFromString(const std::string& text,
                                                                                    const std::string& key);
// The scrambled text read back (any padding bytes included, as with CopyDecryptedString).
QRV_EXPORT std::optional<std::string>
CreateStringFromBase64EncodedAndCryptedString(const std::string& scrambled);
// The dictionary as an XML property list, scrambled as above.
QRV_EXPORT std::optional<std::string>
CreateBase64EncodedAndCryptedStringFromDictionary(const plist::Dict& dictionary, const std::string& key);
QRV_EXPORT std::optional<plist::Value>
CreateDictionaryFromBase64EncodedAndCryptedString(const std::string& scrambled);

} // namespace qrv
