#include "IncidentInfoView.h"

#include "AdditionalFilesView.h"
#include "BackblazeUploader.h"
#include "CustomButton.h"
#include "FocusChain.h"
#include "LogsSubmissionProgressView.h"
#include "NextStepsView.h"
#include "SupportAlerts.h"
#include "SupportSheet.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

IncidentInfoView::IncidentInfoView(SupportOption supportOption, std::function<void()> onBack,
                                   const ContactSupportEnvironment& environment, QWidget* parent)
    : QWidget(parent), supportOption_(supportOption), onBack_(std::move(onBack)), environment_(environment),
      uploader_(new BackblazeUploader(environment.b2Settings, this)),
      selectedDate_(QDateTime::currentDateTime()) {
    setObjectName(QStringLiteral("IncidentInfoView"));
    // Completions come back on the main thread through our own guards; the collector needs no
    // widget of ours.
    environment_.profilerEnvironment.deliveryContext = nullptr;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    pages_->addWidget(makeForm());
    layout->addWidget(pages_);
    connect(uploader_, &BackblazeUploader::activeTasksChanged, this, [this] {
        if (showLogsSubmissionProgressView_) {
            makeProgressView();
        }
    });
    updateEnabling();
    window_ = window();
    window_->installEventFilter(this);
}

IncidentInfoView::~IncidentInfoView() {
    delete sheet_.data();
    if (uploading_) {
        // The upload ends as cancelled; its completion, which holds the collector, lets the
        // uploader go. The collected files go now: when the program is quitting, no event loop
        // is left to deliver that completion. Off the main thread; the application waits for its
        // thread pool as it ends.
        QThreadPool::globalInstance()->start([profiler = profiler_] { profiler->deleteCollectedFiles(); });
        uploader_->setParent(nullptr);
        cancelUploads(*uploader_, uploader_);
    } else if (profiler_) {
        profiler_->cancel();
    }
}

QMetaObject::Connection IncidentInfoView::cancelUploads(BackblazeUploader& uploader, QObject* context) {
    auto cancelAll = [&uploader] {
        for (const auto& wrapper : uploader.activeTasks()) {
            wrapper->task()->setShouldCancel(true);
        }
    };
    cancelAll();
    // The uploader lists an upload one turn after starting it: one started in this turn is not
    // listed yet, and is cancelled as soon as it is.
    return connect(&uploader, &BackblazeUploader::activeTasksChanged, context, cancelAll);
}

bool IncidentInfoView::eventFilter(QObject* watched, QEvent* event) {
    // A window closed mid-run, by its own button or the window manager's, ends the run as the
    // sheet's cancel does: the upload's completion or the cancelled collection removes the
    // collected files.
    if (watched == window_ && event->type() == QEvent::Close) {
        cancelRun();
    }
    return QWidget::eventFilter(watched, event);
}

void IncidentInfoView::cancelRun() {
    setShowProgress(false);
    if (uploading_) {
        // Held until the upload's end, when the next run's upload must go through.
        disconnect(uploadCancel_);
        uploadCancel_ = cancelUploads(*uploader_, this);
    } else if (profiler_) {
        profiler_->cancel();
    }
}

QWidget* IncidentInfoView::makeForm() {
    auto* form = new QWidget(pages_);
    form->setObjectName(QStringLiteral("form"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(30, 0, 30, 10);

    auto* intro =
        secondaryLabel(tr("Please indicate the exact date and time of your issue so we can collect the "
                          "appropriate logs, and include additional files that would help us "
                          "understand the issue (screen record, sample file, …)"),
                       form);
    intro->setWordWrap(true);
    intro->setMinimumHeight(50);
    intro->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    column->addWidget(intro);
    column->addStretch(1);

    auto* fields = new QVBoxLayout;
    fields->setSpacing(30);
    if (supportOption_ == SupportOption::contactSupport) {
        toggle_ = new QCheckBox(tr("Collect and Upload Logs Automatically"), form);
        toggle_->setObjectName(QStringLiteral("collectLogsToggle"));
        toggle_->setChecked(collectLogs_);
        connect(toggle_, &QCheckBox::toggled, this, [this](bool on) {
            collectLogs_ = on;
            updateEnabling();
        });
        fields->addWidget(toggle_);
    }
    fields->addWidget(makeDateSection(form));
    additionalFilesView_ =
        new AdditionalFilesView(maxFileSize, maxTotalFileSize, environment_.filePanel, form);
    fields->addWidget(additionalFilesView_);
    column->addLayout(fields);
    column->addStretch(1);
    column->addWidget(makeBottomBar());
    return form;
}

QWidget* IncidentInfoView::makeDateSection(QWidget* form) {
    // Made inside the form at once: Tab follows the order in which the form's controls are made,
    // which is the order of the screen.
    dateSection_ = new QWidget(form);
    dateSection_->setObjectName(QStringLiteral("dateSection"));
    dateSection_->setMaximumWidth(400);
    auto* column = new QVBoxLayout(dateSection_);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(secondaryLabel(tr("Incident Date"), dateSection_));
    auto* row = new QHBoxLayout;
    dateMenu_ = new QToolButton(dateSection_);
    dateMenu_->setObjectName(QStringLiteral("dateMenu"));
    dateMenu_->setText(tr("Select..."));
    dateMenu_->setPopupMode(QToolButton::InstantPopup);
    dateMenu_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* menu = new QMenu(dateMenu_);
    for (DateOption::Value value : DateOption::allCases()) {
        QAction* action = menu->addAction(DateOption(value).rawValue());
        action->setObjectName(DateOption(value).rawValue());
        connect(action, &QAction::triggered, this, [this, value] { selectDateOption(value); });
    }
    dateMenu_->setMenu(menu);
    row->addWidget(dateMenu_);
    datePicker_ = new QDateTimeEdit(selectedDate_, dateSection_);
    datePicker_->setObjectName(QStringLiteral("datePicker"));
    datePicker_->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    datePicker_->setCalendarPopup(true);
    datePicker_->setMaximumDateTime(QDateTime::currentDateTime());
    connect(datePicker_, &QDateTimeEdit::dateTimeChanged, this,
            [this](const QDateTime& date) { selectedDate_ = date; });
    row->addWidget(datePicker_, 1);
    column->addLayout(row);
    return dateSection_;
}

QWidget* IncidentInfoView::makeBottomBar() {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    back_ = new CustomButton(QStringLiteral("arrow.left"), 14, tr("Back"), {90, 35, false}, onBack_, bar);
    row->addWidget(back_);
    row->addStretch(1);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(5);
    if (supportOption_ == SupportOption::contactSupport) {
        updateTicket_ = new CustomButton(
            QStringLiteral("doc.badge.plus"), 14, tr("Update Ticket"), {145, 35, false},
            [this] { startTicketAction(ContactSupportOption::updateTicket); }, bar);
        newTicket_ = new CustomButton(
            QStringLiteral("doc.text.magnifyingglass"), 14, tr("New Ticket"), {135, 35, false},
            [this] { startTicketAction(ContactSupportOption::newTicket); }, bar);
        actions->addWidget(updateTicket_);
        actions->addWidget(newTicket_);
    } else {
        collect_ = new CustomButton(
            QStringLiteral("folder.badge.gearshape"), 14, tr("Collect logs"), {140, 35, false},
            [this] { chooseDestinationFolder(); }, bar);
        actions->addWidget(collect_);
    }
    row->addLayout(actions);
    return bar;
}

QList<QUrl> IncidentInfoView::additionalFiles() const {
    return additionalFilesView_->additionalFiles();
}

void IncidentInfoView::updateEnabling() {
    dateSection_->setEnabled(collectLogs_);
    datePicker_->setEnabled(collectLogs_ && dateOption_ == DateOption(DateOption::specificDate));
    const bool ticketsEnabled = !(collectLogs_ && !dateOption_);
    if (updateTicket_) {
        updateTicket_->setEnabled(ticketsEnabled);
        newTicket_->setEnabled(ticketsEnabled);
    }
    if (collect_) {
        collect_->setEnabled(dateOption_.has_value());
    }
}

void IncidentInfoView::setSelectedDate(const QDateTime& date) {
    selectedDate_ = date;
    const QSignalBlocker blocker(datePicker_);
    datePicker_->setMaximumDateTime(QDateTime::currentDateTime());
    datePicker_->setDateTime(date);
}

void IncidentInfoView::showEvent(QShowEvent* event) {
    // No incident in the future: the picker's bound is now, as of each showing.
    datePicker_->setMaximumDateTime(QDateTime::currentDateTime());
    QWidget::showEvent(event);
}

void IncidentInfoView::selectDateOption(DateOption option) {
    dateOption_ = option;
    dateMenu_->setText(option.rawValue());
    datePicker_->setMaximumDateTime(QDateTime::currentDateTime());
    if (option == DateOption(DateOption::justNow)) {
        setSelectedDate(QDateTime::currentDateTime());
    }
    updateEnabling();
}

void IncidentInfoView::startTicketAction(ContactSupportOption action) {
    // One run at a time: a second press would release the running collector mid-run.
    if (profiler_) {
        return;
    }
    ticketAction_ = action;
    startContactCollection();
}

void IncidentInfoView::startContactCollection() {
    if (profiler_) {
        return;
    }
    bool showProgress = true;
    if (!collectLogs_ && additionalFiles().isEmpty()) {
        if (ticketAction_ != ContactSupportOption::newTicket) {
            showNextSteps(std::nullopt, std::nullopt);
            return;
        }
        // A new ticket still wants the desk's form fields: collected without a sheet.
        showProgress = false;
    }
    setShowProgress(showProgress);
    runCollector(
        collectLogs_ ? std::optional<QDateTime>(selectedDate_) : std::nullopt, std::nullopt,
        [this, showProgress](std::optional<QUrl> archive, std::optional<FormFields> fields, bool cancelled) {
            contactCollectionFinished(std::move(archive), std::move(fields), cancelled, showProgress);
        });
}

void IncidentInfoView::runCollector(
    std::optional<QDateTime> date, std::optional<QUrl> destination,
    std::function<void(std::optional<QUrl>, std::optional<FormFields>, bool)> completion) {
    profiler_ = Profiler::create(std::move(date), additionalFiles(), std::move(destination),
                                 environment_.profilerEnvironment);
    QPointer<IncidentInfoView> self(this);
    profiler_->run(
        [self] {
            if (self) {
                self->zippingStarted();
            }
        },
        [self, completion = std::move(completion)](std::optional<QUrl> archive,
                                                   std::optional<FormFields> fields, bool cancelled) {
            if (self) {
                completion(std::move(archive), std::move(fields), cancelled);
            }
        });
}

void IncidentInfoView::releaseProfiler() {
    if (profiler_) {
        profiler_->deleteCollectedFiles();
        profiler_.reset();
    }
}

void IncidentInfoView::contactCollectionFinished(std::optional<QUrl> archiveURL,
                                                 std::optional<FormFields> formFields, bool cancelled,
                                                 bool showProgress) {
    isZipping_ = false;
    if (cancelled) {
        releaseProfiler();
        return;
    }
    if (showProgress && archiveURL) {
        uploading_ = true;
        QPointer<IncidentInfoView> self(this);
        std::shared_ptr<Profiler> profiler = profiler_;
        BackblazeUploader* uploader = uploader_;
        uploader_->upload(*archiveURL,
                          [self, profiler, uploader, formFields](bool success, std::optional<QUrl> link,
                                                                 std::optional<qrv::Error> error) {
                              // Whatever the outcome, and even for a closed window, the archive goes; off the
                              // main thread, since removing a large file takes a while. The form hears of the
                              // end after.
                              QThreadPool::globalInstance()->start([=] {
                                  profiler->deleteCollectedFiles();
                                  QMetaObject::invokeMethod(
                                      uploader,
                                      [=] {
                                          if (!self) {
                                              uploader->deleteLater();
                                              return;
                                          }
                                          self->uploadFinished(success, link, error, formFields);
                                      },
                                      Qt::QueuedConnection);
                              });
                          });
        return;
    }
    setShowProgress(false);
    releaseProfiler();
    if (showProgress) {
        // Something was to be collected but no archive came (the zip failed): nothing to upload.
        showUploadFailedAlert(std::nullopt);
        return;
    }
    showNextSteps(std::move(formFields), std::nullopt);
}

void IncidentInfoView::uploadFinished(bool success, std::optional<QUrl> downloadURL,
                                      std::optional<qrv::Error> error, std::optional<FormFields> formFields) {
    uploading_ = false;
    disconnect(uploadCancel_);
    setShowProgress(false);
    profiler_.reset();
    if (success) {
        showNextSteps(std::move(formFields), std::move(downloadURL));
    } else {
        showUploadFailedAlert(error);
    }
}

void IncidentInfoView::showUploadFailedAlert(const std::optional<qrv::Error>& error) {
    const QString text =
        error ? QString::fromStdString(error->description) : tr("An error occurred while uploading logs.");
    support::showSheet(window(), QMessageBox::Critical, tr("Upload Failed"), text, {tr("OK")}, this);
}

void IncidentInfoView::chooseDestinationFolder() {
    if (profiler_ || !environment_.filePanel || !window()->isVisible()) {
        return;
    }
    FilePanelOptions options;
    options.mode = FilePanelOptions::Mode::ChooseDirectory;
    options.message = tr("Select a destination folder for the logs");
    options.prompt = tr("Continue");
    options.parentWindow = window();
    QPointer<IncidentInfoView> self(this);
    const FilePanelResult result = environment_.filePanel->runModal(options, nullptr, {});
    if (self) {
        destinationChosen(result);
    }
}

void IncidentInfoView::destinationChosen(const FilePanelResult& result) {
    if (!result.ok || !result.path || result.path->isEmpty()) {
        return;
    }
    setShowProgress(true);
    runCollector(selectedDate_, QUrl::fromLocalFile(*result.path),
                 [this](std::optional<QUrl> archive, std::optional<FormFields>, bool cancelled) {
                     localCollectionFinished(std::move(archive), cancelled);
                 });
}

void IncidentInfoView::localCollectionFinished(std::optional<QUrl> archiveURL, bool cancelled) {
    isZipping_ = false;
    setShowProgress(false);
    // The archive stays where the user put it; a cancelled run has already removed its files.
    profiler_.reset();
    if (cancelled) {
        return;
    }
    if (!archiveURL) {
        // The zip failed, or its archive could not be put in the chosen folder: there is no
        // archive to point at, so the form stays instead of a "Logs Collected" that is not true.
        support::showErrorAlert(qrv::Error{"Archive", 0, "The logs could not be put into an archive.", {}});
        return;
    }
    showNextSteps(std::nullopt, std::move(archiveURL));
}

void IncidentInfoView::zippingStarted() {
    isZipping_ = true;
    if (progressView_) {
        progressView_->setZipping(true);
    }
}

void IncidentInfoView::cancelUpload(const std::shared_ptr<UploadTaskHolder>& holder) {
    setShowProgress(false);
    if (holder && holder->task()) {
        holder->task()->task()->setShouldCancel(true);
    }
}

void IncidentInfoView::cancelProfiling() {
    // Until the uploader lists the upload it has just started, the sheet still shows the
    // collecting face: its cancel then ends that upload. Cancelling the finished collector instead
    // would take the archive from under the upload and leave the upload running.
    cancelRun();
}

void IncidentInfoView::setShowProgress(bool show) {
    showLogsSubmissionProgressView_ = show;
    if (!show) {
        pages_->setEnabled(true);
        // The form under the sheet lost the focus when it was disabled.
        if (!FocusChain::isStop(window()->focusWidget())) {
            FocusChain::focusFirst(pages_->currentWidget());
        }
        if (sheet_) {
            sheet_->hide();
            sheet_->deleteLater();
        }
        return;
    }
    if (sheet_ || !window()->isVisible()) {
        return;
    }
    sheet_ = new ProgressSheet(window());
    // The sheet's own cancel, also when the window manager closes it.
    connect(sheet_, &ProgressSheet::cancelRequested, this, [this] {
        if (progressView_) {
            progressView_->cancel();
        }
    });
    makeProgressView();
    // The form under the sheet takes no input while the run goes on. The sheet is not modal:
    // a modal sheet would make the toolkit drop the window's own close, which must end the run.
    pages_->setEnabled(false);
    sheet_->show();
}

void IncidentInfoView::makeProgressView() {
    if (!sheet_) {
        return;
    }
    auto holder = std::make_shared<UploadTaskHolder>();
    if (!uploader_->activeTasks().empty()) {
        holder->setTask(uploader_->activeTasks().front());
    }
    std::weak_ptr<UploadTaskHolder> weakHolder = holder;
    auto* view = new LogsSubmissionProgressView(
        holder, [this, weakHolder] { cancelUpload(weakHolder.lock()); }, [this] { cancelProfiling(); },
        isZipping_, sheet_);
    if (progressView_) {
        progressView_->hide();
        progressView_->deleteLater();
    }
    progressView_ = view;
    sheet_->addContent(view);
}

void IncidentInfoView::showNextSteps(std::optional<FormFields> formFields, std::optional<QUrl> logsURL) {
    NextStepsView::Inputs inputs{supportOption_, ticketAction_, std::move(formFields), std::move(logsURL)};
    nextSteps_ = new NextStepsView(std::move(inputs), environment_.addresses, pages_);
    pages_->addWidget(nextSteps_);
    pages_->setCurrentWidget(nextSteps_);
    FocusChain::focusFirst(nextSteps_);
}
