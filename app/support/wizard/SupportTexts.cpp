/*
 * Builds the wizard's display strings from values: plain progress and timing strings, the HTML
 * bodies sent with a ticket, and rich-text confirmations for a label. Confirmations are assembled
 * from pieces. Fixed sentences go through html(), which escapes them and turns newlines into <br>.
 * Values are escaped before they fill the %n slots, and only link() and fileLink() emit anchors.
 * Every function is free-standing with no shared state, and the closing plain-text messages skip
 * escaping and keep their \n breaks.
 */
#include "wizard/SupportTexts.h"

#include <QFileInfo>

#include <cmath>

namespace wizard::texts {

namespace {

// Escaped for text and for attributes in either quote: toHtmlEscaped leaves the apostrophe.
QString escaped(const QString& text) {
    // toHtmlEscaped covers <, >, & and the double quote. Replacing the apostrophe as well lets
    // this one helper fill the single-quoted href attributes in ticketDescription and privateNote.
    // The replace runs after escaping, so the & of &#39; is not escaped a second time.
    return text.toHtmlEscaped().replace(u'\'', QStringLiteral("&#39;"));
}

QString fileLink(const QString& path) {
    return link(QUrl::fromLocalFile(path), path);
}

// Fixed-point with rounding, for example number(12.6, 0) gives "13" and number(0.5, 3) gives
// "0.500".
QString number(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

} // namespace

std::optional<QString> progressText(double written, double total) {
    if (total < written) {
        return std::nullopt;
    }
    // Below a 1 MB total, whole megabytes would read "0 MB of 1 MB", so three decimals are used:
    // 0.25 of 0.75 gives "0.250 MB of 0.750 MB", while 12.4 of 25 gives "12 MB of 25 MB".
    const int decimals = total < 1 ? 3 : 0;
    return QStringLiteral("%1 MB of %2 MB").arg(number(written, decimals), number(total, decimals));
}

QString remainingText(double seconds) {
    // Truncates instead of rounding: 7,199 s over 3,600 gives 1, so the text is "-  About 1 h
    // remaining".
    const auto whole = [&](double unit) { return QString::number(static_cast<int>(seconds / unit)); };
    // The first threshold reached picks the unit, largest first. For example, 90,000 s gives 1
    // day(s), 5,400 s gives 1 h, 150 s gives 2 min and 59.9 s gives 59 s.
    if (seconds >= 86400) {
        return QStringLiteral("-  About ") + whole(86400) + QStringLiteral(" day(s) remaining");
    }
    if (seconds >= 3600) {
        return QStringLiteral("-  About ") + whole(3600) + QStringLiteral(" h remaining");
    }
    if (seconds >= 60) {
        return QStringLiteral("-  ") + whole(60) + QStringLiteral(" min remaining");
    }
    return QStringLiteral("-  ") + whole(1) + QStringLiteral(" s remaining");
}

QString speedText(double kiloBytesPerSecond) {
    // The test is strictly above, so exactly 1,000 kB/s still shows "(1000 KB/s)", while 1,500
    // shows "(1.50 MB/s)".
    if (kiloBytesPerSecond > 1000) {
        return QStringLiteral("(") + number(kiloBytesPerSecond / 1000, 2) + QStringLiteral(" MB/s)");
    }
    return QStringLiteral("(") + number(kiloBytesPerSecond, 0) + QStringLiteral(" KB/s)");
}

QString durationText(double seconds) {
    // The fraction is dropped and each field is zero-padded to at least two digits, with hours
    // never wrapped. For example, 3,725.9 s gives "01:02:05" and 360,000 s gives "100:00:00".
    const int total = static_cast<int>(seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(total / 3600, 2, 10, QChar(u'0'))
        .arg(total / 60 % 60, 2, 10, QChar(u'0'))
        .arg(total % 60, 2, 10, QChar(u'0'));
}

QString uploadLogLine(const QString& bucket, double archiveBytes, double seconds, double minimumSpeed,
                      double maximumSpeed) {
    // Kilobytes per second from bytes, or 0 when no time was measured. For example, 5,000,000
    // bytes in 10 s log as 500.00 KB/s, with size "5" MB and duration "00:00:10".
    const double average = seconds > 0 ? archiveBytes / 1000 / seconds : 0;
    return QStringLiteral(
               "Contact Quorvel Support: Logs file uploaded to: '%1'. File Size: %2 MB. Upload "
               "Duration: %3. Average Upload Speed: %4 KB/s. Minimum Upload Speed: %5 KB/s. Maximum "
               "Upload Speed: %6 KB/s.")
        .arg(bucket, number(archiveBytes / 1000000, 0), durationText(seconds), number(average, 2),
             number(minimumSpeed, 2), number(maximumSpeed, 2));
}

TicketDescription ticketDescription(const QString& text, const std::optional<QUrl>& archiveLink,
                                    const std::optional<QString>& errorMessage) {
    // The archive link wins: with both a link and an error given, the error is dropped and
    // uploadFailed stays false.
    if (archiveLink) {
        // The fully encoded form goes into the href, while the shown text is only the URL's file
        // name, escaped on its own.
        const QString address = archiveLink->toString(QUrl::FullyEncoded);
        return {text + QStringLiteral("<br><br>---------<br>Attachments:<br> <a href='%1'>%2</a>")
                           .arg(escaped(address), escaped(archiveLink->fileName())),
                false};
    }
    // Only this branch sets uploadFailed. The error text is escaped, but the separator and heading
    // around it are fixed HTML.
    if (errorMessage) {
        return {text +
                    QStringLiteral("<br><br>---------<br>Attachments:<br>The upload of the file(s) threw an "
                                   "error : ") +
                    escaped(*errorMessage),
                true};
    }
    return {text, false};
}

QString privateNote(const std::vector<std::pair<QUrl, QString>>& uploaded) {
    // Anchors follow each other with no separator, and an empty list leaves only this heading.
    QString note = QStringLiteral("The user has uploaded following files:");
    for (const auto& [url, name] : uploaded) {
        note += QStringLiteral("<a href='%1'>%2</a>")
                    .arg(escaped(url.toString(QUrl::FullyEncoded)), escaped(name));
    }
    return note;
}

QString html(const QString& plain) {
    // Escaping runs first, so the <br> tags added afterwards survive, while any tag in the input
    // shows as text.
    return escaped(plain).replace(u'\n', QStringLiteral("<br>"));
}

QString link(const QUrl& url, const QString& shown) {
    // Without shown text, the visible text is the readable toString() form, while the href gets
    // the fully encoded form.
    const QString text = shown.isEmpty() ? url.toString() : shown;
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(escaped(url.toString(QUrl::FullyEncoded)), escaped(text));
}

Confirmation newTicketCreated(const QString& ticketID, const QUrl& ticketPage, const QString& email) {
    // Each template becomes HTML before arg() fills it, and each value is passed through html()
    // itself. A line break inside a value therefore also comes out as <br>.
    return {
        QStringLiteral("Thank you!"),
        html(QStringLiteral(
                 "A new support ticket (#%1) has now been created.\nYou can review the status of your "
                 "ticket and add additional comments\n by following this link:\n"))
                .arg(html(ticketID)) +
            link(ticketPage) +
            html(QStringLiteral("\n\nA confirmation email has been sent to this address: %1.\n\nWe will get "
                                "back to you shortly!"))
                .arg(html(email))};
}

Confirmation newAccountAndTicketCreated(const QString& ticketID, const QUrl& ticketPage, const QString& email,
                                        const QUrl& passwordPage) {
    return {QStringLiteral("Thank you!"),
            html(QStringLiteral(
                     "We have now created a new Account and a new Ticket in our support desk\nusing the "
                     "email address that you provided %1.\n\nClick on the link below to set a password "
                     "for your new account.\n"))
                    .arg(html(email)) +
                link(passwordPage) +
                html(QStringLiteral(
                         "\n\nOnce set, you will be able to review the status of your request and\nadd "
                         "additional comments to your ticket %1\n\nHere is the url to your ticket if "
                         "needed (login required):\n"))
                    .arg(html(ticketID)) +
                link(ticketPage) +
                html(QStringLiteral(
                    "\n\nWe have also sent you an email with the confirmation ticket.\nYou can "
                    "simply reply to that email to update your ticket.\n\nWe will get back to you "
                    "shortly!"))};
}

Confirmation almostDoneNewTicket(const QString& archivePath, const QUrl& fileSharingPage,
                                 const QUrl& ticketPage) {
    // The sharing page stays escaped text rather than a link; only the archive (as a file link)
    // and the ticket page become anchors.
    return {QStringLiteral("You're almost done!"),
            html(QStringLiteral(
                "Your support ticket has been updated but some files could not be uploaded.\nWe have "
                "collected and compressed all of them in one file that you can find here:\n")) +
                fileLink(archivePath) +
                html(QStringLiteral(
                    "\n\nTo complete the process, upload this file to our file sharing service (")) +
                html(fileSharingPage.toString()) +
                html(QStringLiteral(") and send us the link through the support desk:\n")) +
                link(ticketPage)};
}

Confirmation ticketUpdated(const QString& ticketID, const QString& subject, const QUrl& ticketPage,
                           const QString& email) {
    return {
        QStringLiteral("Thank you!"),
        html(QStringLiteral(
                 "Your ticket (#%1 - %2) has been updated.\n\nTo review the status of the ticket and "
                 "add additional comments, follow the link below:\n"))
                .arg(html(ticketID), html(subject)) +
            link(ticketPage) +
            html(QStringLiteral("\n\nAn email has been sent to this address: %1.\n\nWe will get back to you "
                                "shortly!"))
                .arg(html(email))};
}

Confirmation almostDoneUpdate(const std::optional<QString>& archivePath, const QUrl& fileSharingPage,
                              const QUrl& ticketPage) {
    QString text =
        html(QStringLiteral("Your support ticket has been updated but some files could not be uploaded.\n"));
    // The archive sentence and its file link appear only when a path is given. The upload request
    // and the ticket link follow in both cases.
    if (archivePath) {
        text +=
            html(QStringLiteral("We have collected and compressed all of them in one file that you can find "
                                "here:\n")) +
            fileLink(*archivePath) + html(QStringLiteral("\n"));
    }
    text +=
        html(QStringLiteral("\nTo complete the process, upload this file to our file sharing service (")) +
        html(fileSharingPage.toString()) +
        html(QStringLiteral(") and send us the link through the support desk:\n")) + link(ticketPage);
    return {QStringLiteral("You're almost done!"), text};
}

Confirmation logsCollected(const QString& archivePath, const QUrl& fileSharingPage, const QUrl& deskPage) {
    return {QStringLiteral("You're almost done!"),
            html(QStringLiteral("All necessary support files have been gathered and compressed into a single "
                                "archive:\n")) +
                fileLink(archivePath) +
                html(QStringLiteral("\n\nPlease upload this file using our file sharing service:\n ")) +
                html(fileSharingPage.toString()) +
                html(QStringLiteral(
                    ".\n\nAfter uploading, kindly create or update a support ticket on our support "
                    "desk, and copy and paste the link to the file in the ticket. You can reach our "
                    "support desk at: ")) +
                link(deskPage)};
}

Confirmation zipFailed(const QString& folderPath) {
    return {QStringLiteral("Error!"),
            html(QStringLiteral(
                "The support files could not be compressed into an archive.\nThey are kept in this "
                "folder:\n")) +
                fileLink(folderPath)};
}

Confirmation ticketFailed(const QString& message, const QUrl& deskPage) {
    // The whole message is escaped first, so the address is searched in its escaped form. The same
    // html() is applied to the address so both sides match; for example, an & appears as &amp; in
    // both.
    QString text = html(message);
    const QString address = html(deskPage.toString());
    // Only the last occurrence becomes a link; earlier ones stay plain text.
    const qsizetype at = text.lastIndexOf(address);
    // The emptiness check is needed because lastIndexOf of an empty string still finds a position,
    // which would splice a link into the message.
    if (!address.isEmpty() && at >= 0) {
        text.replace(at, address.size(), link(deskPage));
    }
    return {QStringLiteral("Error!"), text};
}

QString noTicketsFound(const QString& email, const QString& deskHost) {
    // Plain text, unlike the confirmations: the e-mail and host go in unescaped and line breaks
    // stay \n.
    return QStringLiteral(
               "No Tickets found for this email address:\n%1.\n\nNote that this will work only if you "
               "have \na valid account on our support desk (")
               .arg(email) +
           deskHost +
           QStringLiteral(") \nand that your email address has been verified \n(you should have received a "
                          "verification email).");
}

QString noAccountCreateOne(const QString& email) {
    return QStringLiteral(
               "Email does not exist in our support desk.\nClick on continue to create a new account "
               "with\nemail address %1")
        .arg(email);
}

QString connectionFailedMessage(const QUrl& deskPage) {
    return QStringLiteral(
               "This version of \"Contact Support\" can not connect to the Quorvel Support Desk. Thus, you "
               "can only use \"Collect Logs\" and create a ticket from a web browser:\n") +
           deskPage.toString() +
           QStringLiteral(
               "\n\nMake sure to update your Quorvel application to the latest version if you want to be "
               "able to Submit or Update a ticket online.");
}

} // namespace wizard::texts
