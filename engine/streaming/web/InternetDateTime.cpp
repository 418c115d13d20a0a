/*
 * Parses RFC 822 and RFC 3339 date texts into seconds since 2001-01-01 UTC. Each public entry
 * upper-cases the input once and hands it to a parser that walks a Cursor over the text field by
 * field, rejecting any leftover characters. A parsed civil time is checked against real calendar
 * ranges, turned into days by daysFromCivil, moved to the 2001 epoch and corrected by the zone
 * offset. A failed parse logs a warning with the upper-cased text.
 */
#include "InternetDateTime.h"

#include "SystemLog.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <string>

namespace {

// For 2001-01-01 itself daysFromCivil gives 11323 days, and 11323 × 86400 = 978307200, so
// referenceSeconds returns 0.
constexpr int64_t kUnixToReference = 978307200; // 2001-01-01 00:00:00 UTC in Unix seconds

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool leapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m must be 1..12. validTime tests the month range before calling this, and the && short-circuit
// keeps the index in bounds.
int daysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

// The unsigned char cast keeps std::toupper defined for bytes above 127.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// A cursor over upper-cased text.
struct Cursor {
    std::string_view s;
    size_t i = 0;

    bool atEnd() const { return i == s.size(); }
    void skipSpaces() {
        while (i < s.size() && s[i] == ' ') {
            ++i;
        }
    }
    bool literal(char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    // minDigits..maxDigits decimal digits.
    bool number(int minDigits, int maxDigits, int& out) {
        int n = 0, v = 0;
        while (n < maxDigits && i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            v = v * 10 + (s[i] - '0');
            ++i;
            ++n;
        }
        out = v;
        return n >= minDigits;
    }
    // Reads letters only. When there are none, i stays where it was and the result is false.
    bool word(std::string& out) {
        const size_t start = i;
        while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) {
            ++i;
        }
        out = std::string(s.substr(start, i - start));
        return !out.empty();
    }
};

// Accepts the full upper-cased name or a three-letter prefix. "SEP" and "SEPTEMBER" both give 8,
// while "SEPT" gives -1.
int nameIndex(const std::string& w, const char* const* names, int count) {
    for (int k = 0; k < count; ++k) {
        const std::string full = upper(names[k]);
        if (w == full || (w.size() == 3 && full.compare(0, 3, w) == 0)) {
            return k;
        }
    }
    return -1;
}

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kWeekdays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                     "Friday", "Saturday", "Sunday"};

// "±hh[:]mm" → offset in seconds east of UTC.
bool numericZone(Cursor& c, int& offset) {
    int sign = 0;
    if (c.literal('+')) {
        sign = 1;
    } else if (c.literal('-')) {
        sign = -1;
    } else {
        return false;
    }
    int hh = 0, mm = 0;
    if (!c.number(2, 2, hh)) {
        return false;
    }
    c.literal(':');
    if (!c.number(2, 2, mm) || hh > 23 || mm > 59) {
        return false;
    }
    offset = sign * (hh * 3600 + mm * 60);
    return true;
}

// Compares the whole letter run, so "ESTX" matches nothing. On a miss the cursor is rewound so
// numericZone can try the same position.
bool namedZone(Cursor& c, int& offset) {
    struct Zone {
        const char* name;
        int hours;
    };
    static constexpr Zone zones[] = {{"GMT", 0},  {"UTC", 0},  {"UT", 0},   {"Z", 0},
                                     {"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5},
                                     {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
    std::string w;
    const size_t start = c.i;
    if (!c.word(w)) {
        return false;
    }
    for (const auto& z : zones) {
        if (w == z.name) {
            offset = z.hours * 3600;
            // "GMT+01:00" style: a numeric offset may follow a zero zone name.
            int extra = 0;
            if (z.hours == 0 && numericZone(c, extra)) {
                offset = extra;
            }
            return true;
        }
    }
    c.i = start;
    return false;
}

// Seconds may be 60 to admit a leap second. Negative fields cannot arrive, since Cursor reads only
// digits.
bool validTime(int y, int mo, int d, int h, int mi, int s) {
    return mo >= 1 && mo <= 12 && d >= 1 && d <= daysInMonth(y, mo) && h <= 23 && mi <= 59 && s <= 60;
}

// Example: "SUN, 06 NOV 1994 08:49:37 GMT" gives Unix 784111777 minus 978307200 = −194195423. The
// weekday is checked only as a name, not against the date.
std::optional<double> parseRFC822(const std::string& text) {
    Cursor c{text};
    c.skipSpaces();
    // Any comma anywhere in the text makes a leading weekday followed directly by a comma
    // mandatory.
    if (text.find(',') != std::string::npos) {
        std::string weekday;
        if (!c.word(weekday) || nameIndex(weekday, kWeekdays, 7) < 0 || !c.literal(',')) {
            return std::nullopt;
        }
        c.skipSpaces();
    }
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    std::string month;
    if (!c.number(1, 2, day)) {
        return std::nullopt;
    }
    c.skipSpaces();
    if (!c.word(month)) {
        return std::nullopt;
    }
    // A month that does not match becomes 0 here, which the next test rejects.
    const int mo = nameIndex(month, kMonths, 12) + 1;
    c.skipSpaces();
    if (mo == 0 || !c.number(4, 4, year)) {
        return std::nullopt;
    }
    c.skipSpaces();
    if (!c.number(1, 2, hour) || !c.literal(':') || !c.number(2, 2, minute)) {
        return std::nullopt;
    }
    // Seconds are optional, but a colon after the minutes must be followed by two digits.
    if (c.literal(':') && !c.number(2, 2, second)) {
        return std::nullopt;
    }
    int offset = 0;
    c.skipSpaces();
    // Named zones are tried before numeric ones. With nothing after the time the offset stays 0
    // (UTC).
    if (!c.atEnd() && !namedZone(c, offset) && !numericZone(c, offset)) {
        return std::nullopt;
    }
    c.skipSpaces();
    if (!c.atEnd() || !validTime(year, mo, day, hour, minute, second)) {
        return std::nullopt;
    }
    // Subtracting the east-of-UTC offset yields UTC: 10:00 +0200 becomes 08:00.
    return InternetDateTime::referenceSeconds(year, mo, day, hour, minute, second) - offset;
}

// Field widths and separators are exact. A lower-case 't' or 'z' passes only because the caller
// upper-cased the text.
std::optional<double> parseRFC3339(const std::string& text) {
    Cursor c{text};
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!c.number(4, 4, y) || !c.literal('-') || !c.number(2, 2, mo) || !c.literal('-') ||
        !c.number(2, 2, d) || !c.literal('T') || !c.number(2, 2, h) || !c.literal(':') ||
        !c.number(2, 2, mi) || !c.literal(':') || !c.number(2, 2, s)) {
        return std::nullopt;
    }
    double fraction = 0;
    // Each digit adds digit × scale, so ".25" adds 0.2 + 0.05. A dot with no digits fails.
    if (c.literal('.')) {
        double scale = 0.1;
        const size_t start = c.i;
        while (!c.atEnd() && std::isdigit(static_cast<unsigned char>(c.s[c.i]))) {
            fraction += (c.s[c.i] - '0') * scale;
            scale /= 10;
            ++c.i;
        }
        if (c.i == start) {
            return std::nullopt;
        }
    }
    int offset = 0;
    // A 'Z' or the end of the text means UTC; anything else must be a numeric offset.
    if (!c.literal('Z') && !c.atEnd() && !numericZone(c, offset)) {
        return std::nullopt;
    }
    if (!c.atEnd() || !validTime(y, mo, d, h, mi, s)) {
        return std::nullopt;
    }
    return InternetDateTime::referenceSeconds(y, mo, d, h, mi, s + fraction) - offset;
}

void logFailure(const char* kind, const std::string& text) {
    qrv::systemLog(qrv::LogPriority::Warning, std::string("Could not parse ") + kind + " date: \"" + text +
                                                  "\" Possible invalid format.");
}

} // namespace

// Whole seconds are summed as 64-bit integers, and only the possibly fractional second is added as
// a double.
double InternetDateTime::referenceSeconds(int year, int month, int day, int hour, int minute, double second) {
    const int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return static_cast<double>(days * 86400 + hour * 3600 + minute * 60 - kUnixToReference) + second;
}

// Upper-cases once, so the parser and the warning see the same text.
std::optional<double> InternetDateTime::dateFromRFC822String(std::string_view text) {
    const std::string u = upper(text);
    if (auto d = parseRFC822(u)) {
        return d;
    }
    logFailure("RFC822", u);
    return std::nullopt;
}

std::optional<double> InternetDateTime::dateFromRFC3339String(std::string_view text) {
    const std::string u = upper(text);
    if (auto d = parseRFC3339(u)) {
        return d;
    }
    logFailure("RFC3339", u);
    return std::nullopt;
}

// Each failed attempt logs. A text that parses only in the fallback format still leaves one
// warning, and one that fails both leaves two.
std::optional<double> InternetDateTime::dateFromInternetDateTimeString(const std::optional<std::string>& text,
                                                                       int formatHint) {
    if (!text) {
        return std::nullopt;
    }
    if (formatHint == RFC3339) {
        if (auto d = dateFromRFC3339String(*text)) {
            return d;
        }
        return dateFromRFC822String(*text);
    }
    if (auto d = dateFromRFC822String(*text)) {
        return d;
    }
    return dateFromRFC3339String(*text);
}
