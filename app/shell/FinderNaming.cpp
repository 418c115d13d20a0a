/*
 * Text helpers for names and user input: making a display name unique with a numbered suffix,
 * replacing characters not allowed in paths, and checking or parsing text as an e-mail address,
 * letters only, or a number. Both unique-name overloads run one loop; the list form tests
 * membership through the predicate form. The template-taking replacer expands its template once
 * for each replaced character.
 */
#include "FinderNaming.h"

#include <QRegularExpression>
#include <QStringView>

#include <climits>

namespace {

const QString invalidPathCharacters = QStringLiteral("~.<>:\u201D|?*[]\\\"");

// Expands a replacement template the way the platform's regular expressions do for a
// pattern without groups: "$0" is the match, "$<n>" names a group that does not exist and
// gives nothing, "\x" is x.
QString expandTemplate(const QString& tmpl, const QString& match) {
    QString out;
    for (qsizetype i = 0; i < tmpl.size(); ++i) {
        const QChar c = tmpl[i];
        if (c == u'\\') {
            if (i + 1 < tmpl.size()) {
                out += tmpl[++i];
            }
            continue;
        }
        if (c == u'$' && i + 1 < tmpl.size() && tmpl[i + 1].isDigit()) {
            qsizetype j = i + 1;
            while (j < tmpl.size() && tmpl[j].isDigit() && tmpl[j].unicode() < 128) {
                ++j;
            }
            // Digits after "$" name a group. 0 (also "00") is the whole match; with no groups, any
            // other number gives nothing, and the digits are consumed either way. For example,
            // "[$0]" on "?" gives "[?]", while "$1" gives "".
            if (QStringView(tmpl).mid(i + 1, j - i - 1).toInt() == 0) {
                out += match;
            }
            i = j - 1;
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace

QString FinderNaming::generateUniqueDisplayNameForDisplayName(const QString& name,
                                                              const QStringList& existing, bool forCopy,
                                                              const QString& separator) {
    return generateUniqueDisplayNameForDisplayName(
        name, [&existing](const QString& candidate) { return existing.contains(candidate); }, forCopy,
        separator);
}

QString
FinderNaming::generateUniqueDisplayNameForDisplayName(const QString& name,
                                                      const std::function<bool(const QString&)>& isTaken,
                                                      bool forCopy, const QString& separator) {
    if (!isTaken(name)) {
        return name;
    }
    QString base = name;
    if (forCopy && !separator.isEmpty()) {
        auto parts = name.split(separator);
        // Strips an earlier copy suffix so that copies don't stack. With separator " ", "Doc copy
        // 2" splits into three parts, loses "2" and then "copy", and leaves base "Doc". Without a
        // trailing number the base stays whole.
        if (parts.size() >= 3) {
            bool numberRemoved = false;
            if (numberFromString(parts.last())) {
                parts.removeLast();
                numberRemoved = true;
            }
            if (parts.last() == QStringLiteral("copy")) {
                parts.removeLast();
            }
            if (numberRemoved) {
                base = parts.join(separator);
            }
        }
    }
    // Counts up from 1 until isTaken rejects a candidate: "Doc copy 1", "Doc copy 2" and so on for
    // copies, "Doc 1" and so on otherwise.
    for (qlonglong i = 1;; ++i) {
        const QString candidate = forCopy ? base + separator + QStringLiteral("copy ") + QString::number(i)
                                          : base + separator + QString::number(i);
        if (!isTaken(candidate)) {
            return candidate;
        }
    }
}

QString FinderNaming::stringByReplacingInvalidPathCharactersWithString2(const QString& string,
                                                                        const QString& replacement) {
    QString out;
    out.reserve(string.size());
    for (const QChar c : string) {
        // Each listed character becomes the template expanded with that character as the match;
        // every other character passes through unchanged.
        if (invalidPathCharacters.contains(c)) {
            out += expandTemplate(replacement, QString(c));
        } else {
            out += c;
        }
    }
    return out;
}

QString FinderNaming::stringByReplacingInvalidPathCharactersWithString(const QString& string,
                                                                       const QString&) {
    QString out = string;
    for (const QChar c : invalidPathCharacters) {
        out.replace(c, u'_');
    }
    return out;
}

bool FinderNaming::isValidEmail(const QString& string) {
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("^.+@([A-Za-z0-9-]+\\.)+[A-Za-z]{2}[A-Za-z]*$")));
    return re.match(string).hasMatch();
}

bool FinderNaming::isAlphabeticalOnly(const QString& string) {
    for (const char32_t cp : string.toUcs4()) {
        // Letters and combining marks of any script, hyphens and spaces are allowed; an empty
        // string gives true.
        if (cp == U'-' || cp == U' ' || QChar::isLetter(cp) || QChar::isMark(cp)) {
            continue;
        }
        return false;
    }
    return true;
}

std::optional<qlonglong> FinderNaming::numberFromString(const QString& string) {
    qsizetype i = 0;
    if (i < string.size() && (string[i] == u'-' || string[i] == u'+')) {
        ++i;
    }
    // At most 18 digits after the sign always fit in a qlonglong, so toLongLong cannot overflow; a
    // lone sign or an empty string gives nothing.
    if (i == string.size() || string.size() - i > 18) {
        return std::nullopt;
    }
    for (qsizetype j = i; j < string.size(); ++j) {
        if (string[j] < u'0' || string[j] > u'9') {
            return std::nullopt;
        }
    }
    return string.toLongLong();
}

int FinderNaming::intValue(const QString& string) {
    qsizetype i = 0;
    while (i < string.size() && (string[i] == u' ' || string[i] == u'\t' || string[i] == u'\n' ||
                                 string[i] == u'\r' || string[i] == u'\f' || string[i] == u'\v')) {
        ++i;
    }
    bool negative = false;
    if (i < string.size() && (string[i] == u'-' || string[i] == u'+')) {
        negative = string[i] == u'-';
        ++i;
    }
    long long value = 0;
    // Reads only the leading digits after blanks and a sign: "  -42abc" gives -42.
    for (; i < string.size() && string[i] >= u'0' && string[i] <= u'9'; ++i) {
        value = value * 10 + (string[i].unicode() - u'0');
        // Capping at INT_MAX + 1 keeps long digit runs from overflowing and lets "-2147483648"
        // come out as INT_MIN; anything larger clamps to INT_MAX or INT_MIN.
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}
