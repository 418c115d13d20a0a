#pragma once

#include "QRVExport.h"

#include <string>
#include <string_view>
#include <vector>

namespace qrv {

// Secrets that no line of the library may show while their owner lives. Every system-log line
// and every report handed to a delegate goes through mask(), which covers the secrets of every
// registration alive at that moment, whoever wrote the line (a server's own text repeated by
// FFmpeg, a web service's answer). An owner (a streaming engine) keeps one registration and
// fills it when it learns its secrets.
//
// How a secret is found in a line:
// - In every form a server or a URL may carry it: as registered or percent-decoded, and each of
//   its bytes as itself or as an escape "%XX" (upper- or lower-case hex), a blank also as "+"
//   and a "+" also as a blank (form encoding); so a URI component, a path, a form or a server's
//   own decoding of any of them.
// - Across line breaks: a record (FFmpeg's, a server's text) is one text, and a CR or LF inside
//   it does not split a secret, nor an escape of one of its bytes.
// - At the end of a line that stops inside it (FFmpeg cuts a server's text after 255 bytes):
//   a line that ends in the first kTellingLength or more bytes of a secret (or inside the escape
//   that follows them) is masked from there to its end. A shorter beginning is left: it would
//   mask ordinary endings.
// - A secret too short or too plain to tell from ordinary text (fewer than kTellingLength bytes,
//   only digits, or only letters shaped as one word: "live", "LIVE", "Live") only where it
//   stands alone: a side that is a letter or digit needs no letter, digit, "_" or non-ASCII
//   byte beside it (a dot between digits joins a number: "127.0.0.1", "1.5"); another side
//   needs a URL delimiter beside it ("/?&=#" before, "/?&#;,:@" or a blank after) or the
//   line's edge. A beginning of such a secret counts at the end of a line only where it
//   starts a word in the same way.
class QRV_EXPORT LiveSecrets {
public:
    struct Secret {
        std::string text; // as typed or as a URL carries it
        std::string mask; // what stands in its place
    };

    // Bytes that tell a secret from ordinary text, whole or as the beginning of a cut line.
    static constexpr size_t kTellingLength = 6;

    // What stands where secrets with different masks overlap: a mask may show part of its own
    // secret, and that part may be another's.
    static constexpr std::string_view kHidden = "****";

    LiveSecrets();
    ~LiveSecrets();
    LiveSecrets(const LiveSecrets&) = delete;
    LiveSecrets& operator=(const LiveSecrets&) = delete;

    // Replaces this registration's secrets; empty texts are left out.
    void replace(std::vector<Secret> secrets);

    // `line` with every live secret replaced by its mask. Secrets that overlap in the line (one
    // inside another, one's end another's beginning, one repeated over itself) are replaced as
    // one: by their mask when they all have the same, else by kHidden. A mask is never searched
    // again. From any thread.
    static std::string mask(std::string_view line);
};

} // namespace qrv
