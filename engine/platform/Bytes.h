#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qrv {

// Raw binary data (the library's counterpart of a data object).
using Bytes = std::vector<uint8_t>;

inline Bytes bytesFromString(std::string_view s) {
    return Bytes(s.begin(), s.end());
}
inline std::string stringFromBytes(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

} // namespace qrv
