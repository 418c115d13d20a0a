/*
 * Pure helpers for the support wizard: they build a support folder's name, compare sizes and OS
 * versions with the limits in the header, check a typed e-mail address and build desk page URLs.
 * None keeps state.
 */
#include "wizard/SupportRules.h"

#include <QLocale>
#include <QStringList>

namespace wizard::rules {

namespace {

// Spaces, punctuation and path separators in the computer name drop out, so it cannot add folders
// or odd characters to the name.
QString lettersAndDigits(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c.isLetter() || c.isDigit()) {
            out += c;
        }
    }
    return out;
}

} // namespace

QString folderName(const std::optional<QString>& userID, const QDateTime& incident,
                   const QString& computerName, const QString& fourChar, const QDateTime& now) {
    // The C locale keeps the stamps in ASCII digits whatever the user's locale.
    const QLocale c = QLocale::c();
    const QString user = userID ? *userID + u'_' : QString();
    QString name = QStringLiteral("%1%2_%3_%4_%5")
                       .arg(user, c.toString(incident.toLocalTime(), QStringLiteral("yyMMdd-HHmm")),
                            lettersAndDigits(computerName), fourChar,
                            c.toString(now.toLocalTime(), QStringLiteral("yyMMdd-HHmmss")));
    // These are stripped after formatting because the user ID and the four-character code are not
    // filtered by lettersAndDigits.
    name.remove(u' ');
    name.remove(u'\'');
    name.remove(u'|');
    return name;
}

bool usesDeskUpload(qint64 archiveSize) {
    return archiveSize < deskUploadLimit;
}

bool isFolderTooLarge(qint64 folderSize) {
    return folderSize > smallFolderLimit;
}

int osVersion(const QString& versionString) {
    // "10.15.7" gives 10 * 100 + 15 = 1015. A part that is not a number counts as 0.
    const QStringList parts = versionString.split(u'.');
    if (parts.size() < 2) {
        return 0;
    }
    return parts[0].toInt() * 100 + parts[1].toInt();
}

bool isSupportFolderTooLarge(int version, bool measuredTooLarge) {
    return version >= alwaysTooLargeFromVersion || measuredTooLarge;
}

EmailCheck checkEmailAddress(const QString& typed) {
    EmailCheck check;
    for (const QChar c : typed) {
        if (c != u'\t' && c != u'\n' && c != u'\r' && c != u' ') {
            check.cleaned += c;
        }
    }
    if (check.cleaned.isEmpty()) {
        return check;
    }
    const QStringList atParts = check.cleaned.split(u'@');
    check.singleAt = atParts.size() == 2;
    const QStringList domain = atParts.value(1).split(u'.');
    check.invalid = !check.singleAt || domain.size() < 2 || domain[0].isEmpty() || domain[1].isEmpty();
    return check;
}

QUrl deskPage(const QUrl& base, const QString& path) {
    QUrl page = base;
    QString basePath = base.path();
    while (basePath.endsWith(u'/')) {
        basePath.chop(1);
    }
    page.setPath(basePath + path, QUrl::DecodedMode);
    page.setQuery(QString());
    page.setFragment(QString());
    return page;
}

QUrl ticketPage(const QUrl& base, const QString& ticketID) {
    QUrl page = deskPage(base, {});
    // Percent-encoding keeps a '/' or '?' in the ticket ID inside one path segment. StrictMode
    // then takes the path as already encoded.
    page.setPath(page.path(QUrl::FullyEncoded) + QStringLiteral("/tickets/") +
                     QString::fromLatin1(QUrl::toPercentEncoding(ticketID)),
                 QUrl::StrictMode);
    return page;
}

} // namespace wizard::rules
