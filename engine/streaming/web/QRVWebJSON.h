#pragma once

#include "QRVExport.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reading the platforms' JSON answers without trusting them: parsing never throws and stops at
// the size and nesting caps, and every field read checks its type, so an unexpected shape reads
// as an absent value.
namespace qrv::webjson {

using json = nlohmann::json;

inline constexpr std::size_t kMaxBodyBytes = 8u * 1024u * 1024u;
inline constexpr int kMaxDepth = 64;

// The parsed document, or nullopt for anything that is not one complete JSON text within the
// caps (invalid UTF-8 included).
QRV_EXPORT std::optional<json> parse(std::string_view text);

// The member `key` of `object`, or nullptr when `object` is no object or lacks the key.
QRV_EXPORT const json* member(const json& object, std::string_view key);
QRV_EXPORT std::optional<std::string> string(const json& object, std::string_view key);
// A JSON integer, or a string holding a decimal integer (the providers send 64-bit numbers as
// strings); anything else, out-of-range values included, is absent.
QRV_EXPORT std::optional<int64_t> integer(const json& object, std::string_view key);
// A JSON number or a decimal string.
QRV_EXPORT std::optional<double> number(const json& object, std::string_view key);
QRV_EXPORT std::optional<bool> boolean(const json& object, std::string_view key);
QRV_EXPORT const json* object(const json& object, std::string_view key);
QRV_EXPORT const json* array(const json& object, std::string_view key);

// Serializes without throwing; text that is not UTF-8 is replaced, never an error.
QRV_EXPORT std::string dump(const json& value, int indent = -1);

// True for the names whose values are credentials: access_token, refresh_token,
// client_secret, code, token.
QRV_EXPORT bool isSecretName(std::string_view name);
// A copy of `value` in which every string held under a secret name is replaced.
QRV_EXPORT json redacted(const json& value);
// Replaces the values of secret names in free text: JSON members ("token": "...") and query
// or form pairs (token=...).
QRV_EXPORT std::string redactText(std::string_view text);

} // namespace qrv::webjson
