/*
 * Stateless text helpers for the support-desk client: a bounded key scan, a cleanup of free text
 * for a comment body, and tag builders; each result depends only on the arguments.
 */
#include "ZendeskText.h"

#include <QStringList>

// Only the first occurrence of the key counts: key "id=", text "a id=42;b" and end character ';'
// give "42".
ZendeskText::ScanResult ZendeskText::valueForKey(const QString& key, const QString& text, QChar endChar) {
    ScanResult result;
    const qsizetype at = text.indexOf(key);
    if (key.isEmpty() || at < 0) {
        return result;
    }
    for (qsizetype position = at + key.size(); position < text.size(); ++position) {
        // The bound is a position in the whole text, so a key ending at 99995 leaves room for six
        // characters at most.
        if (position >= scanBound) {
            result.reachedBound = true;
            break;
        }
        if (text[position] == endChar) {
            break;
        }
        result.value += text[position];
    }
    return result;
}

QString ZendeskText::encodeStringForPost(const std::optional<QString>& text) {
    if (!text) {
        return QString("");
    }
    QString out = *text;
    out.replace(u'"', u'\'').replace(u'\t', u' ').replace(QStringLiteral("\n"), QStringLiteral("<br>"));
    // Runs after line feeds became "<br>"; a backslash in last place is kept, since the test needs
    // a following character.
    for (qsizetype i = 0; i + 1 < out.size(); ++i) {
        const QChar next = out[i + 1];
        if (out[i] == u'\\' && next != u'n' && next != u't') {
            out[i] = u'|';
        }
    }
    return out;
}

QString ZendeskText::osTag(const QString& version) {
    const QStringList parts = version.split(u'.');
    if (parts.size() < 2) {
        return QStringLiteral("unknown_os");
    }
    return QStringLiteral("osx_%1.%2").arg(parts[0], parts[1]);
}

QString ZendeskText::trimmedApplicationName(const QString& name) {
    qsizetype first = 0;
    qsizetype last = name.size();
    while (first < last && name[first].isDigit()) {
        ++first;
    }
    // Digits go before blanks, so "App 2 " keeps its digit and gives "App 2".
    while (last > first && name[last - 1].isDigit()) {
        --last;
    }
    return name.mid(first, last - first).trimmed();
}

QString ZendeskText::deviceModelTag(const QString& modelName) {
    return modelName.toLower().replace(u' ', u'_');
}
