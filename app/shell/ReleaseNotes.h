#pragma once

#include "VersionValue.h"

#include <QByteArray>

#include <optional>

// The release-notes service's answer: {"results": [{"version": "...", "min_os_version": "..."}]}.
class ReleaseNotes {
public:
    // Larger answers are refused whole.
    static constexpr qsizetype maximumBodySize = 1024 * 1024;

    struct Choice {
        std::optional<VersionValue> newestRelease;
        std::optional<VersionValue> newestBeta;
    };
    // The newest release and beta that a system of coarse version systemVersion can take.
    // Entries with a field of the wrong type or an empty version are skipped.
    static std::optional<Choice> parse(const QByteArray& body, int systemVersion);
    // The version to offer a user running `running`, when one is strictly later: a running
    // beta may be offered a beta, a running release only a release.
    static std::optional<VersionValue> candidate(const Choice& choice, const VersionValue& running);
    static std::optional<VersionValue> chooseUpgrade(const QByteArray& body, const VersionValue& running,
                                                     int systemVersion);
};
