#pragma once

#include "QRVExport.h"

#include <cstdint>

namespace qrv {

// How a time is rounded when it changes time scale.
enum class CMTimeRoundingMethod {
    RoundHalfAwayFromZero, // nearest value; halves go away from zero (the default)
    RoundTowardZero,
    RoundTowardNegativeInfinity,
};

// A rational time: value / timescale seconds. Times from different clocks never meet, so
// epoch is carried along and only compared.
struct QRV_EXPORT CMTime {
    enum Flags : uint32_t {
        Valid = 1u << 0,
        PositiveInfinity = 1u << 2,
        NegativeInfinity = 1u << 3,
        Indefinite = 1u << 4,
    };

    int64_t value = 0;
    int32_t timescale = 0;
    uint32_t flags = 0;
    int64_t epoch = 0;

    static CMTime make(int64_t value, int32_t timescale);
    // seconds × timescale, rounded half away from zero; NaN gives an invalid time.
    static CMTime makeWithSeconds(double seconds, int32_t timescale);
    static CMTime invalid() { return {}; }
    static CMTime zero() { return make(0, 1); }
    static CMTime positiveInfinity();
    static CMTime negativeInfinity();

    bool isValid() const { return (flags & Valid) != 0; }
    // Valid and neither infinite nor indefinite.
    bool isNumeric() const;
    double seconds() const;

    // The same instant on another time scale. The product value × newScale is formed in 128 bits,
    // so large values convert without overflow; a result beyond 64 bits becomes an infinity.
    CMTime convertScale(int32_t newTimescale,
                        CMTimeRoundingMethod method = CMTimeRoundingMethod::RoundHalfAwayFromZero) const;
};

// Sum and difference on the least common time scale of the two (the larger scale when the
// common one would not fit); invalid when either side is.
QRV_EXPORT CMTime CMTimeAdd(CMTime a, CMTime b);
QRV_EXPORT CMTime CMTimeSubtract(CMTime a, CMTime b);
// -1, 0 or 1; invalid times order before every valid one.
QRV_EXPORT int CMTimeCompare(CMTime a, CMTime b);

} // namespace qrv
