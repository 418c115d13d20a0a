#include "QRVStreamingPreset.h"

// Until the keyring is connected, no secret is stored anywhere but in the preset.
std::optional<std::string> QRVStreamingPreset::storedSecret(const std::string&) const {
    return std::nullopt;
}
