#pragma once

#include <QString>

#include <optional>

// A product version as the release-notes service and the information dictionary write it:
// "major.minor.patch", with "b<n>" after the minor or patch number for a beta.
struct VersionValue {
    qint32 major = 0;
    qint32 minor = 0;
    qint32 patch = 0;
    qint32 beta = 0;
    bool isBeta = false;
    std::optional<QString> text; // the parsed text, when it was not empty

    // Components past the third are ignored; each number is read leniently (leading digits,
    // else 0), so malformed texts read as zeros.
    static VersionValue parse(const QString& text);
    // The later of a and b; ties go to b. A larger patch wins whatever the beta flags say; at
    // equal numbers a release beats a beta.
    static const VersionValue& later(const VersionValue& a, const VersionValue& b);

    // All fields but the text.
    bool sameNumbers(const VersionValue& other) const;
    bool operator==(const VersionValue&) const = default;
};
