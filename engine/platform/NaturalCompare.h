#pragma once

#include "QRVExport.h"

#include <string_view>

namespace qrv {

// The order a file browser shows names in: ASCII letters without regard to case, runs of
// digits by their numeric value, other characters by code point; names that compare equal
// that way are ordered by their bytes. Answers <0, 0 or >0.
QRV_EXPORT int naturalCompare(std::string_view a, std::string_view b);

} // namespace qrv
