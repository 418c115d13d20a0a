/*
 * Records each callback from the desk controller as one text line so tests can wait for it and
 * check the order. Every callback builds a line that starts with its own name and passes it to
 * record, which stores it in lines_ and then hands it to onLine_ when one is set. When a
 * controller is attached, some lines also carry its state: user state and ids, the listing count,
 * or a field's option count. waitFor keeps the Qt event loop running until a line with a given
 * prefix shows up, so the controller's replies can arrive in the meantime.
 */
#include "RecordingDeskDelegate.h"

#include "ZendeskController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

RecordingDeskDelegate::RecordingDeskDelegate(QVariantMap applicationInfo)
    : applicationInfo_(std::move(applicationInfo)) {}

// Lines are checked before the deadline, so a line already recorded returns true at once, even
// with a zero limit; false means nothing matched in time.
bool RecordingDeskDelegate::waitFor(const QString& prefix, std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    while (linesStartingWith(prefix).isEmpty()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Waits up to 20 ms for events, which lets replies be delivered and recorded between
        // checks.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Prefix match, so "userInfoRetrieved" also picks up "userInfoRetrievedFailed" lines.
QStringList RecordingDeskDelegate::linesStartingWith(const QString& prefix) const {
    QStringList out;
    for (const auto& line : lines_) {
        if (line.startsWith(prefix)) {
            out.append(line);
        }
    }
    return out;
}

void RecordingDeskDelegate::record(const QString& line) {
    lines_.append(line);
    // The line is stored before onLine_ runs, so the handler sees it in lines_.
    if (onLine_) {
        onLine_(line);
    }
}

QString RecordingDeskDelegate::userLine(const QString& name) const {
    // Without a controller the line is the bare name, e.g. "newUserCreated".
    if (!controller_) {
        return name;
    }
    return QStringLiteral("%1 state=%2 userID=%3 organizationID=%4")
        .arg(name)
        .arg(controller_->zendeskUserState())
        .arg(controller_->userID(), controller_->organizationID());
}

void RecordingDeskDelegate::userHasBeenVerified() {
    record(QStringLiteral("userHasBeenVerified"));
}

void RecordingDeskDelegate::newUserCreated() {
    record(userLine(QStringLiteral("newUserCreated")));
}

void RecordingDeskDelegate::userInfoRetrieved() {
    record(userLine(QStringLiteral("userInfoRetrieved")));
}

void RecordingDeskDelegate::zendeskTicketSentSuccessFullyWithTicketUniqueID(const QVariant& id) {
    record(QStringLiteral("zendeskTicketSentSuccessFullyWithTicketUniqueID ") + id.toString());
}

void RecordingDeskDelegate::zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(const QString& id) {
    record(QStringLiteral("zendeskTicketUpdatedSuccessFullyWithTicketUniqueID ") + id);
}

void RecordingDeskDelegate::ticketListingRetrieved() {
    // With no controller this logs count=0, the same as an empty listing.
    const qsizetype count = controller_ ? controller_->relatedTickets().size() : 0;
    record(QStringLiteral("ticketListingRetrieved count=%1").arg(count));
}

void RecordingDeskDelegate::filesUploadedWithToken(const std::optional<QString>& token) {
    record(QStringLiteral("filesUploadedWithToken ") + token.value_or(QStringLiteral("(none)")));
}

void RecordingDeskDelegate::zendeskConnectionDidFail() {
    record(QStringLiteral("zendeskConnectionDidFail"));
}

void RecordingDeskDelegate::ticketFieldsInfoRetrievedWithFieldUniqueID(const QString& key) {
    // Counts the entries under key; with no controller this is 0.
    const qsizetype count = controller_ ? controller_->ticketFieldsInfoDict().value(key).size() : 0;
    record(QStringLiteral("ticketFieldsInfoRetrievedWithFieldUniqueID %1 options=%2").arg(key).arg(count));
}

void RecordingDeskDelegate::userInfoRetrievedFailed() {
    record(QStringLiteral("userInfoRetrievedFailed"));
}

void RecordingDeskDelegate::creationTicketFailedErrorDescription(const QString& text) {
    record(QStringLiteral("creationTicketFailedErrorDescription ") + text);
}

void RecordingDeskDelegate::updateTicketFailedErrorDescription(const QString& text) {
    record(QStringLiteral("updateTicketFailedErrorDescription ") + text);
}

void RecordingDeskDelegate::setUserID(const QString& id) {
    record(QStringLiteral("setUserID ") + id);
}

void RecordingDeskDelegate::showUpdateTicketPanel(bool allowed) {
    record(QStringLiteral("showUpdateTicketPanel ") +
           (allowed ? QStringLiteral("YES") : QStringLiteral("NO")));
}
