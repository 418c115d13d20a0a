#pragma once

#include "QRVExport.h"

#include <optional>
#include <string>
#include <string_view>

// Dates of internet texts (RFC 822 as in HTTP headers, RFC 3339). A date is a number of seconds
// since 2001-01-01 00:00:00 UTC.
class QRV_EXPORT InternetDateTime {
public:
    enum FormatHint { RFC822 = 1, RFC3339 = 2 };

    // Hint RFC3339 tries RFC 3339 first, any other hint RFC 822 first; none for no text.
    static std::optional<double> dateFromInternetDateTimeString(const std::optional<std::string>& text,
                                                                int formatHint);
    // "[EEE, ]d MMM yyyy HH:mm[:ss][ zone]", any letter case; zone GMT, UTC, UT, Z, EST…PDT or
    // ±hh[:]mm, GMT when absent. A text that does not parse is logged.
    static std::optional<double> dateFromRFC822String(std::string_view text);
    // "yyyy-MM-ddTHH:mm:ss[.fraction][Z|±hh[:]mm]", any letter case, UTC when no zone is given.
    static std::optional<double> dateFromRFC3339String(std::string_view text);

    // Seconds since 2001-01-01 UTC of a civil UTC time (no range checks).
    static double referenceSeconds(int year, int month, int day, int hour, int minute, double second);
};
