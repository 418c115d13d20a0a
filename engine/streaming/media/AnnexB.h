#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Start-code scanning shared by the Annex B conversions (internal to the library).
namespace qrv::annexb {

// One NAL unit: [begin, end) of its bytes, start code excluded.
struct Unit {
    size_t begin;
    size_t end;
};

// Index of the next 00 00 01 at or after `from`, or `size`.
size_t findStartCode(const uint8_t* d, size_t from, size_t size);

// The units of an Annex B frame. None when the frame is under 5 bytes, does not begin with a
// start code, holds an empty unit or ends in a start code. With fourByteCodesOnly every code must
// be 00 00 00 01; otherwise 00 00 01 codes are accepted too and the zero bytes that trail a unit
// are left out of it.
std::optional<std::vector<Unit>> scan(const uint8_t* d, size_t size, bool fourByteCodesOnly);

// Removes the SPS/PPS groups that follow the first unit: an SPS and the PPS units after it.
void dropInBandParameterSets(const uint8_t* d, std::vector<Unit>& units);

} // namespace qrv::annexb
