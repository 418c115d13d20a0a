#pragma once

#include "ContactSupportEnvironment.h"
#include "DateOption.h"
#include "Error.h"
#include "FilePanel.h"
#include "LogsSubmissionProgressView.h"
#include "NextStepsView.h"
#include "Profiler.h"
#include "ProgressSheet.h"
#include "SupportEnumerations.h"
#include "UploadTaskHolder.h"

#include <QDateTime>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AdditionalFilesView;
class BackblazeUploader;
class CustomButton;
class QCheckBox;
class QDateTimeEdit;
class QStackedWidget;
class QToolButton;

// The contact-support window's second screen: when the incident happened and which of the
// user's files go along, then the chosen road to its end. The contact road collects, uploads the
// archive and hands the link and the desk's form fields to the next steps; the collect road
// saves the archive in a folder the user picks. While a run goes on, a progress sheet covers the
// form and owns the cancel actions. Closing or leaving the screen mid-run, or quitting the
// program, cancels the run; an upload then ends as cancelled and the collected files go at once.
class IncidentInfoView : public QWidget {
    Q_OBJECT
public:
    using UploadTaskHolder = ::UploadTaskHolder;
    using FormFields = Profiler::FormFields;

    static constexpr qint64 maxFileSize = 104857600;
    static constexpr qint64 maxTotalFileSize = 1073741824;

    IncidentInfoView(SupportOption supportOption, std::function<void()> onBack,
                     const ContactSupportEnvironment& environment, QWidget* parent = nullptr);
    ~IncidentInfoView() override;

    void selectDateOption(DateOption option);
    void startTicketAction(ContactSupportOption action);
    void startContactCollection();
    void chooseDestinationFolder();
    void cancelUpload(const std::shared_ptr<UploadTaskHolder>& holder);
    void cancelProfiling();
    // Ends the run in progress as the sheet's cancel would, whichever its phase.
    void cancelRun();

    SupportOption supportOption() const { return supportOption_; }
    QDateTime selectedDate() const { return selectedDate_; }
    std::optional<DateOption> dateOption() const { return dateOption_; }
    bool collectLogs() const { return collectLogs_; }
    QList<QUrl> additionalFiles() const;
    std::optional<ContactSupportOption> ticketAction() const { return ticketAction_; }
    bool isShowingProgress() const { return showLogsSubmissionProgressView_; }
    bool isShowingNextSteps() const { return nextSteps_ != nullptr; }
    bool isZipping() const { return isZipping_; }
    // A run is under way: collecting, zipping or uploading, with or without its sheet.
    bool isRunning() const { return profiler_ != nullptr || showLogsSubmissionProgressView_; }
    const std::shared_ptr<Profiler>& profiler() const { return profiler_; }
    BackblazeUploader* uploader() const { return uploader_; }

    QCheckBox* collectLogsToggle() const { return toggle_; }
    QToolButton* dateMenuButton() const { return dateMenu_; }
    QDateTimeEdit* datePicker() const { return datePicker_; }
    QWidget* dateSection() const { return dateSection_; }
    AdditionalFilesView* additionalFilesView() const { return additionalFilesView_; }
    CustomButton* backButton() const { return back_; }
    CustomButton* updateTicketButton() const { return updateTicket_; }
    CustomButton* newTicketButton() const { return newTicket_; }
    CustomButton* collectLogsButton() const { return collect_; }
    NextStepsView* nextStepsView() const { return nextSteps_; }
    ProgressSheet* progressSheet() const { return sheet_; }
    LogsSubmissionProgressView* progressView() const { return progressView_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeForm();
    QWidget* makeDateSection(QWidget* form);
    QWidget* makeBottomBar();
    void updateEnabling();
    void setSelectedDate(const QDateTime& date);

    void runCollector(std::optional<QDateTime> date, std::optional<QUrl> destination,
                      std::function<void(std::optional<QUrl>, std::optional<FormFields>, bool)> completion);
    void contactCollectionFinished(std::optional<QUrl> archiveURL, std::optional<FormFields> formFields,
                                   bool cancelled, bool showProgress);
    void uploadFinished(bool success, std::optional<QUrl> downloadURL, std::optional<qrv::Error> error,
                        std::optional<FormFields> formFields);
    void showUploadFailedAlert(const std::optional<qrv::Error>& error);
    void destinationChosen(const FilePanelResult& result);
    void localCollectionFinished(std::optional<QUrl> archiveURL, bool cancelled);
    void zippingStarted();
    void releaseProfiler();
    // Asks every upload of `uploader` to cancel, also one it lists later, while `context` lives
    // and the returned connection holds.
    static QMetaObject::Connection cancelUploads(BackblazeUploader& uploader, QObject* context);

    void setShowProgress(bool show);
    void makeProgressView();
    void showNextSteps(std::optional<FormFields> formFields, std::optional<QUrl> logsURL);

    SupportOption supportOption_;
    std::function<void()> onBack_;
    ContactSupportEnvironment environment_;
    BackblazeUploader* uploader_;
    std::shared_ptr<Profiler> profiler_;
    // The collector of a running upload: the upload's completion releases it.
    bool uploading_ = false;
    // Cancels the upload of a cancelled run that the uploader lists only after the cancel.
    QMetaObject::Connection uploadCancel_;
    QDateTime selectedDate_;
    std::optional<DateOption> dateOption_;
    bool collectLogs_ = true;
    bool showLogsSubmissionProgressView_ = false;
    bool isZipping_ = false;
    std::optional<ContactSupportOption> ticketAction_;

    QPointer<QWidget> window_;
    QStackedWidget* pages_;
    QCheckBox* toggle_ = nullptr;
    QWidget* dateSection_ = nullptr;
    QToolButton* dateMenu_ = nullptr;
    QDateTimeEdit* datePicker_ = nullptr;
    AdditionalFilesView* additionalFilesView_ = nullptr;
    CustomButton* back_ = nullptr;
    CustomButton* updateTicket_ = nullptr;
    CustomButton* newTicket_ = nullptr;
    CustomButton* collect_ = nullptr;
    QPointer<NextStepsView> nextSteps_;
    QPointer<ProgressSheet> sheet_;
    QPointer<LogsSubmissionProgressView> progressView_;
};
