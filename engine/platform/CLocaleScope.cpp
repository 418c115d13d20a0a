#include "CLocaleScope.h"

namespace qrv {

namespace {

// Made once and kept for the life of the process: every scope on every thread shares it.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
}

} // namespace

CLocaleScope::CLocaleScope() {
    if (const locale_t c = cLocale()) {
        previous_ = uselocale(c);
    }
}

CLocaleScope::~CLocaleScope() {
    if (previous_) {
        uselocale(previous_);
    }
}

} // namespace qrv
