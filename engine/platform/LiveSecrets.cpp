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

// What every line is masked with: all live patterns, longest first, and for each byte the
// patterns that may start with it, so that a line passes over bytes that start none and tries
// only the few that may start where one could.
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

// The byte an escape "%XX" at `at` stands for, if one stands there.
std::optional<unsigned char> escapeAt(std::string_view line, size_t at) {
    if (at + 2 >= line.size() || line[at] != '%' || !isHex(line[at + 1]) || !isHex(line[at + 2])) {
        return std::nullopt;
    }
    return static_cast<unsigned char>(hexValue(line[at + 1]) * 16 + hexValue(line[at + 2]));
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

// How many bytes of `line` from `at` stand for the secret's byte `want`: 1 as itself, 3 as an
// escape, 0 when neither. "%25" fits a "%" both ways; `escapeFirst` picks the reading.
size_t widthOf(std::string_view line, size_t at, unsigned char want, bool escapeFirst) {
    const auto escaped = escapeAt(line, at);
    const bool asEscape = escaped && fits(want, *escaped);
    const bool asItself = fits(want, static_cast<unsigned char>(line[at]));
    if (asEscape && (escapeFirst || !asItself)) {
        return 3;
    }
    return asItself ? 1 : 0;
}

// A line cut inside an escape ends in "%" or "%X".
bool isCutEscape(std::string_view line, size_t at) {
    return line[at] == '%' && (at + 1 == line.size() || (at + 2 == line.size() && isHex(line[at + 1])));
}

enum class Reach { None, Whole, Beginning };

struct Reading {
    Reach reach = Reach::None;
    size_t end = 0;     // where the secret's text ends in the line
    size_t matched = 0; // the secret's bytes read before the line ended
};

// Reads `secret` in `line` from `start`, over line breaks inside it.
Reading readSecret(std::string_view line, size_t start, std::string_view secret, bool escapeFirst) {
    size_t at = start;
    for (size_t k = 0; k < secret.size(); ++k) {
        while (k > 0 && at < line.size() && isBreak(line[at])) {
            ++at;
        }
        if (at == line.size()) {
            return {Reach::Beginning, at, k};
        }
        const size_t width = widthOf(line, at, static_cast<unsigned char>(secret[k]), escapeFirst);
        if (width == 0) {
            return isCutEscape(line, at) ? Reading{Reach::Beginning, line.size(), k} : Reading{};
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
    if (at >= 3) {
        if (const auto escaped = escapeAt(line, at - 3)) {
            return standsApart(first, *escaped, std::nullopt, "/?&=#");
        }
    }
    const auto beyond = at >= 2 ? std::optional<unsigned char>(line[at - 2]) : std::nullopt;
    return standsApart(first, static_cast<unsigned char>(line[at - 1]), beyond, "/?&=#");
}

bool apartAfter(std::string_view line, size_t at, unsigned char last) {
    if (at == line.size()) {
        return true;
    }
    constexpr std::string_view kEnds = "/?&#;,:@ \t\r\n";
    if (const auto escaped = escapeAt(line, at)) {
        return standsApart(last, *escaped, std::nullopt, kEnds);
    }
    const auto beyond = at + 1 < line.size() ? std::optional<unsigned char>(line[at + 1]) : std::nullopt;
    return standsApart(last, static_cast<unsigned char>(line[at]), beyond, kEnds);
}

struct Hit {
    const Pattern* pattern = nullptr;
    size_t end = 0;
};

// Weighs `p` at `at`: a telling beginning that the line ends in is taken at once (masked to
// the end, it covers any other); else the longest whole secret is kept.
bool weigh(const Pattern& p, std::string_view line, size_t at, std::optional<Hit>& found) {
    const Reading r = readPattern(line, at, p);
    if (r.reach == Reach::None || (p.plain && !apartBefore(line, at, p.first))) {
        return false;
    }
    if (r.reach == Reach::Beginning && r.matched >= LiveSecrets::kTellingLength) {
        found = Hit{&p, line.size()};
        return true;
    }
    const bool longer = !found || p.text.size() > found->pattern->text.size();
    if (r.reach == Reach::Whole && longer && (!p.plain || apartAfter(line, r.end, p.last))) {
        found = Hit{&p, r.end};
    }
    return false;
}

// The secret found at `at`, starting with the byte there or with the byte its escape stands for.
std::optional<Hit> hitAt(const Snapshot& snapshot, std::string_view line, size_t at) {
    std::optional<Hit> found;
    const auto escaped = line[at] == '%' ? escapeAt(line, at) : std::nullopt;
    for (const auto first : {std::optional(static_cast<unsigned char>(line[at])), escaped}) {
        if (!first) {
            continue;
        }
        for (const size_t index : snapshot.byFirstByte[*first]) {
            if (weigh(snapshot.patterns[index], line, at, found)) {
                return found;
            }
        }
    }
    return found;
}

bool mayStartAt(const Snapshot& snapshot, std::string_view line, size_t at) {
    if (!snapshot.byFirstByte[static_cast<unsigned char>(line[at])].empty()) {
        return true;
    }
    if (line[at] != '%') {
        return false;
    }
    const auto escaped = escapeAt(line, at);
    return escaped && !snapshot.byFirstByte[*escaped].empty();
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
        std::stable_sort(next->patterns.begin(), next->patterns.end(),
                         [](const auto& a, const auto& b) { return a.text.size() > b.text.size(); });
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
    std::string out;
    out.reserve(line.size());
    size_t copied = 0;
    size_t i = 0;
    while (i < line.size()) {
        const auto hit = mayStartAt(*snapshot, line, i) ? hitAt(*snapshot, line, i) : std::nullopt;
        if (!hit) {
            ++i;
            continue;
        }
        out.append(line.substr(copied, i - copied));
        out += hit->pattern->mask;
        i = hit->end;
        copied = i;
    }
    out.append(line.substr(copied));
    return out;
}

} // namespace qrv
