#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

// The wizard window's fixed rules: the support folder's name, which road an archive takes, when
// a support folder counts as too large, the e-mail check and the desk's page addresses.
namespace wizard::rules {

// An archive below this many bytes goes to the desk's upload endpoint, else to object storage.
constexpr qint64 deskUploadLimit = 7000000;
// A support folder above this many bytes is too large for the desk.
constexpr qint64 smallFolderLimit = 70000000;
// Attached files above this total (100 GiB) are refused.
constexpr qint64 attachedFilesLimit = 107374182400;
// Systems from this version on always tag a new request "logstoolarge".
constexpr int alwaysTooLargeFromVersion = 1012;
// At most this many attached files.
constexpr int maximumAttachedFiles = 10;

// "<user ID>_<incident yyMMdd-HHmm>_<computer>_<four-char code>_<now yyMMdd-HHmmss>" in local time,
// the user part left out when no ID is known, the computer name reduced to letters and digits;
// then every blank, apostrophe and vertical bar removed.
QString folderName(const std::optional<QString>& userID, const QDateTime& incident,
                   const QString& computerName, const QString& fourChar, const QDateTime& now);

bool usesDeskUpload(qint64 archiveSize);
bool isFolderTooLarge(qint64 folderSize);
// major × 100 + minor of a "major.minor" text; 0 with fewer than two parts.
int osVersion(const QString& versionString);
// What the desk is told: always too large from 10.12 on, else what was measured.
bool isSupportFolderTooLarge(int osVersion, bool measuredTooLarge);

struct EmailCheck {
    QString cleaned;       // the address without tabs, line breaks and blanks
    bool invalid = false;  // true when the address is not acceptable (an empty one is)
    bool singleAt = false; // exactly one "@": the label turns red on failure
};
EmailCheck checkEmailAddress(const QString& typed);

// A page of the desk: its base address with the path.
QUrl deskPage(const QUrl& base, const QString& path);
// The desk's page of one ticket, the ID percent-encoded.
QUrl ticketPage(const QUrl& base, const QString& ticketID);

} // namespace wizard::rules
