#pragma once

#include "SupportDeskSettings.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

class QJsonObject;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class ZendeskControllerDelegate_Protocol;

// The support desk's REST client (API version 2, every path under "/api/v2/"). Lives on the main
// thread; answers arrive there and turn into delegate calls, queued with this object as context so
// that none reaches the delegate once the controller is gone. One operation at a time.
class ZendeskController : public QObject {
    Q_OBJECT
public:
    // A ticket entry: "selected", "subject", "ticketID", "updated_at", "zendeskApplicationTag".
    using TicketEntry = QVariantMap;
    // One option of a custom field: at least "name" (the label) and "value" (the tag).
    using FieldOption = QVariantMap;

    static constexpr qint64 maximumAnswerBytes = 8 * 1024 * 1024;
    // A customer listing ends after this many pages.
    static constexpr int maximumListingPages = 100;

    // The delegate is not owned and must outlive the controller.
    ZendeskController(ZendeskControllerDelegate_Protocol* delegate, SupportDeskSettings settings,
                      QObject* parent = nullptr);
    ~ZendeskController() override;

    // Requests.
    void getTicketFieldsInfoWithID(const QString& fieldKey);
    void getTicketsWithCustomerEmail(const std::optional<QString>& email);
    void getTicketsWithCurrentOrganization();
    void getTicketsWithCc();
    void getTicketAllowLargeFileUpload(const std::optional<QString>& ticketID);
    void getUserInfoWithEmail(const std::optional<QString>& email);
    void createUserWithEmail(const std::optional<QString>& email, const std::optional<QString>& loginName);
    void verifyUserWithEmail(const std::optional<QString>& email);
    void uploadFilesAtPath(const QString& path);
    // The name is not sent. Always true.
    bool createZendeskTicketWithUploadToken(const std::optional<QString>& uploadToken, const QString& name,
                                            const QString& email, const QString& title,
                                            const std::optional<QString>& description,
                                            const std::optional<QString>& company,
                                            const std::optional<QString>& endUserCompany,
                                            const QString& requesterType);
    void updateZendeskTicketWithUploadToken(const std::optional<QString>& uploadToken,
                                            const QString& ticketUniqueID,
                                            const std::optional<QString>& comment, const QString& email,
                                            bool isInternalNote);

    // Utilities.
    QString base64AuthorizationStringWithEmailAddress(const QString& email) const;
    // Keeps only the RFC 3986 unreserved characters.
    static QString escapeString(const QString& text);
    static QString encodeStringForPost(const std::optional<QString>& text);
    QString applicationName() const;
    QString applicationVersion() const;
    QString zendeskFieldTagForApplicationName(const QString& name) const;
    QString zendeskFieldTagForOSVersion() const;
    void setZendeskFieldTagForDeviceModelName(const QString& modelName);
    QString zendeskFieldTagForDeviceModelName() const { return deviceModelTag_; }
    // Warns that the desk cannot be reached, then tells the delegate at once. Main thread only.
    void checkConnectionToZendesk();

    // A member that takes the whole standard output of a command.
    using Selector = void (ZendeskController::*)(const QString& output);
    // Runs a command of a command-line transport in the background. The text is split into a
    // program and its arguments (quoting as QProcess::splitCommand reads it, each tab a space
    // first) and never handed to a shell. Standard input is empty; standard output is read to
    // its end, or until maximumAnswerBytes or the time limit stop the command; then `selector`,
    // when given, gets it once on the main thread.
    void sendCommand(const QString& command);
    void sendCommand(const QString& command, const QString& directoryPath, Selector selector);
    void setCommandTimeLimit(std::chrono::milliseconds limit) { commandTimeLimit_ = limit; }

    // Text scans of a command-line transport's output; these call the delegate at once.
    QString valueForCurlKey(const QString& key, const QString& text, QChar endChar) const;
    void filesUploaded(const QString& text);
    void ticketSent(const QString& text);
    void requestUserVerificationWithUserUniqueIDRetrieved(const QString& text);

    // Properties.
    const QString& userName() const { return userName_; }
    void setUserName(const QString& v) { userName_ = v; }
    const QString& userID() const { return userID_; }
    void setUserID(const QString& v) { userID_ = v; }
    const QString& organizationID() const { return organizationID_; }
    void setOrganizationID(const QString& v) { organizationID_ = v; }
    const QList<TicketEntry>& relatedTickets() const { return relatedTickets_; }
    void setRelatedTickets(const QList<TicketEntry>& v) { relatedTickets_ = v; }
    const QMap<QString, QList<FieldOption>>& ticketFieldsInfoDict() const { return ticketFieldsInfoDict_; }
    void setTicketFieldsInfoDict(const QMap<QString, QList<FieldOption>>& v) { ticketFieldsInfoDict_ = v; }
    bool isSupportFolderTooLarge() const { return supportFolderTooLarge_; }
    void setIsSupportFolderTooLarge(bool v) { supportFolderTooLarge_ = v; }
    bool cancelZendeskTicketUpload() const { return cancelTicketUpload_; }
    // True cancels the upload under way: its request is aborted and its answer, even one already
    // on its way to the delegate, reaches no one. Each new upload starts with the flag false.
    void setCancelZendeskTicketUpload(bool cancel);
    ZendeskControllerDelegate_Protocol* delegate() const { return delegate_; }
    void setDelegate(ZendeskControllerDelegate_Protocol* d) { delegate_ = d; }
    // 0 found and verified, 1 found but not verified, 2 none found or not yet searched.
    int zendeskUserState() const { return userState_; }

    const SupportDeskSettings& settings() const { return settings_; }
    // How long a request may go without a byte moving before it counts as unanswered.
    void setTransferTimeout(std::chrono::milliseconds timeout) { transferTimeout_ = timeout; }

    // One answer as the handlers see it: `hasData` is false when no whole HTTP answer arrived
    // (refused, cut, timed out, too large); `status` is then 0.
    struct Answer {
        int status = 0;
        bool hasData = false;
        QByteArray data;
    };

private:
    using AnswerHandler = std::function<void(const Answer&)>;

    std::optional<QUrl> deskURL(const QString& encodedPathAndQuery) const;
    QNetworkRequest makeRequest(const QUrl& url, const QString& authenticationEmail) const;
    void processRequest(const std::optional<QUrl>& url, const QByteArray& method,
                        const QByteArray& contentType, const QByteArray& body,
                        const QString& authenticationEmail, AnswerHandler handler);
    void watchAnswer(QNetworkReply* reply, AnswerHandler handler);
    void deliverUnanswered(AnswerHandler handler);
    static Answer answerOf(QNetworkReply* reply);

    // Queues a delegate call; dropped when this controller is gone first.
    void tellDelegate(std::function<void(ZendeskControllerDelegate_Protocol&)> call);
    void tellDelegateNow(const std::function<void(ZendeskControllerDelegate_Protocol&)>& call);
    QVariantMap applicationInfo() const;
    static void log(const QString& message);

    void handleFieldAnswer(const QString& fieldKey, const Answer& answer);
    void handleUserAnswer(const Answer& answer, bool creation);
    void updateUserInfoFromJSONData(const QJsonObject& answer);
    void handleUploadAnswer(quint64 upload, const Answer& answer);
    bool isUploadCancelled(quint64 upload) const { return upload <= cancelledUploads_; }
    void handleCreateAnswer(const Answer& answer);
    void handleUpdateAnswer(const QString& ticketUniqueID, const Answer& answer);

    void addTicketsWithURL(const std::optional<QUrl>& url, const QString& email,
                           std::function<void()> completion);
    void handleListingPage(const QString& email, const Answer& answer,
                           const std::function<void()>& completion);
    std::optional<QUrl> acceptedNextPage(const QString& text);
    void addRelatedTickets(const QJsonObject& answer);

    // "We could not <action> your support ticket." with the status's detail and what to do next.
    QString failureText(const QString& action, const QString& clientErrorDetail, int status) const;
    QString creationFailureText(int status) const;
    QString updateFailureText(int status) const;
    QString deskWebAddress() const;

    ZendeskControllerDelegate_Protocol* delegate_ = nullptr;
    SupportDeskSettings settings_;
    QNetworkAccessManager* network_ = nullptr;
    std::chrono::milliseconds transferTimeout_{60000};
    std::chrono::milliseconds commandTimeLimit_{std::chrono::minutes(10)};

    QList<TicketEntry> relatedTickets_;
    QMap<QString, QList<FieldOption>> ticketFieldsInfoDict_;
    bool cancelTicketUpload_ = false;
    // Uploads are numbered from 1; those up to cancelledUploads_ were cancelled.
    quint64 uploads_ = 0;
    quint64 cancelledUploads_ = 0;
    QPointer<QNetworkReply> uploadReply_;
    bool supportFolderTooLarge_ = false;
    QString zendeskUserID_;
    int userState_ = 2;
    QString userName_;
    QString userID_;
    QString organizationID_ = QStringLiteral("null");
    QString deviceModelTag_ = QStringLiteral("unknown_device");

    // The customer listing's pages so far: a repeated page ends it.
    QSet<QString> listingPagesSeen_;
};
