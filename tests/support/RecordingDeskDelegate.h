#pragma once

#include "ZendeskControllerDelegate_Protocol.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>

class ZendeskController;

// A support-desk delegate that writes each call as one line ("userInfoRetrieved state=1 …",
// "ticketListingRetrieved count=3", "filesUploadedWithToken <token>"), for tests and qrv-desk.
class RecordingDeskDelegate : public ZendeskControllerDelegate_Protocol {
public:
    explicit RecordingDeskDelegate(QVariantMap applicationInfo = {});

    // The controller whose state the user and listing lines show.
    void setController(const ZendeskController* controller) { controller_ = controller; }
    void setApplicationInfo(QVariantMap info) { applicationInfo_ = std::move(info); }
    // Called with every line as it is recorded.
    void setLineHandler(std::function<void(const QString&)> handler) { onLine_ = std::move(handler); }

    const QStringList& lines() const { return lines_; }
    void clear() { lines_.clear(); }
    // Runs the event loop until a line beginning with `prefix` is recorded (bounded).
    bool waitFor(const QString& prefix, std::chrono::milliseconds limit = std::chrono::seconds(15));
    // The recorded lines beginning with `prefix`.
    QStringList linesStartingWith(const QString& prefix) const;

    void userHasBeenVerified() override;
    void newUserCreated() override;
    void userInfoRetrieved() override;
    void zendeskTicketSentSuccessFullyWithTicketUniqueID(const QVariant& id) override;
    void zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(const QString& id) override;
    void ticketListingRetrieved() override;
    void filesUploadedWithToken(const std::optional<QString>& token) override;
    void zendeskConnectionDidFail() override;
    void ticketFieldsInfoRetrievedWithFieldUniqueID(const QString& key) override;
    void userInfoRetrievedFailed() override;
    void creationTicketFailedErrorDescription(const QString& text) override;
    void updateTicketFailedErrorDescription(const QString& text) override;
    QVariantMap applicationInfo() override { return applicationInfo_; }
    void setUserID(const QString& id) override;
    void showUpdateTicketPanel(bool allowed) override;

private:
    void record(const QString& line);
    QString userLine(const QString& name) const;

    const ZendeskController* controller_ = nullptr;
    QVariantMap applicationInfo_;
    std::function<void(const QString&)> onLine_;
    QStringList lines_;
};
