#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// What the support-desk client reports to its owner. Every operation but `applicationInfo` is
// optional: the empty defaults stand for a delegate that does not respond to it. Called on the
// main thread.
class ZendeskControllerDelegate_Protocol {
public:
    virtual ~ZendeskControllerDelegate_Protocol() = default;

    virtual void userHasBeenVerified() {}
    virtual void newUserCreated() {}
    virtual void userInfoRetrieved() {}
    // The new request's id as the desk gave it (a number, or text from the text scan).
    virtual void zendeskTicketSentSuccessFullyWithTicketUniqueID(const QVariant&) {}
    virtual void zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(const QString&) {}
    virtual void ticketListingRetrieved() {}
    // The upload token; none when a successful answer carried no token.
    virtual void filesUploadedWithToken(const std::optional<QString>&) {}
    virtual void zendeskConnectionDidFail() {}
    virtual void ticketFieldsInfoRetrievedWithFieldUniqueID(const QString&) {}
    virtual void creationTicketCanceled() {}
    virtual void userInfoRetrievedFailed() {}
    virtual void creationTicketFailedErrorDescription(const QString&) {}
    virtual void updateTicketFailedErrorDescription(const QString&) {}
    // "bundleName", "bundleVersion" and "macOSVersionString" are read from it.
    virtual QVariantMap applicationInfo() = 0;
    virtual void setUserID(const QString&) {}
    virtual void showUpdateTicketPanel(bool) {}
    // The error message that stopped an upload, or none.
    virtual void sendTicketToZendesk(const std::optional<QString>&) {}
};
