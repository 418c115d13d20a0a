#pragma once

#include <cstdint>
#include <string>

namespace qrv {

// A four-character code, first character in the high byte ('avc1', 'vide').
using FourCC = uint32_t;

constexpr FourCC fourCC(const char (&s)[5]) {
    return (FourCC(uint8_t(s[0])) << 24) | (FourCC(uint8_t(s[1])) << 16) | (FourCC(uint8_t(s[2])) << 8) |
           FourCC(uint8_t(s[3]));
}

inline std::string fourCCString(FourCC c) {
    return {char(c >> 24), char((c >> 16) & 0xFF), char((c >> 8) & 0xFF), char(c & 0xFF)};
}

namespace mediatype {
constexpr FourCC video = fourCC("vide");
constexpr FourCC audio = fourCC("soun");
constexpr FourCC closedCaption = fourCC("clcp");
constexpr FourCC metadata = fourCC("meta");
} // namespace mediatype

namespace codectype {
constexpr FourCC h264 = fourCC("avc1");
constexpr FourCC hevc = fourCC("hvc1");
constexpr FourCC aac = fourCC("aac ");
// Ancillary data as carried in the vertical blanking interval (captions, cue messages).
constexpr FourCC vanc = fourCC("VANC");
} // namespace codectype

} // namespace qrv
