/*
 * Percent-decodes a query item's name, lowercases it byte by byte and matches it exactly against a
 * fixed list of secret names.
 */
#include "SecretQueryKeys.h"

#include "Url.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace qrv {

namespace {

constexpr std::array<std::string_view, 2> kSecretQueryKeys = {"passphrase", "streamid"};

} // namespace

bool isSecretQueryKey(std::string_view name) {
    std::string decoded = percentDecode(name);
    // Each byte is cast to unsigned char first, since tolower is undefined for negative values.
    std::transform(decoded.begin(), decoded.end(), decoded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(kSecretQueryKeys.begin(), kSecretQueryKeys.end(), decoded) != kSecretQueryKeys.end();
}

} // namespace qrv
