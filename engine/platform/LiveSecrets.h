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
class QRV_EXPORT LiveSecrets {
public:
    struct Secret {
        std::string text; // as it may stand in a line
        std::string mask; // what stands in its place
    };

    LiveSecrets();
    ~LiveSecrets();
    LiveSecrets(const LiveSecrets&) = delete;
    LiveSecrets& operator=(const LiveSecrets&) = delete;

    // Replaces this registration's secrets; empty texts are left out.
    void replace(std::vector<Secret> secrets);

    // `line` with every live secret replaced by its mask; where two secrets start at the same
    // place the longer one wins, and a mask is never searched again. From any thread.
    static std::string mask(std::string_view line);
};

} // namespace qrv
