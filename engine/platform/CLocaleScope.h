#pragma once

#include "QRVExport.h"

#include <clocale>
#include <locale.h>

namespace qrv {

// While it lives, the C library reads and prints numbers on the calling thread in the C form
// ("29.97"), whatever locale the process or the thread had: libplist reads <real> with the C
// library, and a program that follows the user's language (Qt does) would otherwise read
// "29.97" as 29 under a language whose decimal separator is a comma. Only the calling thread
// changes (uselocale), so other threads keep their locale; the thread's own locale is back when
// the scope ends, also when it ends by an exception.
class QRV_EXPORT CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_ = nullptr;
};

} // namespace qrv
