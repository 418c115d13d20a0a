#pragma once

#include <cstdint>

namespace qrv {

// A span of unsigned numbers: its first value and how many follow (the counterpart of a range).
struct Range {
    uint64_t location = 0;
    uint64_t length = 0;
    bool operator==(const Range&) const = default;
};

} // namespace qrv
