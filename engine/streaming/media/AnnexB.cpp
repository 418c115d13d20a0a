/*
 * Splits Annex B byte streams into NAL unit ranges at their start codes, and can remove SPS and
 * PPS units that repeat after a frame's first unit; scan walks the codes with findStartCode and
 * yields the ranges that dropInBandParameterSets thins.
 */
#include "AnnexB.h"

namespace qrv::annexb {

size_t findStartCode(const uint8_t* d, size_t from, size_t size) {
    size_t i = from;
    while (i + 2 < size) {
        // Checks the third byte first: above 1 it cannot belong to a code starting at i, i+1 or
        // i+2, so three bytes are skipped. For 00 00 00 01 the steps go 0, then 1, and 1 is
        // returned.
        if (d[i + 2] > 1) {
            i += 3;
        } else if (d[i + 2] == 0) {
            i += 1;
        } else if (d[i] == 0 && d[i + 1] == 0) {
            return i;
        } else {
            i += 3;
        }
    }
    return size;
}

std::optional<std::vector<Unit>> scan(const uint8_t* d, size_t size, bool fourByteCodesOnly) {
    if (!d || size < 5) {
        return std::nullopt;
    }
    size_t begin;
    if (d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1) {
        begin = 4;
    } else if (!fourByteCodesOnly && d[0] == 0 && d[1] == 0 && d[2] == 1) {
        begin = 3;
    } else {
        return std::nullopt;
    }
    std::vector<Unit> units;
    for (;;) {
        const size_t code = findStartCode(d, begin, size);
        if (code == size) {
            units.push_back({begin, size});
            return units;
        }
        // A zero just before the 3-byte code makes it the tail of 00 00 00 01, so that zero is cut
        // from the unit.
        const bool fourBytes = code > begin && d[code - 1] == 0;
        if (fourByteCodesOnly && !fourBytes) {
            return std::nullopt;
        }
        size_t end = fourBytes ? code - 1 : code;
        if (!fourByteCodesOnly) {
            while (end > begin && d[end - 1] == 0) {
                --end;
            }
        }
        if (end == begin) {
            return std::nullopt;
        }
        units.push_back({begin, end});
        begin = code + 3;
        if (begin >= size) {
            return std::nullopt;
        }
    }
}

void dropInBandParameterSets(const uint8_t* d, std::vector<Unit>& units) {
    if (units.size() < 2) {
        return;
    }
    std::vector<Unit> kept{units[0]};
    bool skipping = false;
    for (size_t k = 1; k < units.size(); ++k) {
        // The type is the low five bits of the unit's first byte; a PPS with no SPS before it is
        // kept.
        const int type = d[units[k].begin] & 0x1F;
        if (skipping && type == 8) {
            continue;
        }
        skipping = false;
        if (type == 7) {
            skipping = true;
            continue;
        }
        kept.push_back(units[k]);
    }
    units.swap(kept);
}

} // namespace qrv::annexb
