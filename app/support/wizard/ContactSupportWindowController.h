#pragma once

#include "wizard/DidChangeTextView.h"
#include "wizard/ProfilerDelegate_Protocol.h"

#include "AmazonUploaderControllerDelegateProtocol.h"
#include "PrivateTemporaryFolder.h"
#include "QuorvelServices.h"
#include "S3Settings.h"
#include "SupportDeskSettings.h"
#include "ZendeskControllerDelegate_Protocol.h"

#include <QDateTime>
#include <QMap>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AmazonUploaderController;
class FilePanel;
struct FilePanelResult;
class QDialog;
class QNetworkAccessManager;
class ZendeskController;

namespace Ui {
class WizardContactSupportWindow;
}

namespace wizard {

class Profiler;

// What the window asks of the application object: whether the forms list attached files, the
// application's own support files for an incident date, and its support information. The
// application's services answer all three.
using ContactSupportWindowController_Delegate = QuorvelServices;

// The wizard-style contact-support window: a new ticket, a reply to an open ticket, or only a
// support archive, through the support desk's REST client, the wizard's collector and the
// object-storage uploader. Nothing in the program opens it.
class ContactSupportWindowController : public QWidget,
                                       public ProfilerDelegate_Protocol,
                                       public DidChangeTextView_Protocol,
                                       public ZendeskControllerDelegate_Protocol,
                                       public AmazonUploaderControllerDelegateProtocol {
    Q_OBJECT
public:
    // Where the window's services live.
    struct Addresses {
        SupportDeskSettings desk;
        S3Settings storage;
        // The maker's site; its "/support/upload-files" page takes files by hand.
        QUrl makerWebURL;
    };
    // Contact types, the rows of the contact-type choice.
    enum ContactType { NewTicket = 0, UpdateTicket = 1, CollectLogs = 2 };
    // What the window is doing.
    enum Action { ReplyWithLogs = 0, SubmitTicket = 1, CollectLogsOnly = 2, ReplyWithoutLogs = 4 };

    // Neither the delegate nor the panel is owned; both outlive the window.
    ContactSupportWindowController(QVariantMap applicationInfo,
                                   ContactSupportWindowController_Delegate& delegate, Addresses addresses,
                                   FilePanel& filePanel, QWidget* parent = nullptr);
    ~ContactSupportWindowController() override;

    Ui::WizardContactSupportWindow& ui() const { return *ui_; }
    Profiler& profiler() const { return *profiler_; }
    ZendeskController& zendeskController() const { return *zendesk_; }
    AmazonUploaderController& amazonUploaderController() const { return *amazon_; }
    QDialog* collectingLogsWarningWindow() const { return warningPanel_; }
    QDialog* activityLogWindow() const { return activityPanel_; }
    QDialog* uploadingFileWindow() const { return deskUploadPanel_; }
    QDialog* uploadingLargeFileWindow() const { return largeUploadPanel_; }
    QDialog* filesAttachedExplanationWindow() const { return explanationPanel_; }
    int zendeskCurrentAction() const { return action_; }
    bool connectedToZendesk() const { return connectedToZendesk_; }
    // The support folder and the archive of the latest collection, empty when none has started.
    QString supportFolderPath() const { return run_ ? run_->supportFolderPath : QString(); }
    QString zippedSupportFolderPath() const { return run_ ? run_->zippedSupportFolderPath : QString(); }
    // How long the desk's "/home" page may stay silent before the check fails.
    void setTransferTimeout(std::chrono::milliseconds timeout) { transferTimeout_ = timeout; }

    // Shows the window on the contact step with the warning panel over it.
    void showWindow();

    // Interface actions.
    void nextButtonPushed();
    void previousButtonPushed();
    void contactTypeChose();
    void refreshConnection();
    void submitNewTicket();
    void updateTicketFromRelatedTickets();
    void collectAndSave();
    void done();
    void addFile();
    void removeFile();
    void viewTicketOnline();
    void requesterTypeAction();
    void occuredAction();
    void occuredReplyAction();
    void collectingLogsContinueClick();
    void collectingLogsCancelClick();
    void cancelUploadPushed();
    void cancelAmazonUpload();
    void resumeMultiPartUpload();
    void alreadySearchedInDBBoxAction();
    void agreeAction();
    void emailFieldAction();
    // Ends an upload sheet: the upload panel goes.
    void sheetDidEnd();
    // An open panel's answer with the folders chosen: on OK the support folder of a collect-logs
    // run is made in the first one.
    void collectFilesPathSelection(const FilePanelResult& result);
    // Tells the customer to mail the archive to the support address.
    void showInformationPanel();
    // The item's creation date, none when the file system keeps none or nothing is there.
    static std::optional<QDateTime> creationDateAtPath(const QString& path);

    // The collector's answers.
    void systemProfileRetrieved() override;
    void supportFolderZipped(int exitStatus) override;
    void ticketListingRetrieved() override;
    void deviceModelNameRetrieved() override;
    void logsCollected() override;
    void retrieveLogsFailed() override;
    void largeFolderZipped(int exitStatus) override;
    QVariantMap applicationInfo() override { return applicationInfo_; }

    void textViewDidChangeText() override;

    // The support desk's answers.
    void userHasBeenVerified() override;
    void newUserCreated() override;
    void userInfoRetrieved() override;
    void zendeskTicketSentSuccessFullyWithTicketUniqueID(const QVariant& ticketID) override;
    void zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(const QString& ticketID) override;
    void filesUploadedWithToken(const std::optional<QString>& token) override;
    void zendeskConnectionDidFail() override;
    void ticketFieldsInfoRetrievedWithFieldUniqueID(const QString& fieldKey) override;
    void creationTicketCanceled() override;
    void userInfoRetrievedFailed() override;
    void creationTicketFailedErrorDescription(const QString& message) override;
    void updateTicketFailedErrorDescription(const QString& message) override;
    void setUserID(const QString& userID) override;
    void showUpdateTicketPanel(bool allowLargeFileUpload) override;
    void sendTicketToZendesk(const std::optional<QString>& errorMessage) override;

    // The object-storage uploader's answers.
    void amazonFileUploadedSuccessfully(const QString& objectUrl, const QUrl& fileUrl,
                                        const QString& bucketName) override;
    void amazonFileUploadError(const QString& text) override;
    void amazonSegmentFileUploadError(const QString& text) override;
    void uploadDataReceived(qint64 bytesSent, qint64 totalBytesWritten,
                            qint64 totalBytesExpectedToWrite) override;
    void cancelMultipartUploadSuccessfully() override;
    void cancelUpload() override;

    // Steps and checks, reachable for tests.
    void checkConnectionToZendesk();
    bool checkEmailAddress();
    bool checkProfilerMissingInfos();
    bool checkUpdateTickerMissingInfo();
    void showContactView();
    void showTicketsView();
    void showSubmitView();
    void showCollectLogsView();
    void showThankYouView();
    void shakeWindow();
    QString getFolderNameBasedOnUserInfo() const;
    // The computer's name as the support folder's name takes it.
    void setComputerName(const QString& name) { computerName_ = name; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One collection's state, made fresh at each start, so that a run never acts on the folder or
    // archive of an earlier one.
    struct CollectionRun {
        // The support folder and the archive are made in here, where no other user sees a name
        // or plants one; only the finished archive is put in the collection location.
        std::shared_ptr<qrv::PrivateTemporaryFolder> work;
        QString supportFolderPath;
        // Where zip writes the archive, in the private folder.
        QString zipPath;
        QString zippedSupportFolderPath;
        bool systemProfileRetrieved = false;
        bool logsCollected = false;
    };

    void setUpInterface();
    void setUpPanels();
    void setUpTables();
    void connectActions();
    QDialog* makePanel(QWidget* content);
    void beginSheetWithWindow(QDialog* panel);
    void endSheetWithWindow(QDialog* panel);

    enum class ContinueVariant { Next, SubmitNewTicket, UpdateTicket, CollectLogs, Done };
    void setContinueVariant(ContinueVariant variant);
    void layOutButtons(int continueWidth);
    void showStep(QWidget* step, const QString& title);
    void hideAllViewInContentView();
    int selectedContactType() const;
    void selectContactType(int row);
    void setContactRowsEnabled(bool enabled);
    void updateContactViewAccordingToConnection();
    void gotoContactViewAndChooseCollectLogs();
    void setInformationString(const QString& text, const QColor& color, bool hideIndicator);
    void setLabelRed(QWidget* label, bool red);
    void updateSendButton();
    void restoreLabels();
    void setEmailStatus(const QString& text, const QColor& color);
    void showFormCommon(bool newTicket);
    void placeFilesList(QWidget* host);
    void reloadFilesList();
    void showUpdateView();
    void showListingTicketsAfterDelay();
    void showSubmitViewAfterDelay();
    void selectTicketRow(int row);
    std::optional<QVariantMap> selectedTicket() const;
    void reloadTickets();
    void incidentDateChosen(int index, bool reply);
    void showEndUserCompany(int requesterTypeIndex);
    void openLink(const QString& link);
    void openURL(const QUrl& url);
    void showConfirmation(const QString& title, const QString& html);

    void startCollectionRun();
    void startCollection();
    void retrieveXMLProfile();
    void setLogsCollectionLocationPath();
    void createSupportFolderAtPath(const QString& location);
    void continueAfterCopies(const QString& supportFolder);
    void saveApplicationInfosToFileAtPath(const QString& folder) const;
    void saveCustomerInfosToFileAtPath(const QString& folder) const;
    void saveXmlSystemProfilerFileAtPath(const QString& folder) const;
    void zipFolderAtPath(const QString& folder, bool isLargeFileUploadFolder);
    void supportArchiveMade(qint64 folderSize);
    void removeSupportFolder(const QString& folder, std::function<void(qint64 size)> then);
    void uploadLogs();
    void uploadFileToAmazon();
    void prepareLargeFiles();
    void isUploadingLargeFilesZipped();
    void startUpload();
    void submitTheTicketToZendesk();
    void sendNewRequest(const std::optional<QString>& token, const std::optional<QString>& description);
    void createTicket(const std::optional<QString>& token, const std::optional<QString>& description,
                      const std::optional<QString>& company);
    void replyToSelectedTicket(const std::optional<QString>& token, const QString& text);
    void ticketRequestSent();
    void ticketRequestAnswered();
    bool ticketRequestCommitted() const;
    void cancelDeskUpload();
    void giveUpUploads();
    void closeUploadPanel();
    void startStorageUpload(const QString& path, const QString& remotePath);
    bool storageUploadAnswered();
    void storageUploadCancelled();
    void showStorageUploadError(const QString& text);
    void sendPrivateNoteToZendesk(const QString& ticketID);
    void filesUploadedSuccessfully();
    void showUpdateConfirmationMessage();
    void showUploadingFilesWindow();
    void hideUploadingFilePopup();
    void showActivity(const QString& text);
    void logAmazonUploadInformation();
    bool isSupportFolderTooLarge() const;
    bool largeUploadWanted() const;
    QUrl deskPage(const QString& path) const;
    QUrl ticketPage(const QString& ticketID) const;
    QUrl fileSharingPage() const;

    std::unique_ptr<Ui::WizardContactSupportWindow> ui_;
    QVariantMap applicationInfo_;
    ContactSupportWindowController_Delegate& delegate_;
    Addresses addresses_;
    FilePanel& filePanel_;
    QString computerName_;
    std::chrono::milliseconds transferTimeout_{60000};

    Profiler* profiler_ = nullptr;
    ZendeskController* zendesk_ = nullptr;
    std::unique_ptr<AmazonUploaderController> amazon_;
    QNetworkAccessManager* network_ = nullptr;

    QDialog* warningPanel_ = nullptr;
    QDialog* activityPanel_ = nullptr;
    QDialog* deskUploadPanel_ = nullptr;
    QDialog* largeUploadPanel_ = nullptr;
    QDialog* explanationPanel_ = nullptr;

    bool triedToSend_ = false;
    bool connectedToZendesk_ = false;
    bool interfaceWithoutUserInfos_ = true;
    bool systemProfileRetrieved_ = false;
    bool xmlSystemProfileRunningRetrieving_ = false;
    std::shared_ptr<CollectionRun> run_;
    int action_ = SubmitTicket;
    int amazonUploadStatus_ = 0;
    int amazonUploadContent_ = 0;
    bool supportFolderTooLarge_ = false;
    bool needToCreateNewUser_ = false;
    // A new request or a public reply has gone to the desk and its answer has not come back.
    bool ticketRequestInFlight_ = false;
    // The reply is on the ticket and its attached files are going up: the run ends with its
    // confirmation, whatever becomes of them.
    bool attachedFilesFollowReply_ = false;
    // What the window expects of the object-storage uploader.
    enum class StorageUpload {
        // Nothing: whatever the uploader still says belongs to an upload the window gave up.
        None,
        // An archive or an attached file is going up, or waits for Resume after a failure.
        Running,
        // The customer's Cancel asked for the abort: its answer, whatever it says, ends the upload.
        Cancelling,
    };
    StorageUpload storageUpload_ = StorageUpload::None;
    bool newUserCreated_ = false;
    std::optional<QString> userID_;
    QDateTime previousUploadInfoRetrievedDate_;
    double timeIntervalInSeconds_ = 0;
    qint64 totalKiloBytesWritten_ = 0;
    bool isUsingZendeskUpload_ = false;
    double amazonUploadMaxSpeed_ = 0;
    double amazonUploadMinSpeed_ = 0;
    double amazonUploadFilesSize_ = 0;
    double amazonUploadLogsSize_ = 0;
    double amazonUploadMegaBytesAlreadyWritten_ = 0;
    double amazonUploadFilesAlreadyUploadedSize_ = 0;
    QDateTime amazonUploadFileStart_;
    bool canUploadFilesToAmazon_ = false;
    QString logsFilePath_;
    std::optional<QUrl> logsFileDownloadLink_;
    QString currentFileZipped_;
    qsizetype filesIndex_ = 0;
    qsizetype filesToZipIndex_ = 0;
    QString folderNameWithUserInfo_;
    QString currentBucketName_;
    QStringList largeFilesIncluded_;
    QStringList largeFilesToZip_;
    QMap<QString, QString> largeFolderArchives_;
    QMap<QString, QUrl> largeFilesAlreadyUploaded_;
    QStringList largeFilesUploadOrder_;
    QString logsCollectionLocationPath_;
    QString currentUpdateTicketId_;
    QString lastUploadError_;
    QString lastRemainingText_;
    QString lastSpeedText_;
    int continueWidth_ = 97;
    std::function<void()> continueAction_;
    // Attached folders are zipped here, never beside the user's folder.
    std::unique_ptr<qrv::PrivateTemporaryFolder> largeFilesFolder_;
};

} // namespace wizard
