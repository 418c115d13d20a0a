#include "NaturalCompare.h"

namespace qrv {

namespace {

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

unsigned char fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// The digit run at i, without its leading zeros; i moves past the run.
std::string_view digitRun(std::string_view s, size_t& i) {
    while (i < s.size() && s[i] == '0' && i + 1 < s.size() && isDigit(static_cast<unsigned char>(s[i + 1]))) {
        ++i;
    }
    const size_t start = i;
    while (i < s.size() && isDigit(static_cast<unsigned char>(s[i]))) {
        ++i;
    }
    return s.substr(start, i - start);
}

} // namespace

int naturalCompare(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[j]);
        if (isDigit(ca) && isDigit(cb)) {
            const auto ra = digitRun(a, i);
            const auto rb = digitRun(b, j);
            if (ra.size() != rb.size()) {
                return ra.size() < rb.size() ? -1 : 1;
            }
            if (const int c = ra.compare(rb); c != 0) {
                return c < 0 ? -1 : 1;
            }
            continue;
        }
        // UTF-8 bytes compare in code point order, so bytes stand for the characters here.
        const auto fa = fold(ca), fb = fold(cb);
        if (fa != fb) {
            return fa < fb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) {
        return i < a.size() ? 1 : -1;
    }
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace qrv
