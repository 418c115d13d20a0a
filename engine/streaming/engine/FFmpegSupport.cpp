/*
 * Helpers for the FFmpeg publisher that need no engine state. A process-wide set-up installs a log
 * callback that gathers FFmpeg's line pieces per thread and passes each finished line through
 * redactUrls before it reaches the system log. redactUrls finds each "://" and hands the rest of
 * that URL to redactRest, which rebuilds it with userinfo, later path segments, query values and
 * fragment masked. The remaining functions map error codes to texts and connection states, build
 * the publishing URL from a server address and stream key, rescale timestamps with FFmpeg's
 * rounding, and pull the AAC configuration out of a magic cookie.
 */
#include "FFmpegSupport.h"

#include "SystemLog.h"
#include "Url.h"

#include <cerrno>
#include <cstdarg>
#include <mutex>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

namespace qrv::ffmpeg {

namespace {

bool isSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

bool endsUrl(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '<' || c == '>';
}

// One URL (without its scheme and "://") made safe.
std::string redactRest(std::string_view rest) {
    std::string out;
    size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    // rfind, so an "@" inside the userinfo itself still ends up masked with it.
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        out += "***@";
        authority.remove_prefix(at + 1);
    }
    out += authority;
    if (authorityEnd == std::string_view::npos) {
        return out;
    }
    std::string_view tail = rest.substr(authorityEnd);
    size_t pathEnd = tail.find_first_of("?#");
    std::string_view path = tail.substr(0, pathEnd);
    size_t second = path.find('/', 1);
    out += path.substr(0, second);
    if (second != std::string_view::npos) {
        out += "/***";
    }
    if (pathEnd == std::string_view::npos) {
        return out;
    }
    tail.remove_prefix(pathEnd);
    // tail is not empty here because pathEnd found a "?" or "#"; a "#" skips the query block and
    // only the fragment mask is added.
    if (tail[0] == '?') {
        size_t queryEnd = tail.find('#');
        std::string_view query =
            tail.substr(1, queryEnd == std::string_view::npos ? std::string_view::npos : queryEnd - 1);
        out += '?';
        bool first = true;
        while (true) {
            size_t amp = query.find('&');
            std::string_view item = query.substr(0, amp);
            if (!first) {
                out += '&';
            }
            first = false;
            size_t eq = item.find('=');
            // An item with "=" keeps its key and "=" and gets "***" as its value; an item without
            // one, even an empty item, is replaced whole by "***".
            out += eq == std::string_view::npos ? std::string_view("***") : item.substr(0, eq + 1);
            if (eq != std::string_view::npos) {
                out += "***";
            }
            if (amp == std::string_view::npos) {
                break;
            }
            query.remove_prefix(amp + 1);
        }
        if (queryEnd == std::string_view::npos) {
            return out;
        }
    }
    out += "#***";
    return out;
}

LogPriority priorityForLevel(int level) {
    if (level <= AV_LOG_ERROR) {
        return LogPriority::Error;
    }
    return LogPriority::Warning;
}

// One piece of a line, whole whatever its length: a piece cut short would lose its newline,
// and the next record would join the cut one.
std::string formatPiece(void* avcl, int level, const char* format, va_list args, int* printPrefix) {
    // Kept so the second, full-size call can start from the same prefix state the first call saw,
    // since the first call already updated it.
    const int prefix = *printPrefix;
    char piece[1024];
    va_list copy;
    va_copy(copy, args);
    // Returns the length the whole line needs, like snprintf; a length of 1024 or more means the
    // fixed buffer held only part of it.
    const int length = av_log_format_line2(avcl, level, format, copy, piece, sizeof piece, printPrefix);
    va_end(copy);
    if (length < static_cast<int>(sizeof piece)) {
        return length < 0 ? std::string() : std::string(piece);
    }
    std::vector<char> whole(static_cast<size_t>(length) + 1);
    *printPrefix = prefix;
    va_copy(copy, args);
    av_log_format_line2(avcl, level, format, copy, whole.data(), static_cast<int>(whole.size()), printPrefix);
    va_end(copy);
    return std::string(whole.data());
}

// FFmpeg hands a line over in pieces; each thread gathers its own until the newline.
void logCallback(void* avcl, int level, const char* format, va_list args) {
    // Larger FFmpeg levels are less severe: only warnings and worse pass, and only when FFmpeg's
    // own level would print them too.
    if (level > AV_LOG_WARNING || level > av_log_get_level()) {
        return;
    }
    thread_local int printPrefix = 1;
    thread_local std::string pending;
    const std::string piece = formatPiece(avcl, level, format, args, &printPrefix);
    pending += piece;
    // FFmpeg itself cuts a message at 64 KiB, newline included: such a piece ends its record.
    constexpr size_t kCutMessage = 65535;
    // A piece of 65535 characters or more is treated as a cut message, so it is logged even
    // without a closing newline.
    if (pending.empty() || (pending.back() != '\n' && piece.size() < kCutMessage)) {
        return;
    }
    if (pending.back() == '\n') {
        pending.pop_back();
    }
    // Each record starts afresh with FFmpeg's context prefix.
    printPrefix = 1;
    systemLog(priorityForLevel(level), "FFmpeg: " + redactUrls(pending));
    pending.clear();
}

} // namespace

void initialiseOnce() {
    static std::once_flag once;
    // call_once makes concurrent first callers wait until network set-up and the callback are in
    // place.
    std::call_once(once, [] {
        avformat_network_init();
        av_log_set_callback(logCallback);
    });
}

std::string errorText(int error) {
    // Zero-filled so the text is terminated even if av_strerror writes nothing.
    char text[64] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

std::string redactUrls(std::string_view line) {
    std::string out;
    size_t pos = 0;
    while (true) {
        size_t mark = line.find("://", pos);
        if (mark == std::string_view::npos) {
            break;
        }
        size_t schemeStart = mark;
        while (schemeStart > pos && isSchemeChar(line[schemeStart - 1])) {
            --schemeStart;
        }
        size_t end = mark + 3;
        while (end < line.size() && !endsUrl(line[end])) {
            ++end;
        }
        // The scheme and "://" are copied as they are; only the part after them is rewritten.
        out += line.substr(pos, mark + 3 - pos);
        // A URL ends at whitespace, a quote or an angle bracket, or at the end of the line.
        out += redactRest(line.substr(mark + 3, end - mark - 3));
        pos = end;
    }
    out += line.substr(pos);
    return out;
}

int32_t connectionStateForOpenError(int error, bool deadlineFired) {
    if (deadlineFired || error == AVERROR(ETIMEDOUT)) {
        return 4;
    }
    if (error == AVERROR(ECONNREFUSED) || error == AVERROR(EPERM)) {
        return 2;
    }
    return 3;
}

std::optional<std::string> urlWithStreamKey(const std::string& text, const std::optional<std::string>& key,
                                            int32_t protocol) {
    // A text that Url::parse rejects yields nothing, whatever the key.
    std::optional<Url> url = Url::parse(text);
    if (!url) {
        return std::nullopt;
    }
    if (protocol == 10 || !key) {
        return text;
    }
    // A server address is often pasted with a closing "/" ("…/live2/"): the key goes after the
    // application's name, never after an empty path segment.
    std::string path = percentDecode(url->path());
    if (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    std::string combined = path + "/" + *key;
    // Example: path "/live2/" and key "abc%3Fx=1" give "/live2/abc?x=1", so the path becomes
    // "/live2/abc" and the query "x=1".
    for (size_t at = combined.find("%3F"); at != std::string::npos; at = combined.find("%3F", at + 1)) {
        combined.replace(at, 3, "?");
    }
    std::vector<std::string_view> pieces;
    std::string_view rest = combined;
    for (size_t q = rest.find('?'); q != std::string_view::npos; q = rest.find('?')) {
        pieces.push_back(rest.substr(0, q));
        rest.remove_prefix(q + 1);
    }
    pieces.push_back(rest);
    UrlComponents parts = UrlComponents::from(*url);
    // The first piece becomes the path and, when there is a "?", the last piece the query; both
    // are percent-encoded again with the listed characters left as they are.
    parts.path = percentEncode(pieces.front(), "/!$&'()*+,;=:@");
    if (pieces.size() >= 2) {
        parts.query = percentEncode(pieces.back(), "/?!$&'()*+,;=:@");
    }
    std::optional<Url> result = parts.url();
    if (!result) {
        return std::nullopt;
    }
    return result->absoluteString();
}

int64_t rescaleDown(int64_t value, int32_t timescale, int num, int den) {
    // Example: 1001 at timescale 30000 in 1/1000 units is 33.37 ms, rounded down to 33.
    return av_rescale_q_rnd(value, AVRational{1, timescale}, AVRational{num, den}, AV_ROUND_DOWN);
}

int64_t rescaleNearest(int64_t value, int32_t timescale, int num, int den) {
    // Example: 3005 at timescale 90000 is 33.39 ms in 1/1000 units, giving 33; 3015 is 33.5 ms and
    // gives 34.
    return av_rescale_q_rnd(value, AVRational{1, timescale}, AVRational{num, den}, AV_ROUND_NEAR_INF);
}

Bytes extradataFromMagicCookie(const uint8_t* cookie, size_t size) {
    // Skips a descriptor's tag and its size field (bytes with the high bit set continue it).
    auto skipHeader = [&](size_t at) {
        ++at;
        while (at < size && (cookie[at] & 0x80) != 0) {
            ++at;
        }
        return at < size ? at + 1 : size;
    };
    size_t at = 0;
    while (at < size) {
        switch (cookie[at]) {
        // Tag 3 skips its 3 fixed bytes and tag 4 its 13, so the walk lands on the next nested
        // descriptor's tag. A jump past the end ends the loop, and the cookie is then returned
        // whole.
        case 3:
            at = skipHeader(at) + 3;
            break;
        case 4:
            at = skipHeader(at) + 13;
            break;
        case 5:
            at = skipHeader(at);
            // Example: 03 19 00 01 00 04 11 followed by 13 bytes, then 05 02 12 10 returns 12 10,
            // the bytes after tag 5's size field.
            return Bytes(cookie + at, cookie + size);
        default:
            at = size;
        }
    }
    // No decoder-specific descriptor: the cookie is the configuration itself.
    return Bytes(cookie, cookie + size);
}

} // namespace qrv::ffmpeg
