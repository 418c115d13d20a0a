/*
 * Builds the support folder's name from four parts joined by underscores: the date, the filtered
 * computer name, the filtered application name and a random suffix. uniformBelow turns the 64-bit
 * draws of a RandomSource into unbiased indices, and randomSuffix uses it both for the suffix's
 * length and for each of its characters.
 */
#include "SupportFolderName.h"

#include <QLocale>
#include <QRandomGenerator>

namespace {

const QString kSuffixCharacters =
    QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");

// Only ASCII letters, digits, "." and "-" pass, so accented letters, blanks and "'" are all
// dropped.
bool isSafe(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' ||
           u == u'-';
}

} // namespace

QString SupportFolderName::make(const QDateTime& localNow, const QString& computerName,
                                const QString& applicationName, const RandomSource& random) {
    const QStringList parts{datePart(localNow), safeComponent(computerName), safeComponent(applicationName),
                            randomSuffix(random)};
    return parts.join(u'_').remove(u' ');
}

QString SupportFolderName::datePart(const QDateTime& localNow) {
    return QLocale::c().toString(localNow, QStringLiteral("yyMMdd-HHmm"));
}

// Characters are kept until 63 have passed, and the rest are ignored. For example, "Anna's MacBook
// Pro" becomes "AnnasMacBookPro".
QString SupportFolderName::safeComponent(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (isSafe(c) && out.size() < maximumComponentLength) {
            out += c;
        }
    }
    return out;
}

QString SupportFolderName::randomSuffix(const RandomSource& random) {
    // uniformBelow(6) gives 0 to 5, so the suffix has 10 to 15 characters, each one drawn from the
    // 62 letters and digits.
    const auto length = 10 + uniformBelow(6, random);
    QString out;
    for (quint64 i = 0; i < length; ++i) {
        out += kSuffixCharacters[static_cast<qsizetype>(uniformBelow(kSuffixCharacters.size(), random))];
    }
    return out;
}

// The high 64 bits of draw × bound always lie in [0, bound). A draw is redrawn only when its low
// 64 bits fall below 2^64 mod bound, which unsigned arithmetic gives as (0 - bound) % bound. For
// bound 6, that remainder is 4. Testing low < bound first avoids the division in most cases,
// because the threshold is always below bound.
quint64 SupportFolderName::uniformBelow(quint64 bound, const RandomSource& random) {
    using Wide = unsigned __int128;
    Wide product = static_cast<Wide>(random()) * bound;
    auto low = static_cast<quint64>(product);
    if (low < bound) {
        // Draws whose low part falls below 2^64 mod bound would favour some results.
        const quint64 threshold = (0 - bound) % bound;
        while (low < threshold) {
            product = static_cast<Wide>(random()) * bound;
            low = static_cast<quint64>(product);
        }
    }
    return static_cast<quint64>(product >> 64);
}

SupportFolderName::RandomSource SupportFolderName::systemRandom() {
    return [] { return QRandomGenerator::system()->generate64(); };
}
