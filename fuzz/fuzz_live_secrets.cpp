// The masking of live secrets reads every log line, a server's text included, and decodes
// escapes, skips line breaks and reads cut endings on the way. Any secrets and any line are
// masked without a crash or a read out of bounds; no secret survives that can be told from
// ordinary text, and nothing changes while no secret lives. A line made only of such secrets,
// overlapping one another, or of one of them escaped with line breaks inside its escapes, is
// masked whole: one mask and nothing beside it.
//
// Input: one byte that says how many secrets (0 to 3), then the secrets and the line, each
// secret ended by a NUL byte.
#include "LiveSecrets.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Surely telling, whatever the masking's own rule: twelve or more letters and digits, both kinds.
bool surelyTelling(std::string_view s) {
    const auto alnum = [](unsigned char c) { return std::isalnum(c) != 0; };
    const auto digit = [](unsigned char c) { return std::isdigit(c) != 0; };
    const auto alpha = [](unsigned char c) { return std::isalpha(c) != 0; };
    return s.size() >= 12 && std::all_of(s.begin(), s.end(), alnum) &&
           std::any_of(s.begin(), s.end(), digit) && std::any_of(s.begin(), s.end(), alpha);
}

// Each byte as an escape, with a line break after the "%", a CR LF after the first digit, or
// none, in turn.
std::string escapedWithBreaks(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        out += '%';
        if (i % 3 == 0) {
            out += '\n';
        }
        out += kHex[c >> 4];
        if (i % 3 == 1) {
            out += "\r\n";
        }
        out += kHex[c & 15];
    }
    return out;
}

// The lines that only the secrets fill: every two (a secret with itself too) where the end of
// the first is the beginning of the second, overlapping there; and each escaped with line
// breaks.
std::vector<std::string> linesOfSecretsOnly(const std::vector<std::string>& telling) {
    std::vector<std::string> lines;
    for (const auto& s : telling) {
        lines.push_back(escapedWithBreaks(s));
        for (const auto& t : telling) {
            for (size_t k = 1; k < std::min(s.size(), t.size()); ++k) {
                if (s.compare(s.size() - k, k, t, 0, k) == 0) {
                    lines.push_back(s + t.substr(k));
                }
            }
        }
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<qrv::LiveSecrets::Secret> secrets;
    for (int n = data[0] % 4; n > 0; --n) {
        const size_t end = rest.find('\0');
        if (end == std::string_view::npos) {
            break;
        }
        secrets.push_back({std::string(rest.substr(0, end)), "****"});
        rest.remove_prefix(end + 1);
    }
    const std::string line(rest);
    qrv::LiveSecrets live;
    live.replace(secrets);
    const std::string masked = qrv::LiveSecrets::mask(line);
    std::vector<std::string> telling;
    for (const auto& s : secrets) {
        if (surelyTelling(s.text)) {
            if (masked.find(s.text) != std::string::npos) {
                __builtin_trap();
            }
            telling.push_back(s.text);
        }
    }
    for (const auto& only : linesOfSecretsOnly(telling)) {
        if (qrv::LiveSecrets::mask(only) != "****") {
            __builtin_trap();
        }
    }
    live.replace({});
    if (qrv::LiveSecrets::mask(line) != line) {
        __builtin_trap();
    }
    return 0;
}
