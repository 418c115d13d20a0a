#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

// The wizard window's texts built from values: upload progress, ticket bodies and the
// confirmations. Confirmations are rich text for a QLabel: every value is escaped and only the
// addresses given as links become links.
namespace wizard::texts {

// "12 MB of 25 MB" (three decimals while the total is below 1 MB); none when more was written
// than expected.
std::optional<QString> progressText(double writtenMegaBytes, double totalMegaBytes);
// "-  About 1 day(s) remaining", "-  About 2 h remaining", "-  2 min remaining", "-  30 s remaining".
QString remainingText(double seconds);
// "(1.50 MB/s)" above 1,000 kB/s, else "(850 KB/s)".
QString speedText(double kiloBytesPerSecond);
// "hh:mm:ss" of whole seconds.
QString durationText(double seconds);
// The technical log's line about a finished archive upload.
QString uploadLogLine(const QString& bucket, double archiveBytes, double seconds, double minimumSpeed,
                      double maximumSpeed);

struct TicketDescription {
    QString html;
    bool uploadFailed = false;
};
// The ticket's text with the archive's link, else with the upload's error, else unchanged.
TicketDescription ticketDescription(const QString& text, const std::optional<QUrl>& archiveLink,
                                    const std::optional<QString>& errorMessage);
// The agents' note listing each uploaded file (download address, file name).
QString privateNote(const std::vector<std::pair<QUrl, QString>>& uploaded);

// Plain text as rich text: escaped, line breaks kept.
QString html(const QString& plain);
// A link showing its own address (or shown text).
QString link(const QUrl& url, const QString& shown = {});

struct Confirmation {
    QString title;
    QString html;
};
Confirmation newTicketCreated(const QString& ticketID, const QUrl& ticketPage, const QString& email);
Confirmation newAccountAndTicketCreated(const QString& ticketID, const QUrl& ticketPage, const QString& email,
                                        const QUrl& passwordPage);
// After a file upload failed: what the customer does with the archive by hand.
Confirmation almostDoneNewTicket(const QString& archivePath, const QUrl& fileSharingPage,
                                 const QUrl& ticketPage);
Confirmation ticketUpdated(const QString& ticketID, const QString& subject, const QUrl& ticketPage,
                           const QString& email);
Confirmation almostDoneUpdate(const std::optional<QString>& archivePath, const QUrl& fileSharingPage,
                              const QUrl& ticketPage);
Confirmation logsCollected(const QString& archivePath, const QUrl& fileSharingPage, const QUrl& deskPage);
// The support folder could not be compressed: it stays where it is.
Confirmation zipFailed(const QString& folderPath);
// A refused ticket: the desk's message, its closing desk address made a link.
Confirmation ticketFailed(const QString& message, const QUrl& deskPage);

QString noTicketsFound(const QString& email, const QString& deskHost);
QString noAccountCreateOne(const QString& email);
QString connectionFailedMessage(const QUrl& deskPage);

} // namespace wizard::texts
