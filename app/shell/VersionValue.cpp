#include "VersionValue.h"

#include "FinderNaming.h"

#include <QStringList>

VersionValue VersionValue::parse(const QString& text) {
    VersionValue v;
    if (!text.isEmpty()) {
        v.text = text;
    }
    const auto parts = text.split(u'.');
    v.major = FinderNaming::intValue(parts.value(0));
    if (parts.size() > 1) {
        const auto& minor = parts[1];
        if (minor.contains(u'b')) {
            const auto halves = minor.split(u'b');
            v.minor = FinderNaming::intValue(halves.value(0));
            v.beta = FinderNaming::intValue(halves.value(1));
            v.isBeta = true;
        } else {
            v.minor = FinderNaming::intValue(minor);
            v.patch = 0;
            v.beta = 0;
        }
    }
    if (parts.size() > 2) {
        const auto& patch = parts[2];
        if (patch.contains(u'b')) {
            const auto halves = patch.split(u'b');
            v.patch = FinderNaming::intValue(halves.value(0));
            v.beta = FinderNaming::intValue(halves.value(1));
            v.isBeta = true;
        } else {
            v.patch = FinderNaming::intValue(patch);
            v.beta = 0;
        }
    }
    return v;
}

const VersionValue& VersionValue::later(const VersionValue& a, const VersionValue& b) {
    if (a.major != b.major) {
        return a.major > b.major ? a : b;
    }
    if (a.minor != b.minor) {
        return a.minor > b.minor ? a : b;
    }
    if (a.patch != b.patch) {
        return a.patch > b.patch ? a : b;
    }
    if (a.isBeta != b.isBeta) {
        return a.isBeta ? b : a;
    }
    if (a.isBeta && a.beta > b.beta) {
        return a;
    }
    return b;
}

bool VersionValue::sameNumbers(const VersionValue& o) const {
    return major == o.major && minor == o.minor && patch == o.patch && beta == o.beta && isBeta == o.isBeta;
}
