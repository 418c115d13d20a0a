#include "CMTime.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace qrv {

namespace {

using i128 = __int128;

constexpr i128 kMax64 = std::numeric_limits<int64_t>::max();
constexpr i128 kMin64 = std::numeric_limits<int64_t>::min();

// num / den with the rounding method; den > 0.
i128 divideRounded(i128 num, i128 den, CMTimeRoundingMethod method) {
    i128 q = num / den;
    const i128 r = num % den;
    if (r == 0) {
        return q;
    }
    switch (method) {
    case CMTimeRoundingMethod::RoundTowardZero:
        return q;
    case CMTimeRoundingMethod::RoundTowardNegativeInfinity:
        return num < 0 ? q - 1 : q;
    case CMTimeRoundingMethod::RoundHalfAwayFromZero: {
        const i128 twice = (r < 0 ? -r : r) * 2;
        if (twice >= den) {
            q += num < 0 ? -1 : 1;
        }
        return q;
    }
    }
    return q;
}

CMTime fromWide(i128 value, int32_t timescale, int64_t epoch) {
    if (value > kMax64) {
        return CMTime::positiveInfinity();
    }
    if (value < kMin64) {
        return CMTime::negativeInfinity();
    }
    CMTime t = CMTime::make(static_cast<int64_t>(value), timescale);
    t.epoch = epoch;
    return t;
}

// The time scale two times meet on.
int32_t commonTimescale(int32_t a, int32_t b) {
    if (a == b) {
        return a;
    }
    const int64_t lcm = std::lcm(static_cast<int64_t>(a), static_cast<int64_t>(b));
    if (lcm <= std::numeric_limits<int32_t>::max()) {
        return static_cast<int32_t>(lcm);
    }
    return a > b ? a : b;
}

// Sum of two times of which at least one is not numeric.
CMTime nonNumericSum(CMTime a, CMTime b, bool subtract) {
    if (!a.isValid() || !b.isValid()) {
        return CMTime::invalid();
    }
    auto sign = [](CMTime t, bool negate) {
        int s = 0;
        if (t.flags & CMTime::PositiveInfinity) {
            s = 1;
        } else if (t.flags & CMTime::NegativeInfinity) {
            s = -1;
        }
        return negate ? -s : s;
    };
    if ((a.flags & CMTime::Indefinite) || (b.flags & CMTime::Indefinite)) {
        CMTime t;
        t.flags = CMTime::Valid | CMTime::Indefinite;
        return t;
    }
    const int sa = sign(a, false);
    const int sb = sign(b, subtract);
    if (sa != 0 && sb != 0 && sa != sb) {
        return CMTime::invalid();
    }
    return (sa != 0 ? sa : sb) > 0 ? CMTime::positiveInfinity() : CMTime::negativeInfinity();
}

CMTime sum(CMTime a, CMTime b, bool subtract) {
    if (!a.isNumeric() || !b.isNumeric()) {
        return nonNumericSum(a, b, subtract);
    }
    if (a.timescale <= 0 || b.timescale <= 0) {
        return CMTime::invalid();
    }
    const int32_t scale = commonTimescale(a.timescale, b.timescale);
    const CMTime ca = a.convertScale(scale);
    const CMTime cb = b.convertScale(scale);
    if (!ca.isNumeric() || !cb.isNumeric()) {
        return nonNumericSum(ca, cb, subtract);
    }
    const i128 v = subtract ? i128(ca.value) - i128(cb.value) : i128(ca.value) + i128(cb.value);
    return fromWide(v, scale, a.epoch);
}

} // namespace

CMTime CMTime::make(int64_t value, int32_t timescale) {
    CMTime t;
    t.value = value;
    t.timescale = timescale;
    t.flags = timescale > 0 ? uint32_t(Valid) : 0u;
    return t;
}

CMTime CMTime::makeWithSeconds(double seconds, int32_t timescale) {
    if (std::isnan(seconds) || timescale <= 0) {
        return invalid();
    }
    if (std::isinf(seconds)) {
        return seconds > 0 ? positiveInfinity() : negativeInfinity();
    }
    const long double v = std::roundl(static_cast<long double>(seconds) * timescale);
    if (v >= 9.2233720368547758e18L) {
        return positiveInfinity();
    }
    if (v <= -9.2233720368547758e18L) {
        return negativeInfinity();
    }
    return make(static_cast<int64_t>(v), timescale);
}

CMTime CMTime::positiveInfinity() {
    CMTime t;
    t.flags = Valid | PositiveInfinity;
    return t;
}

CMTime CMTime::negativeInfinity() {
    CMTime t;
    t.flags = Valid | NegativeInfinity;
    return t;
}

bool CMTime::isNumeric() const {
    return (flags & (Valid | PositiveInfinity | NegativeInfinity | Indefinite)) == Valid;
}

double CMTime::seconds() const {
    if (!isValid()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (flags & PositiveInfinity) {
        return std::numeric_limits<double>::infinity();
    }
    if (flags & NegativeInfinity) {
        return -std::numeric_limits<double>::infinity();
    }
    if (flags & Indefinite) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return static_cast<double>(value) / static_cast<double>(timescale);
}

CMTime CMTime::convertScale(int32_t newTimescale, CMTimeRoundingMethod method) const {
    if (newTimescale <= 0) {
        return invalid();
    }
    if (!isNumeric()) {
        return *this;
    }
    if (newTimescale == timescale) {
        return *this;
    }
    const i128 v = divideRounded(i128(value) * newTimescale, timescale, method);
    return fromWide(v, newTimescale, epoch);
}

CMTime CMTimeAdd(CMTime a, CMTime b) {
    return sum(a, b, false);
}

CMTime CMTimeSubtract(CMTime a, CMTime b) {
    return sum(a, b, true);
}

int CMTimeCompare(CMTime a, CMTime b) {
    if (!a.isValid() || !b.isValid()) {
        return a.isValid() == b.isValid() ? 0 : (a.isValid() ? 1 : -1);
    }
    if (a.epoch != b.epoch) {
        return a.epoch < b.epoch ? -1 : 1;
    }
    auto rank = [](CMTime t) {
        if (t.flags & CMTime::NegativeInfinity) {
            return 0;
        }
        if (t.flags & CMTime::PositiveInfinity) {
            return 2;
        }
        if (t.flags & CMTime::Indefinite) {
            return 3;
        }
        return 1;
    };
    const int ra = rank(a);
    const int rb = rank(b);
    if (ra != rb || ra != 1) {
        return ra == rb ? 0 : (ra < rb ? -1 : 1);
    }
    // value_a / scale_a against value_b / scale_b, cross-multiplied in 128 bits.
    const i128 l = i128(a.value) * b.timescale;
    const i128 r = i128(b.value) * a.timescale;
    return l == r ? 0 : (l < r ? -1 : 1);
}

} // namespace qrv
