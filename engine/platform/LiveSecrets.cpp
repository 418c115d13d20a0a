#include "LiveSecrets.h"

#include "Url.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace qrv {

namespace {

// One text to look for: a secret as registered or percent-decoded.
struct Pattern {
    std::string text;
    std::string mask;
    bool plain = false; // too short or too plain to tell from ordinary text
    bool hasPercent = false;
    unsigned char first = 0; // the decoded secret's edges, which decide whether it stands alone
    unsigned char last = 0;
};

// What every line is masked with: all live patterns, and for each byte the patterns that may
// start with it, so that a line passes over bytes that start none and tries only the few that
// may start where one could.
struct Snapshot {
    std::vector<Pattern> patterns;
    std::array<std::vector<size_t>, 256> byFirstByte;
};

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
    if (c <= '9') {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

bool isLower(unsigned char c) {
    return c >= 'a' && c <= 'z';
}

bool isUpper(unsigned char c) {
    return c >= 'A' && c <= 'Z';
}

bool isWordByte(unsigned char c) {
    return isDigit(c) || isLower(c) || isUpper(c) || c == '_' || c >= 0x80;
}

bool isBreak(char c) {
    return c == '\r' || c == '\n';
}

enum class Reach { None, Whole, Beginning };

size_t pastBreaks(std::string_view line, size_t at) {
    while (at < line.size() && isBreak(line[at])) {
        ++at;
    }
    return at;
}

// An escape "%XX" in a line: the byte it stands for and where it ends; or the line ends inside
// it (a cut); or none stands there.
struct Escape {
    Reach reach = Reach::None;
    unsigned char byte = 0;
    size_t end = 0;
};

// Reads the escape at `at`. A record's line break may fall anywhere in it, after the "%" as
// after its first digit, and does not split it.
Escape escapeAt(std::string_view line, size_t at) {
    if (at >= line.size() || line[at] != '%') {
        return {};
    }
    const size_t high = pastBreaks(line, at + 1);
    const size_t low = high < line.size() ? pastBreaks(line, high + 1) : high;
    for (const size_t digit : {high, low}) {
        if (digit == line.size()) {
            return {Reach::Beginning, 0, digit};
        }
        if (!isHex(line[digit])) {
            return {};
        }
    }
    return {Reach::Whole, static_cast<unsigned char>(hexValue(line[high]) * 16 + hexValue(line[low])),
            low + 1};
}

// The byte that a whole escape ending at `end` stands for, if one ends there.
std::optional<unsigned char> escapeBefore(std::string_view line, size_t end) {
    size_t at = end;
    for (int digits = 0; digits < 2; ++digits) {
        if (at == 0 || !isHex(line[at - 1])) {
            return std::nullopt;
        }
        --at;
        while (at > 0 && isBreak(line[at - 1])) {
            --at;
        }
    }
    if (at == 0) {
        return std::nullopt;
    }
    const Escape e = escapeAt(line, at - 1);
    return e.reach == Reach::Whole && e.end == end ? std::optional(e.byte) : std::nullopt;
}

// A form turns blanks into "+", and a server that reads a form turns "+" into blanks.
bool fits(unsigned char secret, unsigned char seen) {
    return secret == seen || (secret == ' ' && seen == '+') || (secret == '+' && seen == ' ');
}

// Only digits (a number), or only letters shaped as one word.
bool looksOrdinary(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return isDigit(c); })) {
        return true;
    }
    const auto rest = text.substr(1);
    const auto front = static_cast<unsigned char>(text.front());
    const bool lowerRest = std::all_of(rest.begin(), rest.end(), [](unsigned char c) { return isLower(c); });
    const bool upperRest = std::all_of(rest.begin(), rest.end(), [](unsigned char c) { return isUpper(c); });
    return (lowerRest && (isLower(front) || isUpper(front))) || (upperRest && isUpper(front));
}

bool isPlain(std::string_view decoded) {
    return decoded.size() < LiveSecrets::kTellingLength || looksOrdinary(decoded);
}

// How many bytes of `line` from `at` stand for the secret's byte `want`: 1 as itself, the
// escape's width as an escape, 0 when neither. "%25" fits a "%" both ways; `escapeFirst` picks
// the reading.
size_t widthOf(std::string_view line, size_t at, unsigned char want, bool escapeFirst) {
    const Escape escaped = escapeAt(line, at);
    const bool asEscape = escaped.reach == Reach::Whole && fits(want, escaped.byte);
    const bool asItself = fits(want, static_cast<unsigned char>(line[at]));
    if (asEscape && (escapeFirst || !asItself)) {
        return escaped.end - at;
    }
    return asItself ? 1 : 0;
}

struct Reading {
    Reach reach = Reach::None;
    size_t end = 0;     // where the secret's text ends in the line
    size_t matched = 0; // the secret's bytes read before the line ended
};

// Reads `secret` in `line` from `start`, over line breaks inside it.
Reading readSecret(std::string_view line, size_t start, std::string_view secret, bool escapeFirst) {
    size_t at = start;
    for (size_t k = 0; k < secret.size(); ++k) {
        if (k > 0) {
            at = pastBreaks(line, at);
        }
        if (at == line.size()) {
            return {Reach::Beginning, at, k};
        }
        const size_t width = widthOf(line, at, static_cast<unsigned char>(secret[k]), escapeFirst);
        if (width == 0) {
            return escapeAt(line, at).reach == Reach::Beginning ? Reading{Reach::Beginning, line.size(), k}
                                                                : Reading{};
        }
        at += width;
    }
    return {Reach::Whole, at, secret.size()};
}

Reading readPattern(std::string_view line, size_t start, const Pattern& p) {
    const Reading r = readSecret(line, start, p.text, false);
    if (r.reach == Reach::Whole || !p.hasPercent) {
        return r;
    }
    const Reading escaped = readSecret(line, start, p.text, true);
    return escaped.reach == Reach::None ? r : escaped;
}

// Whether `beside`, the byte next to a plain secret's edge `edge`, ends it as a word or a URL
// component; `beyond` is the byte past it.
bool standsApart(unsigned char edge, unsigned char beside, std::optional<unsigned char> beyond,
                 std::string_view delimiters) {
    if (!isWordByte(edge)) {
        return delimiters.find(static_cast<char>(beside)) != std::string_view::npos;
    }
    if (beside == '.' && isDigit(edge) && beyond && isDigit(*beyond)) {
        return false;
    }
    return !isWordByte(beside);
}

bool apartBefore(std::string_view line, size_t at, unsigned char first) {
    if (at == 0) {
        return true;
    }
    if (const auto escaped = escapeBefore(line, at)) {
        return standsApart(first, *escaped, std::nullopt, "/?&=#");
    }
    const auto beyond = at >= 2 ? std::optional<unsigned char>(line[at - 2]) : std::nullopt;
    return standsApart(first, static_cast<unsigned char>(line[at - 1]), beyond, "/?&=#");
}

bool apartAfter(std::string_view line, size_t at, unsigned char last) {
    if (at == line.size()) {
        return true;
    }
    constexpr std::string_view kEnds = "/?&#;,:@ \t\r\n";
    if (const Escape escaped = escapeAt(line, at); escaped.reach == Reach::Whole) {
        return standsApart(last, escaped.byte, std::nullopt, kEnds);
    }
    const auto beyond = at + 1 < line.size() ? std::optional<unsigned char>(line[at + 1]) : std::nullopt;
    return standsApart(last, static_cast<unsigned char>(line[at]), beyond, kEnds);
}

// Where `p`, read from `at`, ends in the line when it stands there: after the whole secret, or
// at the line's end when the line ends in a telling beginning of it.
std::optional<size_t> endAt(const Pattern& p, std::string_view line, size_t at) {
    const Reading r = readPattern(line, at, p);
    if (r.reach == Reach::None || (p.plain && !apartBefore(line, at, p.first))) {
        return std::nullopt;
    }
    if (r.reach == Reach::Beginning) {
        return r.matched >= LiveSecrets::kTellingLength ? std::optional(line.size()) : std::nullopt;
    }
    if (p.plain && !apartAfter(line, r.end, p.last)) {
        return std::nullopt;
    }
    return r.end;
}

// The ranges of a line that live secrets stand in. Secrets found one after another would leave
// whatever a second secret has beyond the first where the two overlap (one inside the other,
// the end of one the beginning of the other, a secret that repeats over itself): every secret
// found anywhere adds its range, and ranges that overlap are masked as one. Such a range shows
// one secret's mask only when every secret in it has that mask, since a mask may show part of
// its own secret, and that part may be another's.
class Cover {
public:
    // Ranges come in the order of their starts.
    void add(size_t start, size_t end, std::string_view mask) {
        if (ranges_.empty() || start >= ranges_.back().end) {
            ranges_.push_back({start, end, mask});
            return;
        }
        Range& last = ranges_.back();
        last.end = std::max(last.end, end);
        if (last.mask != mask) {
            last.mask = LiveSecrets::kHidden;
        }
    }

    std::string apply(std::string_view line) const {
        std::string out;
        out.reserve(line.size());
        size_t copied = 0;
        for (const Range& r : ranges_) {
            out.append(line.substr(copied, r.start - copied));
            out.append(r.mask);
            copied = r.end;
        }
        out.append(line.substr(copied));
        return out;
    }

private:
    struct Range {
        size_t start;
        size_t end;
        std::string_view mask;
    };
    std::vector<Range> ranges_;
};

// Adds every secret that starts at `at`, with the byte there or with the byte its escape
// stands for.
void coverAt(const Snapshot& snapshot, std::string_view line, size_t at, Cover& cover) {
    const auto startingWith = [&](unsigned char first) {
        for (const size_t index : snapshot.byFirstByte[first]) {
            const Pattern& p = snapshot.patterns[index];
            if (const auto end = endAt(p, line, at)) {
                cover.add(at, *end, p.mask);
            }
        }
    };
    const auto itself = static_cast<unsigned char>(line[at]);
    startingWith(itself);
    if (const Escape escaped = escapeAt(line, at); escaped.reach == Reach::Whole && escaped.byte != itself) {
        startingWith(escaped.byte);
    }
}

void addPattern(Snapshot& snapshot, Pattern p, const std::string& text) {
    p.text = text;
    p.hasPercent = text.find('%') != std::string::npos;
    snapshot.patterns.push_back(std::move(p));
}

void indexPatterns(Snapshot& snapshot) {
    for (size_t index = 0; index < snapshot.patterns.size(); ++index) {
        const auto first = static_cast<unsigned char>(snapshot.patterns[index].text.front());
        for (int c = 0; c < 256; ++c) {
            if (fits(first, static_cast<unsigned char>(c))) {
                snapshot.byFirstByte[static_cast<size_t>(c)].push_back(index);
            }
        }
    }
}

void addPatterns(Snapshot& snapshot, const LiveSecrets::Secret& secret) {
    const std::string decoded = percentDecode(secret.text);
    Pattern p;
    p.mask = secret.mask;
    p.plain = isPlain(decoded);
    p.first = static_cast<unsigned char>(decoded.front());
    p.last = static_cast<unsigned char>(decoded.back());
    addPattern(snapshot, p, secret.text);
    if (decoded != secret.text) {
        addPattern(snapshot, p, decoded);
    }
}

// Lines are masked far more often than secrets change: a change builds a new snapshot, a line
// only takes a reference to the current one.
struct Registry {
    std::mutex mutex;
    std::map<const LiveSecrets*, std::vector<LiveSecrets::Secret>> byOwner;
    std::shared_ptr<const Snapshot> snapshot = std::make_shared<Snapshot>();

    void rebuild() {
        auto next = std::make_shared<Snapshot>();
        for (const auto& [owner, secrets] : byOwner) {
            for (const auto& s : secrets) {
                addPatterns(*next, s);
            }
        }
        indexPatterns(*next);
        snapshot = std::move(next);
    }
};

// Never destroyed: FFmpeg may log from its own threads while the process exits.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

} // namespace

LiveSecrets::LiveSecrets() = default;

LiveSecrets::~LiveSecrets() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.byOwner.erase(this) != 0) {
        r.rebuild();
    }
}

void LiveSecrets::replace(std::vector<Secret> secrets) {
    secrets.erase(
        std::remove_if(secrets.begin(), secrets.end(), [](const Secret& s) { return s.text.empty(); }),
        secrets.end());
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (secrets.empty()) {
        r.byOwner.erase(this);
    } else {
        r.byOwner[this] = std::move(secrets);
    }
    r.rebuild();
}

std::string LiveSecrets::mask(std::string_view line) {
    std::shared_ptr<const Snapshot> snapshot;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        snapshot = r.snapshot;
    }
    Cover cover;
    for (size_t at = 0; at < line.size(); ++at) {
        coverAt(*snapshot, line, at, cover);
    }
    return cover.apply(line);
}

} // namespace qrv
