#include "VersionValue.h"

#include "FinderNaming.h"

#include <QStringList>

namespace {

// The minor or patch component: its number and, after a "b", the beta number, which makes the
// whole version a beta. A component without "b" clears the beta number.
void readComponent(const QString& part, qint32& number, VersionValue& v) {
    if (part.contains(u'b')) {
        const auto halves = part.split(u'b');
        number = FinderNaming::intValue(halves.value(0));
        v.beta = FinderNaming::intValue(halves.value(1));
        v.isBeta = true;
    } else {
        number = FinderNaming::intValue(part);
        v.beta = 0;
    }
}

} // namespace

VersionValue VersionValue::parse(const QString& text) {
    VersionValue v;
    if (!text.isEmpty()) {
        v.text = text;
    }
    const auto parts = text.split(u'.');
    v.major = FinderNaming::intValue(parts.value(0));
    if (parts.size() > 1) {
        readComponent(parts[1], v.minor, v);
    }
    if (parts.size() > 2) {
        readComponent(parts[2], v.patch, v);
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
