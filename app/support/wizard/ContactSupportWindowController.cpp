/*
 * Runs the support wizard. The customer chooses a contact type, the email is checked against the
 * support desk, and then a new-ticket form, a ticket list and reply, or a logs-only form follows.
 * A collection run gathers a support folder inside a private temporary folder, zips it and moves
 * the archive to the chosen place. The archive's size then decides whether it goes to the desk or
 * to object storage. Desk, profiler and uploader answers come back through the callback methods.
 * run_ identity drops stale answers, action_ decides what follows an archive, and storageUpload_
 * gates storage answers.
 */
#include "wizard/ContactSupportWindowController.h"

#include "ui_ContactSupportWindowController.h"

#include "wizard/Profiler.h"
#include "wizard/SupportRules.h"
#include "wizard/SupportTexts.h"
#include "wizard/TicketCell.h"

#include "AmazonUploaderController.h"
#include "AtomicFile.h"
#include "FilePanel.h"
#include "Folders.h"
#include "Plist.h"
#include "QRVAlertUtilities.h"
#include "QRVLogController.h"
#include "SystemLog.h"
#include "SystemReport.h"
#include "ZendeskController.h"
#include "Zipper.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDirIterator>
#include <QFileInfo>
#include <QHeaderView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPropertyAnimation>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <limits>
#include <sys/stat.h>

namespace wizard {

namespace {

// Button bar geometry: the continue button sits kButtonMargin from the right edge, and the back
// button starts kBackOffset to its left, 6 px narrower than that offset. For a bar 600 wide with a
// 97 px continue button, Continue is at x = 490 and Back at x = 393, 91 px wide.
constexpr int kButtonMargin = 13;
constexpr int kBackOffset = 97;
constexpr int kButtonHeight = 32;
// The pause after "Email address is valid" before the ticket list or the form replaces the contact
// step.
constexpr int kDelayMs = 1500;
constexpr int kShakeMs = 200;
// The incident pickers accept dates from kPickerPastSeconds before the moment the interface was
// set up. The reply picker also accepts up to kReplyPickerFutureSeconds past that moment.
constexpr int kPickerPastSeconds = 2678400;
constexpr int kReplyPickerFutureSeconds = 3600;
// Added to the window's height when the delegate shows the involved-documents list.
constexpr int kEnlargedHeight = 140;
const QColor kRed(Qt::red);
const QColor kGreen(1, 123, 2);
// The requester list's placeholder entry; checkProfilerMissingInfos treats a stored requester type
// equal to it as missing.
const QString kSelect = QStringLiteral("Select...");
// For an end user, the customer's own company doubles as the end user's company and is not sent as
// the requester's company.
const QString kEndUser = QStringLiteral("end-user");
const QString kMissingFields = QStringLiteral("Fields marked with an asterisk (*) are mandatory.");
const QString kInvalidEmail = QStringLiteral("Invalid email address.");

void consoleLog(const QString& message) {
    qrv::systemLog(qrv::LogPriority::Warning, message.toStdString());
}

qint64 fileSizeAtPath(const QString& path) {
    return QFileInfo(path).size();
}

// Sums the sizes of every file below path, hidden and system files included. Links count as zero,
// so what they point to is never counted. Two files of 10 and 20 bytes plus a link give 30.
qint64 folderSizeAtPath(const QString& path) {
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().isSymLink() ? 0 : it.fileInfo().size();
    }
    return total;
}

bool checkFileExistsAtPath(const QString& path) {
    return QFileInfo::exists(path);
}

// A single file; a support folder goes through removeSupportFolder, off the main thread.
void removeFileAtPath(const QString& path) {
    const QFileInfo info(path);
    // A dangling link reports no existence but is still a link, so it is removed too. Only a path
    // with nothing at all there returns early.
    if (!info.exists() && !info.isSymLink()) {
        return;
    }
    // A failed removal is only logged; the caller goes on either way.
    if (!QFile::remove(path)) {
        consoleLog(QStringLiteral("Contact Quorvel Support: Error Removing files at path: %1").arg(path));
    }
}

bool writePlist(const QString& path, const qrv::plist::Value& value) {
    // Values that an XML property list cannot carry are refused before any file is made.
    if (!qrv::plist::canWriteAsXML(value)) {
        return false;
    }
    const std::string xml = qrv::plist::toXML(value);
    QFile file(path);
    // NewOnly makes the open fail when a file of that name already exists. The function returns
    // true only when every byte of the XML was written.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
           file.write(xml.data(), static_cast<qint64>(xml.size())) == static_cast<qint64>(xml.size());
}

// "+0100": the offset from UTC of the moment's time zone.
QString timeZoneOffsetText(const QDateTime& moment) {
    // The sign comes from the offset, and hours and minutes from its absolute value. For -16200 s:
    // minutes = 270, giving "-0430". For 3600 s the result is "+0100".
    const int offset = moment.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("%1%2%3")
        .arg(offset < 0 ? u'-' : u'+')
        .arg(minutes / 60, 2, 10, QChar(u'0'))
        .arg(minutes % 60, 2, 10, QChar(u'0'));
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

} // namespace

ContactSupportWindowController::ContactSupportWindowController(
    QVariantMap applicationInfo, ContactSupportWindowController_Delegate& delegate, Addresses addresses,
    FilePanel& filePanel, QWidget* parent)
    : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::WizardContactSupportWindow>()),
      applicationInfo_(std::move(applicationInfo)), delegate_(delegate), addresses_(std::move(addresses)),
      filePanel_(filePanel), computerName_(SystemReport().computerName()) {
    ui_->setupUi(this);
    profiler_ = new Profiler(this, delegate_, this);
    zendesk_ = new ZendeskController(this, addresses_.desk, this);
    amazon_ = std::make_unique<AmazonUploaderController>(this, addresses_.storage);
    network_ = new QNetworkAccessManager(this);
    // The panels take widgets out of the generated form, so they are built after setupUi. The
    // actions are connected last, once every widget they name is in place.
    setUpPanels();
    setUpTables();
    setUpInterface();
    connectActions();
    // Starts the chain of ticket-field requests. Each answer lands in
    // ticketFieldsInfoRetrievedWithFieldUniqueID, which asks for the next missing field.
    zendesk_->getTicketFieldsInfoWithID(QStringLiteral("tf_246855"));
}

ContactSupportWindowController::~ContactSupportWindowController() {
    // The uploader reports to this window: it goes first.
    amazon_.reset();
}

// Wraps a widget of the generated form in a window-modal dialog. Adding the widget to the dialog's
// layout moves it into the dialog, and it is shown explicitly so that it appears whenever the
// panel opens.
QDialog* ContactSupportWindowController::makePanel(QWidget* content) {
    auto* panel = new QDialog(this);
    panel->setWindowModality(Qt::WindowModal);
    // Named as its window wherever a window's name shows; untitled, it would show the executable's.
    panel->setWindowTitle(windowTitle());
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(content);
    content->show();
    return panel;
}

void ContactSupportWindowController::setUpPanels() {
    warningPanel_ = makePanel(ui_->collectingLogsWarningWindow);
    activityPanel_ = makePanel(ui_->activityLogWindow);
    deskUploadPanel_ = makePanel(ui_->uploadingFileWindow);
    largeUploadPanel_ = makePanel(ui_->uploadingLargeFileWindow);
    explanationPanel_ = makePanel(ui_->filesAttachedExplanationWindow);
    // The large-upload panel shows one of its views at a time: progress until told otherwise.
    ui_->uploadingFileErrorView->hide();
    ui_->uploadLargeFileWarningView->hide();
    // Escape closes a sheet without its buttons: the window's state stays as the buttons leave it.
    for (QDialog* panel : {warningPanel_, activityPanel_, deskUploadPanel_, largeUploadPanel_}) {
        // Rejecting, by Escape, hides a dialog; the handler shows it again at once, so only the
        // panel's own buttons end it. The explanation panel is left out of this list, and Escape
        // closes it.
        connect(panel, &QDialog::rejected, panel, [panel] { panel->show(); });
    }
}

// The ticket table has three columns: a check mark mirroring the ticket's "selected" flag, the
// ticket drawn by TicketCell, and a "View" column that the cellClicked handler treats as the link.
// Its rows take TicketCell's height.
void ContactSupportWindowController::setUpTables() {
    auto* tickets = ui_->ticketListingTableView;
    tickets->setColumnCount(3);
    tickets->setHorizontalHeaderLabels({QString(), QStringLiteral("tickets"), QStringLiteral("links")});
    tickets->horizontalHeader()->hide();
    tickets->verticalHeader()->hide();
    tickets->verticalHeader()->setDefaultSectionSize(TicketCell::rowHeight);
    tickets->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    tickets->setColumnWidth(0, 28);
    tickets->setColumnWidth(2, 60);
    tickets->setItemDelegateForColumn(1, new TicketCell(tickets));
    tickets->setSelectionBehavior(QAbstractItemView::SelectRows);
    tickets->setSelectionMode(QAbstractItemView::SingleSelection);
    tickets->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* files = ui_->uploadFilesTableView;
    files->setColumnCount(1);
    files->horizontalHeader()->hide();
    files->verticalHeader()->hide();
    files->horizontalHeader()->setStretchLastSection(true);
    files->setSelectionBehavior(QAbstractItemView::SelectRows);
    files->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void ContactSupportWindowController::setUpInterface() {
    QFont font = QApplication::font();
    font.setPointSize(13);
    for (DidChangeTextView* view : {ui_->problemDescriptionTextView, ui_->replyDescriptionTextView}) {
        view->setFont(font);
        view->setAcceptRichText(false);
        view->setDelegate(this);
    }
    // The extra height is added once, at setup, to make room for the list of involved documents.
    if (delegate_.showInvolvedDocumentsView()) {
        resize(width(), height() + kEnlargedHeight);
    }
    const QStringList requesterTypes{kSelect, QStringLiteral("end-user"), QStringLiteral("reseller"),
                                     QStringLiteral("third-party")};
    for (const QString& type : requesterTypes) {
        ui_->requesterType->addItem(type, type);
    }
    // incidentDateChosen relies on these indices: 0 is the placeholder, 1 "Just now" and 2 "On a
    // specific date".
    for (QComboBox* popUp : {ui_->occuredPopUpButton, ui_->occuredReplyPopUpButton}) {
        popUp->addItems(
            {QStringLiteral("Select…"), QStringLiteral("Just now"), QStringLiteral("On a specific date")});
    }
    const QDateTime now = QDateTime::currentDateTime();
    // The bounds are fixed against the time of setup and are not moved while the window stays
    // open.
    for (QDateTimeEdit* picker : {ui_->occuredDatePicker, ui_->occuredDateReplyPicker}) {
        picker->setMinimumDateTime(now.addSecs(-kPickerPastSeconds));
        picker->setDateTime(now);
    }
    ui_->occuredDateReplyPicker->setMaximumDateTime(now.addSecs(kReplyPickerFutureSeconds));
    for (QLabel* title : {ui_->navigationTitleField, ui_->thankYouTitleField}) {
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
    }
    ui_->contactSupportVersionLabel->setText(
        QStringLiteral("Version %1")
            .arg(applicationInfo_.value(QStringLiteral("contactSupportVersion")).toString()));
    ui_->emailField->clear();
    ui_->emailField->setFocus();
    // These labels show rich text. Their links go through openLink, which opens only https pages
    // and the run's own archive or folder.
    for (QLabel* label : {ui_->thankYouTextView, ui_->knowledgeBaseHyperLinkLabel}) {
        label->setTextFormat(Qt::RichText);
        label->setTextInteractionFlags(Qt::TextBrowserInteraction);
        label->setOpenExternalLinks(false);
        connect(label, &QLabel::linkActivated, this, &ContactSupportWindowController::openLink);
    }
    // These labels show text that comes from the desk or from the customer, such as the email,
    // ticket subjects and error text, so markup in it is shown literally.
    for (QLabel* label : {ui_->emailStatusLabel, ui_->noTicketsFoundField, ui_->informationLabel,
                          ui_->updatingTicketTitle, ui_->uploadingErrorTextField}) {
        label->setTextFormat(Qt::PlainText);
    }
    // The button bar has no layout of its own; its resize events re-place the buttons, in
    // eventFilter.
    ui_->buttonBar->installEventFilter(this);
    ui_->removeFilesButton->setEnabled(false);
    // No step shows these: the agreement and the already-searched answer are kept for the
    // customer's information file, and the rest hold nothing.
    const QList<QWidget*> unused{ui_->agreementView, ui_->stepLights, ui_->noConnectionLabel, ui_->test};
    for (QWidget* widget : unused) {
        widget->hide();
    }
    // The window starts on the New Ticket row, and contactTypeChose applies the visibility that
    // row calls for.
    selectContactType(NewTicket);
    contactTypeChose();
}

void ContactSupportWindowController::connectActions() {
    auto& ui = *ui_;
    // The continue button runs whatever the last setContinueVariant installed. Before any variant
    // is set the action is empty, and the click does nothing.
    connect(ui.nextButton, &QPushButton::clicked, this, [this] {
        if (continueAction_) {
            continueAction_();
        }
    });
    connect(ui.previousButton, &QPushButton::clicked, this,
            &ContactSupportWindowController::previousButtonPushed);
    for (QRadioButton* row :
         {ui.contactTypeNewTicketRow, ui.contactTypeUpdateTicketRow, ui.contactTypeCollectLogsRow}) {
        connect(row, &QRadioButton::clicked, this, &ContactSupportWindowController::contactTypeChose);
    }
    connect(ui.refreshButton, &QPushButton::clicked, this,
            &ContactSupportWindowController::refreshConnection);
    connect(ui.addFilesButton, &QPushButton::clicked, this, &ContactSupportWindowController::addFile);
    connect(ui.removeFilesButton, &QPushButton::clicked, this, &ContactSupportWindowController::removeFile);
    connect(ui.uploadFilesTableView, &QTableWidget::itemSelectionChanged, this, [this] {
        ui_->removeFilesButton->setEnabled(!ui_->uploadFilesTableView->selectedItems().isEmpty());
    });
    // Any edit to the address clears the red label and checks the address again. It also drops the
    // need to create an account, so a changed address is looked up afresh on Continue.
    connect(ui.emailField, &QLineEdit::textEdited, this, [this] {
        emailFieldAction();
        checkEmailAddress();
        needToCreateNewUser_ = false;
    });
    // Each edit stores the text in the profiler and clears the label's red once the text is
    // non-empty. After a failed logs-only send has set triedToSend_, finishing an edit runs the
    // whole check again.
    const auto field = [this](QLineEdit* edit, QLabel* label, std::function<void(const QString&)> store) {
        connect(edit, &QLineEdit::textEdited, this,
                [this, label, store = std::move(store)](const QString& text) {
                    store(text);
                    if (!text.isEmpty()) {
                        setLabelRed(label, false);
                    }
                });
        connect(edit, &QLineEdit::editingFinished, this, [this] {
            if (triedToSend_) {
                checkProfilerMissingInfos();
            }
        });
    };
    field(ui.yourNameField, ui.yourNameLabel, [this](const QString& v) { profiler_->setYourName(v); });
    field(ui.yourCompanyField, ui.yourCompanyLabel,
          [this](const QString& v) { profiler_->setYourCompany(v); });
    field(ui.endUserCompanyField, ui.endUserCompanyLabel,
          [this](const QString& v) { profiler_->setEndUserCompany(v); });
    field(ui.titleField, ui.titleLabel, [this](const QString& v) { profiler_->setTitle(v); });
    connect(ui.alreadySearchedInDBCheckBox, &QCheckBox::toggled, this,
            &ContactSupportWindowController::alreadySearchedInDBBoxAction);
    connect(ui.agreeCheckBox, &QCheckBox::toggled, this, &ContactSupportWindowController::agreeAction);
    connect(ui.requesterType, &QComboBox::activated, this,
            &ContactSupportWindowController::requesterTypeAction);
    connect(ui.occuredPopUpButton, &QComboBox::activated, this,
            &ContactSupportWindowController::occuredAction);
    connect(ui.occuredReplyPopUpButton, &QComboBox::activated, this,
            &ContactSupportWindowController::occuredReplyAction);
    // A picker's changes reach the profiler only while it is visible, that is after "On a specific
    // date". Dates set on hidden pickers, as showFormCommon does, leave the stored date alone.
    for (QDateTimeEdit* picker : {ui.occuredDatePicker, ui.occuredDateReplyPicker}) {
        connect(picker, &QDateTimeEdit::dateTimeChanged, this, [this, picker](const QDateTime& date) {
            if (picker->isVisible()) {
                profiler_->setOccuredDate(date);
            }
        });
    }
    // A click on any cell flags that ticket; a click in the "View" column also opens it on the
    // desk.
    connect(ui.ticketListingTableView, &QTableWidget::cellClicked, this, [this](int row, int column) {
        selectTicketRow(row);
        if (column == 2) {
            viewTicketOnline();
        }
    });
    connect(ui.collectingLogsContinueButton, &QPushButton::clicked, this,
            &ContactSupportWindowController::collectingLogsContinueClick);
    connect(ui.collectingLogsCancelButton, &QPushButton::clicked, this,
            &ContactSupportWindowController::collectingLogsCancelClick);
    connect(ui.filesAttachedExplanationButton, &QPushButton::clicked, this,
            [this] { beginSheetWithWindow(explanationPanel_); });
    connect(ui.filesAttachedExplanationReplyButton, &QPushButton::clicked, this,
            [this] { beginSheetWithWindow(explanationPanel_); });
    connect(ui.closeFilesAttachedExplanationButton, &QPushButton::clicked, this,
            [this] { endSheetWithWindow(explanationPanel_); });
    connect(ui.uploadingFileCancelButton, &QPushButton::clicked, this,
            &ContactSupportWindowController::cancelDeskUpload);
    connect(ui.cancelAmazonUploadButton, &QPushButton::clicked, this,
            &ContactSupportWindowController::cancelAmazonUpload);
    connect(ui.uploadingFileErrorResumeButton, &QPushButton::clicked, this,
            &ContactSupportWindowController::resumeMultiPartUpload);
    // The cancel of the too-large warning only hides the panel; the navigation buttons, switched
    // off before the upload, are switched back on here.
    connect(ui.uploadLargeFileCancelButton, &QPushButton::clicked, this, [this] {
        cancelUploadPushed();
        ui_->nextButton->setEnabled(true);
        ui_->previousButton->setEnabled(true);
    });
}

bool ContactSupportWindowController::eventFilter(QObject* watched, QEvent* event) {
    // On each resize of the button bar the buttons are laid out again with the continue width last
    // chosen.
    if (watched == ui_->buttonBar && event->type() == QEvent::Resize) {
        layOutButtons(continueWidth_);
    }
    return QWidget::eventFilter(watched, event);
}

void ContactSupportWindowController::beginSheetWithWindow(QDialog* panel) {
    // open shows the window-modal dialog and returns at once; the wizard goes on while it shows.
    panel->open();
}

void ContactSupportWindowController::endSheetWithWindow(QDialog* panel) {
    // hide rather than reject, so the handler that re-shows rejected panels does not fire.
    panel->hide();
}

// Steps and navigation.

void ContactSupportWindowController::layOutButtons(int continueWidth) {
    // The width is kept so that later resizes of the bar reuse it. The version label takes the
    // space left of the back button, never less than zero.
    continueWidth_ = continueWidth;
    const int barWidth = ui_->buttonBar->width();
    const int y = (ui_->buttonBar->height() - kButtonHeight) / 2;
    const int nextX = barWidth - kButtonMargin - continueWidth;
    ui_->nextButton->setGeometry(nextX, y, continueWidth, kButtonHeight);
    ui_->previousButton->setGeometry(nextX - kBackOffset, y, kBackOffset - 6, kButtonHeight);
    ui_->contactSupportVersionLabel->setGeometry(
        kButtonMargin, y, std::max(0, nextX - kBackOffset - kButtonMargin), kButtonHeight);
}

void ContactSupportWindowController::setContinueVariant(ContinueVariant variant) {
    // Each variant sizes the continue button to its label and installs the action it runs.
    // SubmitNewTicket also sets action_ to SubmitTicket, so a finished archive goes on to the
    // ticket. Done sets action_ to CollectLogsOnly.
    switch (variant) {
    case ContinueVariant::Next:
        layOutButtons(97);
        ui_->nextButton->setText(QStringLiteral("Continue"));
        continueAction_ = [this] { nextButtonPushed(); };
        break;
    case ContinueVariant::SubmitNewTicket:
        layOutButtons(158);
        ui_->nextButton->setText(QStringLiteral("Submit New Ticket"));
        continueAction_ = [this] { submitNewTicket(); };
        action_ = SubmitTicket;
        break;
    case ContinueVariant::UpdateTicket:
        layOutButtons(127);
        ui_->nextButton->setText(QStringLiteral("Update Ticket"));
        continueAction_ = [this] { updateTicketFromRelatedTickets(); };
        break;
    case ContinueVariant::CollectLogs:
        layOutButtons(125);
        ui_->nextButton->setText(QStringLiteral("Collect Logs…"));
        continueAction_ = [this] { collectAndSave(); };
        break;
    case ContinueVariant::Done:
        layOutButtons(97);
        ui_->nextButton->setText(QStringLiteral("Done"));
        continueAction_ = [this] { done(); };
        ui_->previousButton->setEnabled(false);
        ui_->nextButton->setEnabled(true);
        action_ = CollectLogsOnly;
        break;
    }
}

void ContactSupportWindowController::hideAllViewInContentView() {
    // Hides every page of the steps stack, so only the page showStep shows next is visible.
    for (int i = 0; i < ui_->steps->count(); ++i) {
        ui_->steps->widget(i)->hide();
    }
}

void ContactSupportWindowController::showStep(QWidget* step, const QString& title) {
    hideAllViewInContentView();
    ui_->navigationTitleField->setText(title);
    ui_->steps->setCurrentWidget(step);
    step->show();
}

// Returns the contact-type value of the checked row, or -1 when no row is checked.
int ContactSupportWindowController::selectedContactType() const {
    if (ui_->contactTypeNewTicketRow->isChecked()) {
        return NewTicket;
    }
    if (ui_->contactTypeUpdateTicketRow->isChecked()) {
        return UpdateTicket;
    }
    return ui_->contactTypeCollectLogsRow->isChecked() ? CollectLogs : -1;
}

void ContactSupportWindowController::selectContactType(int row) {
    QRadioButton* rows[] = {ui_->contactTypeNewTicketRow, ui_->contactTypeUpdateTicketRow,
                            ui_->contactTypeCollectLogsRow};
    // row is used directly as an index into the three rows, so it must be one of the three
    // contact-type values, and they must number the rows in this order.
    rows[row]->setChecked(true);
}

void ContactSupportWindowController::setContactRowsEnabled(bool enabled) {
    // The collect-logs row is never switched off, so logs can still be collected without the desk.
    ui_->contactTypeNewTicketRow->setEnabled(enabled);
    ui_->contactTypeUpdateTicketRow->setEnabled(enabled);
}

void ContactSupportWindowController::showWindow() {
    hideAllViewInContentView();
    show();
    raise();
    showContactView();
    // Whether the profile was gathered before is forgotten, which keeps the send button off until
    // a new profile arrives. The logs warning sheet opens over the first step.
    systemProfileRetrieved_ = false;
    updateSendButton();
    checkConnectionToZendesk();
    beginSheetWithWindow(warningPanel_);
}

void ContactSupportWindowController::collectingLogsContinueClick() {
    // Continuing past the warning resets the profile flag again and checks the desk connection
    // afresh.
    systemProfileRetrieved_ = false;
    updateSendButton();
    ui_->nextButton->setEnabled(true);
    checkConnectionToZendesk();
    endSheetWithWindow(warningPanel_);
}

void ContactSupportWindowController::collectingLogsCancelClick() {
    endSheetWithWindow(warningPanel_);
    close();
}

void ContactSupportWindowController::refreshConnection() {
    checkConnectionToZendesk();
}

// Tries the desk's home page, always from the network and without following redirects. Only a
// reply with no error and status 200 counts as connected, so a redirect counts as a failure.
void ContactSupportWindowController::checkConnectionToZendesk() {
    ui_->refreshButton->hide();
    setInformationString(QStringLiteral("Trying to connect to zendesk…"),
                         palette().color(QPalette::WindowText), false);
    QNetworkRequest request(deskPage(QStringLiteral("/home")));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(static_cast<int>(transferTimeout_.count()));
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (reply->error() == QNetworkReply::NoError && status.toInt() == 200) {
            connectedToZendesk_ = true;
            setInformationString({}, palette().color(QPalette::WindowText), true);
            updateContactViewAccordingToConnection();
            return;
        }
        // A failure is declared only when the reply has a network error or an HTTP status. A reply
        // with neither leaves the connection state and the message as they were.
        if (reply->error() != QNetworkReply::NoError || status.isValid()) {
            connectedToZendesk_ = false;
            zendeskConnectionDidFail();
        }
    });
}

void ContactSupportWindowController::updateContactViewAccordingToConnection() {
    // Without the desk, only logs collection is possible: the email part is hidden, the ticket
    // rows are switched off and the logs row is checked.
    if (!connectedToZendesk_) {
        ui_->zendeskEmailView->hide();
        setContactRowsEnabled(false);
        selectContactType(CollectLogs);
        return;
    }
    setContactRowsEnabled(true);
    const bool collect = selectedContactType() == CollectLogs;
    ui_->zendeskEmailView->setVisible(!collect);
    if (!collect) {
        ui_->emailField->setFocus();
    }
}

void ContactSupportWindowController::zendeskConnectionDidFail() {
    gotoContactViewAndChooseCollectLogs();
}

void ContactSupportWindowController::gotoContactViewAndChooseCollectLogs() {
    // A ticket request that has gone out cannot be taken back: its own answer, then the reply's
    // attached files, end the run with the confirmation or the error step.
    if (ticketRequestCommitted()) {
        return;
    }
    // Uploads still showing are given up, so that no late answer of theirs can make a ticket.
    if (deskUploadPanel_->isVisible() || largeUploadPanel_->isVisible()) {
        giveUpUploads();
    }
    selectContactType(CollectLogs);
    showContactView();
    ui_->previousButton->setEnabled(false);
    ui_->nextButton->setEnabled(true);
    ui_->zendeskEmailView->hide();
    setContactRowsEnabled(false);
    // The refresh button is shown only here, so the customer can try the connection again;
    // checkConnectionToZendesk hides it once more.
    ui_->refreshButton->show();
    setInformationString(QStringLiteral("We could not connect to the Quorvel Support Desk."), kRed, true);
}

void ContactSupportWindowController::showContactView() {
    // Back on the first step, any plan to create an account and any chosen incident date are
    // dropped. Continue works only while a row is checked.
    needToCreateNewUser_ = false;
    showStep(ui_->contactTypeView, QStringLiteral("Welcome"));
    setEmailStatus({}, palette().color(QPalette::WindowText));
    ui_->verifiedImageView->hide();
    if (selectedContactType() != CollectLogs) {
        ui_->emailField->setFocus();
        checkEmailAddress();
    }
    profiler_->setOccuredDate(std::nullopt);
    setContinueVariant(ContinueVariant::Next);
    ui_->nextButton->setEnabled(selectedContactType() >= 0);
    ui_->previousButton->setEnabled(false);
}

void ContactSupportWindowController::contactTypeChose() {
    // Both ticket rows need an email address, so the email part is shown and checked again.
    // Collecting logs needs no address, and Continue is enabled at once.
    if (selectedContactType() != CollectLogs) {
        ui_->emailField->setFocus();
        ui_->zendeskEmailView->show();
        checkEmailAddress();
        return;
    }
    ui_->emailField->clearFocus();
    ui_->missingInfosLabel->hide();
    setLabelRed(ui_->emailLabel, false);
    ui_->zendeskEmailView->hide();
    ui_->emailStatusLabel->hide();
    ui_->nextButton->setEnabled(true);
}

// Returns true when the address is invalid, the reverse of a usual check. The cleaned text is
// written back only when it differs, so typing is not disturbed on every edit. The label turns red
// only in the single-@ case, while the status line shows for every invalid address. A valid
// address is stored in the profiler.
bool ContactSupportWindowController::checkEmailAddress() {
    const auto check = rules::checkEmailAddress(ui_->emailField->text());
    if (ui_->emailField->text() != check.cleaned) {
        ui_->emailField->setText(check.cleaned);
    }
    if (!check.invalid) {
        setEmailStatus({}, palette().color(QPalette::WindowText));
        profiler_->setEmail(check.cleaned);
        return false;
    }
    if (check.singleAt) {
        setLabelRed(ui_->emailLabel, true);
    }
    setEmailStatus(kInvalidEmail, kRed);
    return true;
}

void ContactSupportWindowController::emailFieldAction() {
    setLabelRed(ui_->emailLabel, false);
}

void ContactSupportWindowController::setEmailStatus(const QString& text, const QColor& color) {
    ui_->emailStatusLabel->setText(text);
    QPalette p = ui_->emailStatusLabel->palette();
    p.setColor(QPalette::WindowText, color);
    ui_->emailStatusLabel->setPalette(p);
    // The status line takes no room while it has no text.
    ui_->emailStatusLabel->setVisible(!text.isEmpty());
}

void ContactSupportWindowController::setLabelRed(QWidget* label, bool red) {
    QPalette p = label->palette();
    // Passing false restores the window's own text colour rather than some earlier colour.
    p.setColor(QPalette::WindowText, red ? kRed : palette().color(QPalette::WindowText));
    label->setPalette(p);
}

void ContactSupportWindowController::restoreLabels() {
    for (QWidget* label :
         {static_cast<QWidget*>(ui_->yourNameLabel), static_cast<QWidget*>(ui_->yourCompanyLabel),
          static_cast<QWidget*>(ui_->requesterTypeLabel), static_cast<QWidget*>(ui_->endUserCompanyLabel),
          static_cast<QWidget*>(ui_->titleLabel), static_cast<QWidget*>(ui_->problemDescriptionLabel),
          static_cast<QWidget*>(ui_->occuredLabel), static_cast<QWidget*>(ui_->replyDescriptionLabel),
          static_cast<QWidget*>(ui_->occuredReplyLabel), static_cast<QWidget*>(ui_->emailLabel)}) {
        setLabelRed(label, false);
    }
}

void ContactSupportWindowController::nextButtonPushed() {
    ui_->previousButton->setEnabled(true);
    QWidget* step = ui_->steps->currentWidget();
    // The order matters: the ticket list and the confirmation step are handled before the contact
    // step's checks, which apply only on the first page.
    if (step == ui_->ticketsView) {
        showUpdateView();
        return;
    }
    if (step == ui_->thankYouView) {
        setContinueVariant(ContinueVariant::Done);
        return;
    }
    if (selectedContactType() == CollectLogs) {
        action_ = CollectLogsOnly;
        showCollectLogsView();
        return;
    }
    // checkEmailAddress returns true for an invalid address.
    if (checkEmailAddress()) {
        shakeWindow();
        return;
    }
    // An empty field passes checkEmailAddress's check, but an address is still required to reach
    // the desk.
    if (profiler_->email().isEmpty() || ui_->emailField->text().isEmpty()) {
        setLabelRed(ui_->emailLabel, true);
        setEmailStatus(kInvalidEmail, kRed);
        shakeWindow();
        return;
    }
    setEmailStatus({}, palette().color(QPalette::WindowText));
    // An address with no account goes straight to the form; the account is made when the ticket is
    // submitted.
    if (needToCreateNewUser_) {
        showSubmitView();
        return;
    }
    ui_->previousButton->setEnabled(false);
    setInformationString(QStringLiteral("Validating email address…"), palette().color(QPalette::WindowText),
                         false);
    // Continue stays off until the desk's answer reaches userInfoRetrieved or
    // userInfoRetrievedFailed.
    zendesk_->getUserInfoWithEmail(profiler_->email());
    ui_->nextButton->setEnabled(false);
}

void ContactSupportWindowController::userInfoRetrieved() {
    setInformationString({}, palette().color(QPalette::WindowText), true);
    const int row = selectedContactType();
    // The desk controller's user state picks the branch. State 2 stops on the contact step and
    // shakes the window, and for New Ticket it marks an account to be made, so the next Continue
    // leads to the form. State 1 asks the desk to verify the user. Any other state counts as valid
    // and moves on after kDelayMs.
    switch (zendesk_->zendeskUserState()) {
    case 2:
        if (row == UpdateTicket) {
            setEmailStatus(
                QStringLiteral("Email does not exist in our support desk.\nPlease verify it and try again."),
                kRed);
        } else if (row == NewTicket) {
            setEmailStatus(texts::noAccountCreateOne(profiler_->email()), kRed);
            needToCreateNewUser_ = true;
        }
        ui_->nextButton->setEnabled(true);
        ui_->previousButton->setEnabled(false);
        shakeWindow();
        break;
    case 1:
        zendesk_->verifyUserWithEmail(profiler_->email());
        ui_->nextButton->setEnabled(true);
        break;
    default:
        setEmailStatus(QStringLiteral("Email address is valid"), kGreen);
        ui_->verifiedImageView->show();
        if (row == UpdateTicket) {
            ui_->noTicketsFoundField->hide();
            ui_->ticketListingTableView->show();
            // The timer belongs to the window, so it does not fire once the window is gone.
            QTimer::singleShot(kDelayMs, this, [this] { showListingTicketsAfterDelay(); });
        } else if (row == NewTicket) {
            QTimer::singleShot(kDelayMs, this, [this] { showSubmitViewAfterDelay(); });
        }
        break;
    }
}

void ContactSupportWindowController::userHasBeenVerified() {
    if (selectedContactType() == UpdateTicket) {
        // Only an update needs the verified user's tickets; a new ticket waits for the next
        // Continue.
        showListingTicketsAfterDelay();
    }
}

void ContactSupportWindowController::showListingTicketsAfterDelay() {
    ui_->ticketListingProgressIndicator->show();
    ui_->nextButton->setEnabled(true);
    zendesk_->getTicketsWithCustomerEmail(profiler_->email());
    showTicketsView();
    // The status text stays as it is and is turned red.
    setEmailStatus(ui_->emailStatusLabel->text(), kRed);
}

void ContactSupportWindowController::showSubmitViewAfterDelay() {
    ui_->previousButton->setEnabled(true);
    ui_->nextButton->setEnabled(true);
    showSubmitView();
    setEmailStatus({}, palette().color(QPalette::WindowText));
}

void ContactSupportWindowController::userInfoRetrievedFailed() {
    QRVAlertUtilities::runWarningAlertPanelWithTitle(QStringLiteral("Connection failed !"),
                                                     texts::connectionFailedMessage(deskPage({})),
                                                     {QStringLiteral("OK")});
    // With the desk unreachable, the window falls back to logs-only collection.
    gotoContactViewAndChooseCollectLogs();
}

void ContactSupportWindowController::newUserCreated() {
    // The flag is cleared first, so submitNewTicket sends the ticket this time instead of making
    // the account again. newUserCreated_ picks the confirmation that also tells of the new
    // account.
    needToCreateNewUser_ = false;
    newUserCreated_ = true;
    submitNewTicket();
}

void ContactSupportWindowController::setUserID(const QString& userID) {
    userID_ = userID;
}

void ContactSupportWindowController::ticketFieldsInfoRetrievedWithFieldUniqueID(const QString&) {
    // The three ticket fields are fetched one at a time. Each answer, whatever its argument, asks
    // for the first field still unknown. Once all three are known, the device model is requested,
    // and its answer becomes a desk field tag in deviceModelNameRetrieved.
    const auto& known = zendesk_->ticketFieldsInfoDict();
    for (const QString& key :
         {QStringLiteral("tf_246855"), QStringLiteral("tf_254783"), QStringLiteral("tf_263331")}) {
        if (!known.contains(key)) {
            zendesk_->getTicketFieldsInfoWithID(key);
            return;
        }
    }
    profiler_->getDeviceModelName();
}

void ContactSupportWindowController::deviceModelNameRetrieved() {
    // A missing model name is sent as an empty tag.
    zendesk_->setZendeskFieldTagForDeviceModelName(profiler_->deviceModelName().value_or(QString()));
}

// Ticket list and reply step.

void ContactSupportWindowController::showTicketsView() {
    // Large uploads stay off until the chosen ticket's own answer reaches showUpdateTicketPanel.
    // Continue waits for a row to be picked.
    canUploadFilesToAmazon_ = false;
    showStep(ui_->ticketsView, QStringLiteral("Select the Ticket you want to update"));
    reloadTickets();
    ui_->ticketListingTableView->clearSelection();
    setContinueVariant(ContinueVariant::Next);
    ui_->nextButton->setEnabled(false);
}

void ContactSupportWindowController::ticketListingRetrieved() {
    ui_->ticketListingProgressIndicator->hide();
    ui_->previousButton->setEnabled(true);
    // With no tickets, the table is replaced by a message naming the address and the desk's host.
    const bool none = zendesk_->relatedTickets().isEmpty();
    ui_->ticketListingTableView->setVisible(!none);
    ui_->noTicketsFoundField->setVisible(none);
    if (none) {
        ui_->noTicketsFoundField->setText(
            texts::noTicketsFound(profiler_->email(), addresses_.desk.baseURL.host()));
    }
    reloadTickets();
}

void ContactSupportWindowController::reloadTickets() {
    const auto& tickets = zendesk_->relatedTickets();
    auto* table = ui_->ticketListingTableView;
    // The table is rebuilt from the desk controller's list each time. Its signals are blocked
    // meanwhile, so the rebuild fires no selection handlers.
    QSignalBlocker blocker(table);
    table->setRowCount(static_cast<int>(tickets.size()));
    for (int row = 0; row < tickets.size(); ++row) {
        auto* flag = new QTableWidgetItem;
        flag->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        flag->setCheckState(tickets[row].value(QStringLiteral("selected")).toBool() ? Qt::Checked
                                                                                    : Qt::Unchecked);
        table->setItem(row, 0, flag);
        auto* entry = new QTableWidgetItem;
        // The whole ticket map is stored in the cell, and TicketCell draws it.
        entry->setData(Qt::DisplayRole, tickets[row]);
        table->setItem(row, 1, entry);
        auto* links = new QTableWidgetItem(QStringLiteral("View"));
        links->setToolTip(
            QStringLiteral("Opens a webbrowser to view the ticket online. Will require to enter the "
                           "login and password of the account."));
        table->setItem(row, 2, links);
    }
}

void ContactSupportWindowController::selectTicketRow(int row) {
    // Flags exactly the clicked ticket and unflags the others. The list is written back to the
    // desk controller, where selectedTicket reads it. A row outside the list unflags every ticket
    // and leaves Continue off.
    QList<QVariantMap> tickets = zendesk_->relatedTickets();
    for (int i = 0; i < tickets.size(); ++i) {
        tickets[i].insert(QStringLiteral("selected"), i == row);
    }
    zendesk_->setRelatedTickets(tickets);
    reloadTickets();
    ui_->ticketListingTableView->selectRow(row);
    ui_->nextButton->setEnabled(row >= 0 && row < tickets.size());
}

std::optional<QVariantMap> ContactSupportWindowController::selectedTicket() const {
    // Returns the first flagged ticket, or nullopt when none is flagged.
    for (const auto& ticket : zendesk_->relatedTickets()) {
        if (ticket.value(QStringLiteral("selected")).toBool()) {
            return ticket;
        }
    }
    return std::nullopt;
}

void ContactSupportWindowController::viewTicketOnline() {
    const auto ticket = selectedTicket();
    if (!ticket) {
        return;
    }
    const QUrl page = ticketPage(ticket->value(QStringLiteral("ticketID")).toString());
    // Whether the browser opened is only written to the log.
    const bool opened = QDesktopServices::openUrl(page);
    consoleLog(opened
                   ? QStringLiteral("Contact Quorvel Support: ZendeskTickets: Opened successfully.")
                   : QStringLiteral("Contact Quorvel Support: ZendeskTickets: Error: Failed to open URL."));
}

void ContactSupportWindowController::showUpdateView() {
    ui_->ticketListingProgressIndicator->show();
    const auto ticket = selectedTicket();
    if (!ticket) {
        return;
    }
    ui_->updatingTicketTitle->setText(QStringLiteral("#%1 - %2")
                                          .arg(ticket->value(QStringLiteral("ticketID")).toString(),
                                               ticket->value(QStringLiteral("subject")).toString()));
    // The desk's answer about large-file uploads arrives as showUpdateTicketPanel, which shows the
    // reply step.
    zendesk_->getTicketAllowLargeFileUpload(ticket->value(QStringLiteral("ticketID")).toString());
}

void ContactSupportWindowController::showUpdateTicketPanel(bool allowLargeFileUpload) {
    // Files chosen for an earlier reply or form are cleared. The shared file list moves into the
    // reply step, and it shows when the delegate wants involved documents or the ticket takes
    // large files.
    profiler_->setFilesInvolved({});
    reloadFilesList();
    canUploadFilesToAmazon_ = allowLargeFileUpload;
    placeFilesList(ui_->uploadFilesReplyHost);
    ui_->uploadFilesView->setVisible(delegate_.showInvolvedDocumentsView() || allowLargeFileUpload);
    ui_->occuredReplyPopUpButton->setCurrentIndex(0);
    ui_->occuredDateReplyPicker->hide();
    ui_->occuredReplyStar->hide();
    restoreLabels();
    showStep(ui_->updateTicketView, QStringLiteral("Description"));
    setContinueVariant(ContinueVariant::UpdateTicket);
    ui_->ticketListingProgressIndicator->hide();
}

// Forms.

void ContactSupportWindowController::placeFilesList(QWidget* host) {
    // The same file list serves both forms. It is moved only when it belongs to another host,
    // whose layout must exist.
    if (ui_->uploadFilesView->parentWidget() != host) {
        host->layout()->addWidget(ui_->uploadFilesView);
    }
}

void ContactSupportWindowController::showSubmitView() {
    ui_->filesAttachedExplanationButton->show();
    // A name the desk already knows for this account fills the field and the profiler.
    if (!zendesk_->userName().isEmpty()) {
        ui_->yourNameField->setText(zendesk_->userName());
        profiler_->setYourName(zendesk_->userName());
    }
    interfaceWithoutUserInfos_ = false;
    showFormCommon(true);
}

void ContactSupportWindowController::showCollectLogsView() {
    ui_->filesAttachedExplanationButton->hide();
    interfaceWithoutUserInfos_ = true;
    showFormCommon(false);
}

void ContactSupportWindowController::showFormCommon(bool newTicket) {
    ui_->occuredPopUpButton->setCurrentIndex(0);
    ui_->occuredDatePicker->hide();
    ui_->occuredStar->hide();
    restoreLabels();
    // Only a new ticket asks for the customer's details and offers to attach logs. The logs-only
    // form hides them, and interfaceWithoutUserInfos_ keeps checkProfilerMissingInfos from
    // requiring them.
    const bool rowZero = selectedContactType() == NewTicket;
    ui_->userInfosView->setVisible(rowZero);
    placeFilesList(ui_->uploadFilesHost);
    ui_->uploadFilesView->setVisible(delegate_.showInvolvedDocumentsView());
    ui_->attachFileCheckBox->setVisible(rowZero);
    ui_->occuredDatePicker->setDateTime(QDateTime::currentDateTime());
    // The label draws rich text in its own font: the link stays the size of the text beside it.
    ui_->knowledgeBaseHyperLinkLabel->setText(
        texts::link(deskPage(QStringLiteral("/hc")), QStringLiteral("Help Center")));
    // The end user's company is shown for the requester type already chosen, not only after a new
    // choice.
    showEndUserCompany(ui_->requesterType->currentIndex());
    showStep(ui_->profilerView, QStringLiteral("Description"));
    setContinueVariant(newTicket ? ContinueVariant::SubmitNewTicket : ContinueVariant::CollectLogs);
}

void ContactSupportWindowController::incidentDateChosen(int index, bool reply) {
    QDateTimeEdit* picker = reply ? ui_->occuredDateReplyPicker : ui_->occuredDatePicker;
    QLabel* star = reply ? ui_->occuredReplyStar : ui_->occuredStar;
    // Index 2 shows the picker and stores its date; the reply picker is first reset to now. Index
    // 1 stores now and hides the picker. Index 0 clears the date, which the checks then report as
    // missing.
    if (index > 1) {
        if (reply) {
            picker->setDateTime(QDateTime::currentDateTime());
        }
        picker->show();
        star->show();
        profiler_->setOccuredDate(picker->dateTime());
        return;
    }
    picker->hide();
    star->hide();
    if (index == 1) {
        const QDateTime now = QDateTime::currentDateTime();
        profiler_->setOccuredDate(now);
        picker->setDateTime(now);
    } else {
        profiler_->setOccuredDate(std::nullopt);
    }
}

void ContactSupportWindowController::occuredAction() {
    incidentDateChosen(ui_->occuredPopUpButton->currentIndex(), false);
}

void ContactSupportWindowController::occuredReplyAction() {
    incidentDateChosen(ui_->occuredReplyPopUpButton->currentIndex(), true);
}

void ContactSupportWindowController::requesterTypeAction() {
    const int index = ui_->requesterType->currentIndex();
    // The requester label stays red while the placeholder, index 0, is chosen.
    profiler_->setRequesterType(ui_->requesterType->currentData().toString());
    setLabelRed(ui_->requesterTypeLabel, index == 0);
    showEndUserCompany(index);
}

// Only a reseller or a third party answers for an end user's company.
void ContactSupportWindowController::showEndUserCompany(int requesterTypeIndex) {
    // The requester list holds Select, end-user, reseller and third-party at indices 0 to 3, so
    // indices 2 and 3 show the field.
    const bool shown = requesterTypeIndex >= 2;
    ui_->endUserCompanyLabel->setVisible(shown);
    ui_->endUserCompanyStar->setVisible(shown);
    ui_->endUserCompanyField->setVisible(shown);
}

void ContactSupportWindowController::textViewDidChangeText() {
    // Both labels are updated on any change, each red while its own text view is empty.
    setLabelRed(ui_->problemDescriptionLabel, ui_->problemDescriptionTextView->toPlainText().isEmpty());
    setLabelRed(ui_->replyDescriptionLabel, ui_->replyDescriptionTextView->toPlainText().isEmpty());
}

// Returns true when something is missing. All labels are reset first, so only the current gaps
// turn red. A text field counts only when both the profiler's value and the field's text are
// non-empty. The incident date is always checked; the customer's details and the description only
// when the form shows them.
bool ContactSupportWindowController::checkProfilerMissingInfos() {
    restoreLabels();
    profiler_->setProblemDescription(ui_->problemDescriptionTextView->toPlainText());
    bool missing = false;
    const auto mark = [&](QWidget* label, bool isMissing) {
        if (isMissing) {
            setLabelRed(label, true);
            missing = true;
        }
    };
    mark(ui_->occuredLabel, !profiler_->storedOccuredDate() || ui_->occuredPopUpButton->currentIndex() == 0);
    if (!interfaceWithoutUserInfos_) {
        // The end user's company is required only while its field is shown, that is for resellers
        // and third parties.
        if (ui_->endUserCompanyField->isVisibleTo(ui_->userInfosView)) {
            mark(ui_->endUserCompanyLabel,
                 profiler_->endUserCompany().isEmpty() || ui_->endUserCompanyField->text().isEmpty());
        }
        mark(ui_->yourNameLabel, profiler_->yourName().isEmpty() || ui_->yourNameField->text().isEmpty());
        mark(ui_->yourCompanyLabel,
             profiler_->yourCompany().isEmpty() || ui_->yourCompanyField->text().isEmpty());
        mark(ui_->titleLabel, profiler_->title().isEmpty() || ui_->titleField->text().isEmpty());
        mark(ui_->requesterTypeLabel, profiler_->requesterType().isEmpty() ||
                                          profiler_->requesterType() == kSelect ||
                                          ui_->requesterType->currentIndex() == 0);
        mark(ui_->problemDescriptionLabel, profiler_->problemDescription().isEmpty());
    }
    // The missing-fields line is set each time but shown only when something is missing.
    ui_->missingInfosLabel->setText(kMissingFields);
    ui_->missingInfosLabel->setVisible(missing);
    setLabelRed(ui_->missingInfosLabel, true);
    return missing;
}

// The reply needs a chosen incident date and some text; it returns true when either is missing.
bool ContactSupportWindowController::checkUpdateTickerMissingInfo() {
    restoreLabels();
    bool missing = false;
    if (!profiler_->storedOccuredDate() || ui_->occuredReplyPopUpButton->currentIndex() == 0) {
        setLabelRed(ui_->occuredReplyLabel, true);
        missing = true;
    }
    if (ui_->replyDescriptionTextView->toPlainText().isEmpty()) {
        setLabelRed(ui_->replyDescriptionLabel, true);
        missing = true;
    }
    return missing;
}

void ContactSupportWindowController::submitNewTicket() {
    // Once a ticket request has gone out, another press of Submit is ignored.
    if (ticketRequestCommitted()) {
        return;
    }
    // Taking focus away ends any edit in progress before the fields are checked.
    if (QWidget* focused = focusWidget()) {
        focused->clearFocus();
    }
    if (checkProfilerMissingInfos()) {
        shakeWindow();
        return;
    }
    // For an end user, the end-user company copies the customer's company before anything is sent.
    if (profiler_->requesterType() == kEndUser) {
        profiler_->setEndUserCompany(profiler_->yourCompany());
    }
    // The account is made first; its answer reaches newUserCreated, which calls this method again.
    if (needToCreateNewUser_) {
        zendesk_->createUserWithEmail(profiler_->email(), profiler_->yourName());
        return;
    }
    if (!ui_->attachFileCheckBox->isChecked()) {
        submitTheTicketToZendesk();
        return;
    }
    // With logs attached, the ticket waits for the archive: supportArchiveMade submits it, since
    // action_ was set to SubmitTicket with the continue variant.
    startCollection();
}

void ContactSupportWindowController::collectAndSave() {
    if (checkProfilerMissingInfos()) {
        // From now on, finishing an edit re-runs the check, so the red labels follow the
        // customer's corrections.
        triedToSend_ = true;
        shakeWindow();
        return;
    }
    startCollectionRun();
    // When the profile is already there, systemProfileRetrieved is called now. It re-enables the
    // button and, on the logs-only path, zips only a run whose logs are already collected.
    if (systemProfileRetrieved_) {
        systemProfileRetrieved();
    } else {
        retrieveXMLProfile();
    }
    // The folder panel answers before it returns: asked last, its cancel leaves the step usable.
    setLogsCollectionLocationPath();
}

void ContactSupportWindowController::done() {
    close();
}

void ContactSupportWindowController::addFile() {
    FilePanelOptions options;
    options.mode = FilePanelOptions::Mode::ChooseFile;
    options.prompt = QStringLiteral("Select");
    options.allowsMultipleSelection = true;
    options.parentWindow = this;
    const FilePanelResult result = filePanel_.runModal(options, nullptr, {});
    if (!result.ok) {
        return;
    }
    QStringList files = profiler_->filesInvolved();
    // Paths already in the list are skipped, so choosing a file twice adds it once.
    for (const QString& path : result.paths) {
        if (!files.contains(path)) {
            files << path;
        }
    }
    profiler_->setFilesInvolved(files);
    reloadFilesList();
    // Going over the maximum shows the error and stops Continue; removeFile lifts both once the
    // count is back within bounds.
    if (files.size() > rules::maximumAttachedFiles) {
        ui_->uploadingErrorFilesMaximumTextField->show();
        ui_->nextButton->setEnabled(false);
    }
}

void ContactSupportWindowController::removeFile() {
    QStringList files = profiler_->filesInvolved();
    QList<int> rows;
    for (const QModelIndex& index : ui_->uploadFilesTableView->selectionModel()->selectedRows()) {
        rows << index.row();
    }
    // Rows are removed from the highest down, so each index still names the same file. Rows 1 and
    // 3 of [a, b, c, d] leave [a, c].
    std::sort(rows.rbegin(), rows.rend());
    for (int row : rows) {
        files.removeAt(row);
    }
    profiler_->setFilesInvolved(files);
    reloadFilesList();
    if (files.size() <= rules::maximumAttachedFiles) {
        ui_->uploadingErrorFilesMaximumTextField->hide();
        ui_->nextButton->setEnabled(true);
    }
}

void ContactSupportWindowController::reloadFilesList() {
    const QStringList files = profiler_->filesInvolved();
    auto* table = ui_->uploadFilesTableView;
    table->setRowCount(static_cast<int>(files.size()));
    for (int row = 0; row < files.size(); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(files[row]));
    }
}

void ContactSupportWindowController::shakeWindow() {
    const QPoint origin = pos();
    // The window moves 2% of its width, at least 1 px: 14 px for a window 700 wide. The animation
    // deletes itself when it stops.
    const int d = std::max(1, width() * 2 / 100);
    auto* shake = new QPropertyAnimation(this, "pos", this);
    shake->setDuration(kShakeMs);
    shake->setKeyValueAt(0, origin);
    shake->setKeyValueAt(0.2, origin - QPoint(d, 0));
    shake->setKeyValueAt(0.4, origin + QPoint(d, 0));
    shake->setKeyValueAt(0.6, origin - QPoint(d, 0));
    shake->setKeyValueAt(0.8, origin + QPoint(d, 0));
    shake->setKeyValueAt(1, origin);
    shake->start(QAbstractAnimation::DeleteWhenStopped);
}

void ContactSupportWindowController::setInformationString(const QString& text, const QColor& color,
                                                          bool hideIndicator) {
    QString shown = text;
    QColor shade = color;
    bool indicator = !hideIndicator;
    // While a profile is being gathered, clearing the line shows the gathering message and
    // indicator instead, so the wait stays visible.
    if (text.isEmpty() && xmlSystemProfileRunningRetrieving_) {
        shown = QStringLiteral("Retrieving System Profile…");
        shade = palette().color(QPalette::WindowText);
        indicator = true;
    }
    ui_->indicator->setVisible(indicator);
    ui_->informationLabel->setText(shown);
    setLabelRed(ui_->informationLabel, false);
    QPalette p = ui_->informationLabel->palette();
    p.setColor(QPalette::WindowText, shade);
    ui_->informationLabel->setPalette(p);
    ui_->informationLabel->setVisible(!shown.isEmpty());
}

void ContactSupportWindowController::previousButtonPushed() {
    QWidget* step = ui_->steps->currentWidget();
    // Any step left by Back starts with the default confirmation title again, whatever a failure
    // confirmation had set.
    ui_->thankYouTitleField->setText(QStringLiteral("Thank you!"));
    if (step == ui_->contactTypeView) {
        return;
    }
    // Back to the first step checks the desk connection again, since the customer may be returning
    // after a failure.
    if (step == ui_->ticketsView || step == ui_->profilerView) {
        checkConnectionToZendesk();
        showContactView();
    } else if (step == ui_->thankYouView) {
        // From the confirmation, Back reopens the form of the chosen contact type. An update
        // reuses the large-upload permission its ticket was given.
        switch (selectedContactType()) {
        case NewTicket:
            showSubmitView();
            break;
        case UpdateTicket:
            showUpdateTicketPanel(canUploadFilesToAmazon_);
            break;
        default:
            showCollectLogsView();
            break;
        }
    } else if (step == ui_->updateTicketView) {
        // showTicketsView rebuilds the list and clears the selection, so the ticket still flagged
        // in the desk controller is selected again.
        const auto flagged = selectedTicket();
        showTicketsView();
        const auto& tickets = zendesk_->relatedTickets();
        for (int row = 0; flagged && row < tickets.size(); ++row) {
            if (tickets[row].value(QStringLiteral("selected")).toBool()) {
                selectTicketRow(row);
            }
        }
    }
}

// Links and addresses.

QUrl ContactSupportWindowController::deskPage(const QString& path) const {
    return rules::deskPage(addresses_.desk.baseURL, path);
}

QUrl ContactSupportWindowController::ticketPage(const QString& ticketID) const {
    return rules::ticketPage(addresses_.desk.baseURL, ticketID);
}

QUrl ContactSupportWindowController::fileSharingPage() const {
    return rules::deskPage(addresses_.makerWebURL, QStringLiteral("/support/upload-files"));
}

void ContactSupportWindowController::openLink(const QString& link) {
    const QUrl url(link);
    // Local files open only when they are this run's archive or support folder, and only once the
    // archive path is set. Among other links, only https ones open.
    const bool archive =
        url.isLocalFile() && run_ && !run_->zippedSupportFolderPath.isEmpty() &&
        (url.toLocalFile() == run_->zippedSupportFolderPath || url.toLocalFile() == run_->supportFolderPath);
    if (url.scheme() == QStringLiteral("https") || archive) {
        openURL(url);
    }
}

void ContactSupportWindowController::openURL(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

void ContactSupportWindowController::showConfirmation(const QString& title, const QString& html) {
    // The step is shown first, since showThankYouView sets its own title, which the given title
    // then replaces.
    showThankYouView();
    ui_->thankYouTitleField->setText(title);
    ui_->thankYouTextView->setText(html);
}

void ContactSupportWindowController::showThankYouView() {
    showStep(ui_->thankYouView, QStringLiteral("Confirmation"));
    // The Done variant also sets action_ to CollectLogsOnly.
    setContinueVariant(ContinueVariant::Done);
}

QString ContactSupportWindowController::getFolderNameBasedOnUserInfo() const {
    // The folder name is built from the desk user ID, the incident date, the computer name, the
    // application's four-char code and the current time.
    return rules::folderName(userID_, profiler_->occuredDate(), computerName_,
                             applicationInfo_.value(QStringLiteral("fourChar")).toString(),
                             QDateTime::currentDateTime());
}

// The support folder and its archive.

void ContactSupportWindowController::startCollectionRun() {
    // Each collection gets a new run. Callbacks of an earlier run compare their captured run with
    // run_ and drop themselves. The run starts knowing whether a profile is already there.
    run_ = std::make_shared<CollectionRun>();
    run_->systemProfileRetrieved = systemProfileRetrieved_;
}

void ContactSupportWindowController::startCollection() {
    startCollectionRun();
    // Without a profile, gathering starts, and systemProfileRetrieved later chooses the location
    // for a ticket run whose folder is not yet made.
    if (systemProfileRetrieved_) {
        setLogsCollectionLocationPath();
    } else {
        retrieveXMLProfile();
    }
}

void ContactSupportWindowController::retrieveXMLProfile() {
    // Attaching logs to a reply is switched off until the profile has arrived.
    ui_->attachFileReplyCheckBox->setEnabled(false);
    if (systemProfileRetrieved_) {
        return;
    }
    ui_->nextButton->setEnabled(false);
    setInformationString(QStringLiteral("Retrieving System Profile. This may take a while..."),
                         palette().color(QPalette::WindowText), false);
    // One gathering at a time: the one under way answers whichever run waits for it then, and a
    // second answer would have that run zipped twice.
    if (xmlSystemProfileRunningRetrieving_) {
        return;
    }
    xmlSystemProfileRunningRetrieving_ = true;
    profiler_->gatherXmlSystemProfileThread();
}

void ContactSupportWindowController::systemProfileRetrieved() {
    ui_->attachFileReplyCheckBox->setEnabled(true);
    if (run_) {
        run_->systemProfileRetrieved = true;
    }
    // Only a run still waiting for the profile goes on: a finished or cancelled one is left alone.
    if (action_ != CollectLogsOnly) {
        // For a ticket run, the folder is made only once the profile is there; a run that already
        // has its folder is not started twice.
        if (run_ && run_->supportFolderPath.isEmpty()) {
            setLogsCollectionLocationPath();
        }
    } else if (run_ && run_->logsCollected) {
        endSheetWithWindow(activityPanel_);
        zipFolderAtPath(run_->supportFolderPath, false);
    }
    systemProfileRetrieved_ = true;
    xmlSystemProfileRunningRetrieving_ = false;
    setInformationString({}, palette().color(QPalette::WindowText), true);
    updateSendButton();
}

void ContactSupportWindowController::alreadySearchedInDBBoxAction() {
    profiler_->setAlreadySearchedInDB(ui_->alreadySearchedInDBCheckBox->isChecked());
}

void ContactSupportWindowController::agreeAction() {
    profiler_->setAgree(ui_->agreeCheckBox->isChecked());
    updateSendButton();
}

void ContactSupportWindowController::updateSendButton() {
    // Sending needs both the customer's agreement and a gathered profile.
    ui_->sendButton->setEnabled(profiler_->agree() && systemProfileRetrieved_);
}

void ContactSupportWindowController::collectFilesPathSelection(const FilePanelResult& result) {
    // A cancelled panel or an empty choice changes nothing. Of several folders, only the first is
    // used.
    if (!result.ok || result.paths.isEmpty()) {
        return;
    }
    action_ = CollectLogsOnly;
    startCollectionRun();
    createSupportFolderAtPath(result.paths.first());
}

void ContactSupportWindowController::sheetDidEnd() {
    hideUploadingFilePopup();
}

void ContactSupportWindowController::showInformationPanel() {
    QRVAlertUtilities::runInformationalAlertPanelWithTitle(
        QStringLiteral("Files Retrieved!"),
        QStringLiteral("Now you can send an email with the generated .zip folder to ") +
            addresses_.desk.supportEmail,
        {QStringLiteral("OK")});
}

std::optional<QDateTime> ContactSupportWindowController::creationDateAtPath(const QString& path) {
    const QDateTime born = QFileInfo(path).birthTime();
    // A birth time that the file system does not record gives nullopt.
    return born.isValid() ? std::optional<QDateTime>(born) : std::nullopt;
}

void ContactSupportWindowController::setLogsCollectionLocationPath() {
    // A ticket run puts its archive on the desktop without asking. Only a logs-only run asks
    // where.
    if (action_ != CollectLogsOnly) {
        logsCollectionLocationPath_ = QString::fromStdString(qrv::folders::desktopDir());
        createSupportFolderAtPath(logsCollectionLocationPath_);
        return;
    }
    FilePanelOptions options;
    options.mode = FilePanelOptions::Mode::ChooseDirectory;
    options.message = QStringLiteral("Where do you want to save your logs?");
    options.prompt = QStringLiteral("Save");
    options.parentWindow = this;
    const FilePanelResult result = filePanel_.runModal(options, nullptr, {});
    // Cancelling drops the run, so none of its later answers is acted on, and the navigation
    // buttons come back.
    if (!result.ok || !result.path) {
        run_.reset();
        ui_->nextButton->setEnabled(true);
        ui_->previousButton->setEnabled(true);
        return;
    }
    logsCollectionLocationPath_ = *result.path;
    createSupportFolderAtPath(logsCollectionLocationPath_);
}

void ContactSupportWindowController::createSupportFolderAtPath(const QString& location) {
    // The incident date comes from the picker of the form in use. A logs-only run drops the user
    // ID, so its folder name carries none.
    if (action_ == ReplyWithLogs) {
        profiler_->setOccuredDate(ui_->occuredDateReplyPicker->dateTime());
    } else if (action_ == SubmitTicket) {
        profiler_->setOccuredDate(ui_->occuredDatePicker->dateTime());
    } else if (action_ == CollectLogsOnly) {
        userID_.reset();
    }
    // The delegate's current application information replaces the stored one, unless it comes back
    // empty.
    const QVariantMap fresh = delegate_.applicationInformationForSupport();
    if (!fresh.isEmpty()) {
        applicationInfo_ = fresh;
    }
    folderNameWithUserInfo_ = getFolderNameBasedOnUserInfo();
    // The location may be a folder other users write to: the folder is gathered and zipped in a
    // private one, and only the finished archive goes to the location.
    run_->work = std::make_shared<qrv::PrivateTemporaryFolder>();
    const QString folder = QString::fromStdString(run_->work->path()) + u'/' + folderNameWithUserInfo_;
    // The location is made first, then the private folder's state is checked, then the support
    // folder is created for its owner only (0700). The first error stops the run.
    auto error = qrv::folders::ensureDirectory(utf8(location));
    if (!error && !run_->work->isValid()) {
        error = run_->work->error();
    }
    if (!error && ::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
        error = qrv::posixError(errno, utf8(folder));
    }
    if (error) {
        consoleLog(QStringLiteral("Contact Quorvel Support: Create Quorvel Support Folder error: %1")
                       .arg(QString::fromStdString(error->description)));
        // Nowhere to collect into: the form stays usable, as after a failed collection.
        retrieveLogsFailed();
        return;
    }
    // For location L and folder name N, the files are gathered in the private folder's N, zipped
    // to N.zip beside it, and moved to L/N.zip.
    run_->supportFolderPath = folder;
    run_->zipPath = folder + QStringLiteral(".zip");
    run_->zippedSupportFolderPath = location + u'/' + folderNameWithUserInfo_ + QStringLiteral(".zip");
    saveApplicationInfosToFileAtPath(folder);
    saveCustomerInfosToFileAtPath(folder);
    ui_->nextButton->setEnabled(false);
    ui_->previousButton->setEnabled(false);
    showActivity(QStringLiteral("Collecting Logs..."));
    // The copies run on the profiler's side. Their end continues only while this run is still the
    // window's run.
    profiler_->copySupportFolderSources(folder, delegate_.showInvolvedDocumentsView(),
                                        delegate_.supportFilePathsWithDate(profiler_->occuredDate()),
                                        [this, run = run_, folder] {
                                            if (run == run_) {
                                                continueAfterCopies(folder);
                                            }
                                        });
}

void ContactSupportWindowController::continueAfterCopies(const QString& supportFolder) {
    // Below the version threshold the folder is zipped at once, without collecting system logs.
    if (rules::osVersion(applicationInfo_.value(QStringLiteral("macOSVersionString")).toString()) <
        rules::alwaysTooLargeFromVersion) {
        endSheetWithWindow(activityPanel_);
        zipFolderAtPath(supportFolder, false);
        return;
    }
    showActivity(QStringLiteral("Collecting Logs..."));
    // The logs' end arrives as logsCollected, or as retrieveLogsFailed.
    profiler_->collectLogsToPath(supportFolder);
}

void ContactSupportWindowController::logsCollected() {
    if (!run_) {
        return;
    }
    run_->logsCollected = true;
    // Zips now when the run has its profile or when no gathering is under way. Otherwise the zip
    // is left to the logs-only branch of systemProfileRetrieved, which zips a run with
    // logsCollected set.
    if (run_->systemProfileRetrieved || !xmlSystemProfileRunningRetrieving_) {
        endSheetWithWindow(activityPanel_);
        zipFolderAtPath(run_->supportFolderPath, false);
    }
}

void ContactSupportWindowController::retrieveLogsFailed() {
    ui_->nextButton->setEnabled(true);
    ui_->previousButton->setEnabled(true);
    endSheetWithWindow(activityPanel_);
    if (run_) {
        // A run that failed before its folder was made has an empty path, which
        // removeSupportFolder skips.
        removeSupportFolder(run_->supportFolderPath, [](qint64) {});
    }
}

void ContactSupportWindowController::saveApplicationInfosToFileAtPath(const QString& folder) const {
    qrv::plist::Dict info;
    // Missing names and versions are written as empty strings.
    info.set("ApplicationName", utf8(profiler_->applicationName().value_or(QString())));
    info.set("Version", utf8(profiler_->version().value_or(QString())));
    if (!writePlist(folder + QStringLiteral("/Application Info.plist"), info)) {
        consoleLog(QStringLiteral("Contact Quorvel Support: Save application infos error: %1").arg(folder));
    }
}

void ContactSupportWindowController::saveCustomerInfosToFileAtPath(const QString& folder) const {
    const Profiler& p = *profiler_;
    qrv::plist::Dict info;
    info.set("yourName", utf8(p.yourName()));
    info.set("yourCompany", utf8(p.yourCompany()));
    info.set("requesterType", utf8(p.requesterType()));
    info.set("endUserCompagny", utf8(p.endUserCompany()));
    info.set("email", utf8(p.email()));
    info.set("title", utf8(p.title()));
    info.set("problemDescription", utf8(p.problemDescription()));
    info.set("occuredDate",
             qrv::plist::Date{static_cast<double>(p.occuredDate().toSecsSinceEpoch()) - 978307200.0});
    // The time zone is that of the moment of writing, not of the incident date.
    info.set("timeZone", utf8(timeZoneOffsetText(QDateTime::currentDateTime())));
    info.set("locale", utf8(QLocale::system().name()));
    info.set("alreadySearched", p.alreadySearchedInDB() ? "YES" : "NO");
    info.set("contactSupportVersion",
             utf8(applicationInfo_.value(QStringLiteral("contactSupportVersion")).toString()));
    if (!writePlist(folder + QStringLiteral("/Customer Infos.plist"), info)) {
        consoleLog(QStringLiteral("Contact Quorvel Support: Save customer infos error: %1").arg(folder));
    }
}

void ContactSupportWindowController::saveXmlSystemProfilerFileAtPath(const QString& folder) const {
    const auto& profile = profiler_->xmlSystemProfile();
    // A missing or unwritable profile is only logged; the zip goes on without it.
    if (!profile || !writePlist(folder + QStringLiteral("/System Profiler.spx"), *profile)) {
        consoleLog(QStringLiteral("Contact Quorvel Support: Save xml system profiler error: %1").arg(folder));
    }
}

void ContactSupportWindowController::zipFolderAtPath(const QString& folder, bool isLargeFileUploadFolder) {
    const QFileInfo info(folder);
    QString archive;
    // A large-file folder zips to the archive path prepareLargeFiles chose, and currentFileZipped_
    // tells largeFolderZipped which archive to measure. A support folder first gets its profile
    // file, then zips to the run's zip path.
    if (isLargeFileUploadFolder) {
        archive = largeFolderArchives_.value(folder);
        currentFileZipped_ = folder;
    } else {
        archive = run_->zipPath;
        saveXmlSystemProfilerFileAtPath(folder);
        showActivity(QStringLiteral("Zipping Log files..."));
    }
    const bool large = isLargeFileUploadFolder;
    // zip runs in the folder's parent and is given only the folder's name. Its output is ignored,
    // and only the exit status is passed on: large folders always, support folders only while
    // their run is current.
    profiler_->sendCommand(Zipper::program(), Zipper::commandArguments(archive, info.fileName()),
                           info.absolutePath(), [this, large, run = run_](const QByteArray&, int status) {
                               if (large) {
                                   profiler_->largeFolderZipped(status);
                               } else if (run == run_) {
                                   profiler_->supportFolderZipped(status);
                               }
                           });
}

void ContactSupportWindowController::supportFolderZipped(int exitStatus) {
    if (!run_) {
        // A run that was dropped leaves only the activity panel to close.
        endSheetWithWindow(activityPanel_);
        return;
    }
    if (exitStatus == 0) {
        // An earlier run's archive of the same name (runs within one second) gives way; never a
        // link or anything of another user's, nor is the archive written through one.
        const std::string placed = utf8(run_->zippedSupportFolderPath);
        // Whatever sits at the destination is removed only when it is a file of ours; the archive
        // is then moved to a free name there.
        auto error = qrv::files::removeFileOfMine(placed);
        if (!error) {
            error = qrv::files::moveToFreeName(utf8(run_->zipPath), placed);
        }
        if (error) {
            consoleLog(QStringLiteral("Contact Quorvel Support: the archive could not be put in %1: %2")
                           .arg(QFileInfo(run_->zippedSupportFolderPath).absolutePath(),
                                QString::fromStdString(error->description)));
            // A failed move is handled like a failed zip.
            exitStatus = -1;
        }
    }
    if (exitStatus != 0) {
        endSheetWithWindow(activityPanel_);
        // The archive is not whole: the collected files stay, and the customer is told where:
        // in the location under the folder's name when it can take them there in one rename.
        QFile::remove(run_->zipPath);
        // The location's archive path without ".zip": L/N.zip gives L/N. When the move fails, the
        // folder stays in the private folder and the confirmation names that place.
        const QString kept = run_->zippedSupportFolderPath.chopped(4);
        if (!qrv::files::moveToFreeName(utf8(run_->supportFolderPath), utf8(kept))) {
            run_->supportFolderPath = kept;
        }
        ui_->previousButton->setEnabled(true);
        const auto failed = texts::zipFailed(run_->supportFolderPath);
        showConfirmation(failed.title, failed.html);
        return;
    }
    // The folder is measured and removed off the main thread; the archive stays. The activity
    // panel stays until then: a large folder takes a while and the buttons are off meanwhile.
    removeSupportFolder(run_->supportFolderPath, [this, run = run_](qint64 folderSize) {
        if (run == run_) {
            endSheetWithWindow(activityPanel_);
            supportArchiveMade(folderSize);
        }
    });
}

void ContactSupportWindowController::removeSupportFolder(const QString& folder,
                                                         std::function<void(qint64 size)> then) {
    // The worker and the completion share the size and the result through these pointers. The size
    // is measured before removal, and it is 0 for an empty path.
    auto size = std::make_shared<qint64>(0);
    auto removed = std::make_shared<bool>(false);
    profiler_->runOnWorker(
        [folder, size, removed] {
            // An empty path would name the working folder.
            if (!folder.isEmpty()) {
                *size = folderSizeAtPath(folder);
                *removed = QDir(folder).removeRecursively();
            }
        },
        [folder, size, removed, then = std::move(then)] {
            if (!folder.isEmpty() && !*removed) {
                consoleLog(
                    QStringLiteral("Contact Quorvel Support: Error Removing files at path: %1").arg(folder));
            }
            // then runs in the completion with the measured size, whether or not the removal
            // succeeded.
            then(*size);
        });
}

void ContactSupportWindowController::supportArchiveMade(qint64 folderSize) {
    // The size of the uncompressed folder decides whether it counts as too large; that first guess
    // picks the desk upload or object storage.
    supportFolderTooLarge_ = rules::isFolderTooLarge(folderSize);
    isUsingZendeskUpload_ = !supportFolderTooLarge_;
    zendesk_->setIsSupportFolderTooLarge(isSupportFolderTooLarge());
    // What follows the archive depends on the run's purpose: a confirmation naming the archive, a
    // new ticket, or an upload of the logs for a reply.
    switch (action_) {
    case CollectLogsOnly: {
        const auto collected =
            texts::logsCollected(run_->zippedSupportFolderPath, fileSharingPage(), deskPage({}));
        showConfirmation(collected.title, collected.html);
        break;
    }
    case SubmitTicket:
        submitTheTicketToZendesk();
        break;
    case ReplyWithLogs:
        showUploadingFilesWindow();
        uploadLogs();
        break;
    default:
        break;
    }
}

bool ContactSupportWindowController::isSupportFolderTooLarge() const {
    return rules::isSupportFolderTooLarge(
        rules::osVersion(applicationInfo_.value(QStringLiteral("macOSVersionString")).toString()),
        supportFolderTooLarge_);
}

// Uploads and submission.

void ContactSupportWindowController::uploadLogs() {
    // The minimum and maximum speeds start at the far ends, so the first measured speed replaces
    // both.
    amazonUploadMegaBytesAlreadyWritten_ = 0;
    amazonUploadContent_ = 1;
    amazonUploadMaxSpeed_ = -std::numeric_limits<double>::max();
    amazonUploadMinSpeed_ = std::numeric_limits<double>::max();
    const qint64 size = fileSizeAtPath(zippedSupportFolderPath());
    // The panel follows the road the archive takes, so its progress is seen.
    const bool desk = rules::usesDeskUpload(size);
    if (desk != isUsingZendeskUpload_) {
        hideUploadingFilePopup();
        isUsingZendeskUpload_ = desk;
        showUploadingFilesWindow();
    }
    if (desk) {
        // The desk returns an upload token through filesUploadedWithToken, which sends the ticket
        // or the reply.
        zendesk_->uploadFilesAtPath(zippedSupportFolderPath());
        return;
    }
    ui_->uploadingLargeFileView->show();
    ui_->uploadingFileErrorView->hide();
    ui_->uploadLargeFileWarningView->hide();
    ui_->uploadingMessageTextField->setText(QStringLiteral("Uploading Logs..."));
    ui_->uploadingProgressInfoTextField->setText(QStringLiteral("Estimating time..."));
    // The archive in the customer's location is uploaded, and removed after success. A content of
    // 1 marks this as the logs upload, not the large files.
    logsFilePath_ = zippedSupportFolderPath();
    amazonUploadFileStart_ = QDateTime::currentDateTime();
    amazonUploadLogsSize_ = static_cast<double>(size);
    startStorageUpload(zippedSupportFolderPath(), QStringLiteral("logs/"));
}

void ContactSupportWindowController::filesUploadedWithToken(const std::optional<QString>& token) {
    // With the token, the reply or the new ticket is sent; any other action ignores it.
    if (action_ == ReplyWithLogs) {
        replyToSelectedTicket(token, ui_->replyDescriptionTextView->toPlainText());
    } else if (action_ == SubmitTicket) {
        sendNewRequest(token, profiler_->problemDescription());
    }
}

void ContactSupportWindowController::submitTheTicketToZendesk() {
    // Stale progress, link and timing from an earlier upload are cleared before this one.
    amazonUploadFilesSize_ = 0;
    logsFileDownloadLink_.reset();
    previousUploadInfoRetrievedDate_ = QDateTime();
    ui_->nextButton->setEnabled(false);
    ui_->previousButton->setEnabled(false);
    ui_->uploadingProgressIndicator->setValue(0);
    if (ui_->attachFileCheckBox->isChecked()) {
        showUploadingFilesWindow();
        uploadLogs();
        return;
    }
    // Without logs, the ticket goes at once with no token.
    sendNewRequest(std::nullopt, profiler_->problemDescription());
}

void ContactSupportWindowController::sendNewRequest(const std::optional<QString>& token,
                                                    const std::optional<QString>& description) {
    // An end user sends no company of their own; theirs already went into the end-user company.
    const std::optional<QString> company = profiler_->requesterType() == kEndUser
                                               ? std::nullopt
                                               : std::optional<QString>(profiler_->yourCompany());
    createTicket(token, description, company);
    // The profiler's company is set back from the field after sending.
    profiler_->setYourCompany(ui_->yourCompanyField->text());
}

void ContactSupportWindowController::createTicket(const std::optional<QString>& token,
                                                  const std::optional<QString>& description,
                                                  const std::optional<QString>& company) {
    const Profiler& p = *profiler_;
    zendesk_->createZendeskTicketWithUploadToken(token, p.yourName(), p.email(), p.title(), description,
                                                 company, p.endUserCompany(), p.requesterType());
    // From here until the desk answers, the run cannot be cancelled or left.
    ticketRequestSent();
}

void ContactSupportWindowController::replyToSelectedTicket(const std::optional<QString>& token,
                                                           const QString& text) {
    const auto ticket = selectedTicket();
    zendesk_->updateZendeskTicketWithUploadToken(
        token, ticket ? ticket->value(QStringLiteral("ticketID")).toString() : QString(), text,
        profiler_->email(), false);
    ticketRequestSent();
}

void ContactSupportWindowController::ticketRequestSent() {
    // The desk makes the ticket or the reply whatever the window does now: no Cancel may hide it,
    // and its answer, success or failure, is what ends the run.
    ticketRequestInFlight_ = true;
    ui_->uploadingFileCancelButton->setEnabled(false);
    ui_->cancelAmazonUploadButton->setEnabled(false);
}

void ContactSupportWindowController::ticketRequestAnswered() {
    ticketRequestInFlight_ = false;
    ui_->uploadingFileCancelButton->setEnabled(true);
    ui_->cancelAmazonUploadButton->setEnabled(true);
}

// A run is committed while a ticket request awaits the desk's answer, or while a posted reply
// still has files to upload.
bool ContactSupportWindowController::ticketRequestCommitted() const {
    return ticketRequestInFlight_ || attachedFilesFollowReply_;
}

bool ContactSupportWindowController::largeUploadWanted() const {
    // Large files go only when the ticket allows them and some files are chosen.
    return canUploadFilesToAmazon_ && !profiler_->filesInvolved().isEmpty();
}

void ContactSupportWindowController::updateTicketFromRelatedTickets() {
    // A reply that has gone out cannot be sent again.
    if (ticketRequestCommitted()) {
        return;
    }
    if (checkUpdateTickerMissingInfo()) {
        shakeWindow();
        return;
    }
    ui_->nextButton->setEnabled(false);
    ui_->previousButton->setEnabled(false);
    amazonUploadFilesSize_ = 0;
    ui_->uploadingProgressIndicator->setValue(0);
    logsFileDownloadLink_.reset();
    previousUploadInfoRetrievedDate_ = QDateTime();
    if (largeUploadWanted()) {
        prepareLargeFiles();
    } else {
        startUpload();
    }
}

void ContactSupportWindowController::prepareLargeFiles() {
    largeFilesIncluded_.clear();
    largeFilesToZip_.clear();
    largeFolderArchives_.clear();
    // Each run gets a new private folder for its folder archives; replacing the old pointer
    // discards the earlier one.
    largeFilesFolder_ = std::make_unique<qrv::PrivateTemporaryFolder>();
    const QStringList files = profiler_->filesInvolved();
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QFileInfo info(files[i]);
        if (info.isDir()) {
            if (!largeFilesFolder_->isValid()) {
                consoleLog(QStringLiteral("Contact Quorvel Support: no temporary folder to zip %1 in")
                               .arg(files[i]));
                continue;
            }
            // Each folder zips in its own numbered subfolder, so two folders with the same name do
            // not clash. files[3] = /a/Photos gives <private>/3/Photos.zip.
            const QString place =
                QString::fromStdString(largeFilesFolder_->path()) + u'/' + QString::number(i);
            QDir().mkpath(place);
            const QString archive = place + u'/' + info.fileName() + QStringLiteral(".zip");
            largeFilesToZip_ << files[i];
            largeFolderArchives_.insert(files[i], archive);
            largeFilesIncluded_ << archive;
        } else {
            largeFilesIncluded_ << files[i];
            // Plain files count toward the total now; folder archives are counted once zipped, in
            // largeFolderZipped.
            amazonUploadFilesSize_ += static_cast<double>(info.size());
        }
    }
    filesToZipIndex_ = 0;
    // Without folders to zip, the upload starts at once; otherwise the chain of zips starts it at
    // its end.
    if (largeFilesToZip_.isEmpty()) {
        startUpload();
    } else {
        isUploadingLargeFilesZipped();
    }
}

void ContactSupportWindowController::isUploadingLargeFilesZipped() {
    showActivity(QStringLiteral("Zipping Files..."));
    zipFolderAtPath(largeFilesToZip_[filesToZipIndex_], true);
}

void ContactSupportWindowController::largeFolderZipped(int) {
    // The zip's status is not looked at; an archive that is missing adds no size.
    amazonUploadFilesSize_ +=
        static_cast<double>(fileSizeAtPath(largeFolderArchives_.value(currentFileZipped_)));
    ++filesToZipIndex_;
    if (filesToZipIndex_ < largeFilesToZip_.size()) {
        zipFolderAtPath(largeFilesToZip_[filesToZipIndex_], true);
        return;
    }
    endSheetWithWindow(activityPanel_);
    startUpload();
}

void ContactSupportWindowController::startUpload() {
    folderNameWithUserInfo_ = getFolderNameBasedOnUserInfo();
    action_ = ReplyWithoutLogs;
    // With logs attached, the reply waits for the archive; supportArchiveMade then uploads it
    // under ReplyWithLogs.
    if (ui_->attachFileReplyCheckBox->isChecked()) {
        action_ = ReplyWithLogs;
        startCollection();
        return;
    }
    if (!largeUploadWanted()) {
        replyToSelectedTicket(std::nullopt, ui_->replyDescriptionTextView->toPlainText());
        return;
    }
    // Files over the limit are not sent: the panel shows the warning instead of the upload.
    if (amazonUploadFilesSize_ > static_cast<double>(rules::attachedFilesLimit)) {
        ui_->uploadingLargeFileView->hide();
        ui_->uploadingFileErrorView->hide();
        ui_->uploadLargeFileWarningView->show();
        beginSheetWithWindow(largeUploadPanel_);
        return;
    }
    // The reply is posted first, without files. Its success, in
    // zendeskTicketUpdatedSuccessFullyWithTicketUniqueID, starts the file uploads.
    action_ = ReplyWithLogs;
    filesIndex_ = 0;
    amazonUploadFilesAlreadyUploadedSize_ = 0;
    largeFilesAlreadyUploaded_.clear();
    largeFilesUploadOrder_.clear();
    sendTicketToZendesk(std::nullopt);
}

void ContactSupportWindowController::sendTicketToZendesk(const std::optional<QString>& errorMessage) {
    if (action_ == SubmitTicket) {
        // The text carries the archive's link or the upload error. A failed upload sets
        // amazonUploadStatus_ to 1, which picks the "almost done" confirmation.
        const auto description =
            texts::ticketDescription(profiler_->problemDescription(), logsFileDownloadLink_, errorMessage);
        amazonUploadStatus_ = description.uploadFailed ? 1 : 0;
        createTicket(std::nullopt, description.html, profiler_->yourCompany());
    } else if (action_ == ReplyWithLogs) {
        const auto description = texts::ticketDescription(ui_->replyDescriptionTextView->toPlainText(),
                                                          logsFileDownloadLink_, errorMessage);
        amazonUploadStatus_ = description.uploadFailed ? 1 : 0;
        replyToSelectedTicket(std::nullopt, description.html);
    }
    profiler_->setYourCompany(ui_->yourCompanyField->text());
}

void ContactSupportWindowController::uploadFileToAmazon() {
    ui_->uploadingLargeFileView->show();
    ui_->uploadingFileErrorView->hide();
    ui_->uploadLargeFileWarningView->hide();
    // A content of 0 marks a large-files upload. An index past the end of the list does nothing.
    amazonUploadContent_ = 0;
    if (filesIndex_ >= largeFilesIncluded_.size()) {
        return;
    }
    const QString path = largeFilesIncluded_[filesIndex_];
    if (!checkFileExistsAtPath(path)) {
        // A file gone since it was chosen shows the error panel with Next or Done, never Resume.
        showStorageUploadError(QStringLiteral("File not found : %1").arg(QFileInfo(path).fileName()));
        return;
    }
    // Files go under a folder named like the support folder.
    startStorageUpload(path, QStringLiteral("files/%1/").arg(folderNameWithUserInfo_));
}

void ContactSupportWindowController::startStorageUpload(const QString& path, const QString& remotePath) {
    // Answers from the uploader count only while the state is Running.
    storageUpload_ = StorageUpload::Running;
    amazon_->uploadFileToAmazon(path, remotePath);
}

bool ContactSupportWindowController::storageUploadAnswered() {
    // The first answer after the customer's Cancel, whatever it says, is the end of the stopped
    // upload; an upload the window gave up has no say at all.
    if (storageUpload_ == StorageUpload::Cancelling) {
        storageUpload_ = StorageUpload::None;
        storageUploadCancelled();
        return false;
    }
    // Returns true only while the upload is running; None means the answer is ignored.
    return storageUpload_ == StorageUpload::Running;
}

void ContactSupportWindowController::storageUploadCancelled() {
    ui_->cancelAmazonUploadButton->setEnabled(true);
    // Before the reply is posted there is nothing to follow: the panel closes and the navigation
    // returns.
    if (!attachedFilesFollowReply_) {
        closeUploadPanel();
        return;
    }
    // The reply is on the ticket and stays there: the run ends as one whose files did not all
    // arrive, the agents told of those that did and the customer of how to send the rest.
    amazonUploadStatus_ = 1;
    filesUploadedSuccessfully();
}

void ContactSupportWindowController::amazonFileUploadedSuccessfully(const QString& objectUrl, const QUrl&,
                                                                    const QString& bucketName) {
    if (!storageUploadAnswered()) {
        return;
    }
    storageUpload_ = StorageUpload::None;
    currentBucketName_ = bucketName;
    // For a large file, the file is recorded in upload order, its size is counted, and the index
    // advances. Only archives this window made are deleted; the customer's own files stay.
    if (amazonUploadContent_ == 0) {
        const QString path = largeFilesIncluded_.value(filesIndex_);
        ++filesIndex_;
        amazonUploadFilesAlreadyUploadedSize_ += static_cast<double>(fileSizeAtPath(path));
        largeFilesAlreadyUploaded_.insert(path, QUrl(objectUrl));
        largeFilesUploadOrder_ << path;
        if (largeFolderArchives_.values().contains(path)) {
            removeFileAtPath(path);
        }
        // Without large-upload permission, no further file is sent and the run ends here.
        if (!canUploadFilesToAmazon_) {
            return;
        }
        if (filesIndex_ < largeFilesIncluded_.size()) {
            uploadFileToAmazon();
        } else {
            filesUploadedSuccessfully();
        }
        return;
    }
    // For the logs, the archive in the customer's location is removed. The upload is logged, and
    // the link goes into the ticket or reply text.
    removeFileAtPath(logsFilePath_);
    logAmazonUploadInformation();
    filesIndex_ = 0;
    amazonUploadFilesAlreadyUploadedSize_ = 0;
    logsFileDownloadLink_ = QUrl(objectUrl);
    ui_->uploadingProgressIndicator->setValue(0);
    sendTicketToZendesk(std::nullopt);
}

void ContactSupportWindowController::filesUploadedSuccessfully() {
    // Clearing the flag lets Back and Cancel act again now that the reply is complete.
    attachedFilesFollowReply_ = false;
    hideUploadingFilePopup();
    sendPrivateNoteToZendesk(currentUpdateTicketId_);
    showUpdateConfirmationMessage();
}

void ContactSupportWindowController::sendPrivateNoteToZendesk(const QString& ticketID) {
    // Nothing is posted when no file arrived.
    if (!largeUploadWanted() || largeFilesUploadOrder_.isEmpty()) {
        return;
    }
    std::vector<std::pair<QUrl, QString>> uploaded;
    for (const QString& path : largeFilesUploadOrder_) {
        uploaded.emplace_back(largeFilesAlreadyUploaded_.value(path), QFileInfo(path).fileName());
    }
    // The agents' private note lists each uploaded file's link and name in upload order, sent from
    // the support address.
    zendesk_->updateZendeskTicketWithUploadToken(std::nullopt, ticketID, texts::privateNote(uploaded),
                                                 addresses_.desk.supportEmail, true);
}

void ContactSupportWindowController::uploadDataReceived(qint64 bytesSent, qint64 totalBytesWritten,
                                                        qint64 totalBytesExpectedToWrite) {
    // Progress from an upload that was cancelled or given up is ignored.
    if (storageUpload_ != StorageUpload::Running) {
        return;
    }
    const bool files = amazonUploadContent_ == 0;
    // Sizes are in megabytes of 10^6 bytes. For large files, progress covers the whole batch: 100
    // MB already sent plus 20 MB of the current file gives 120 of, say, 250.
    double written = static_cast<double>(totalBytesWritten) / 1000000;
    if (files) {
        written += amazonUploadFilesAlreadyUploadedSize_ / 1000000;
    }
    const double total =
        files ? amazonUploadFilesSize_ / 1000000 : static_cast<double>(totalBytesExpectedToWrite) / 1000000;
    amazonUploadMegaBytesAlreadyWritten_ = written;
    const QDateTime now = QDateTime::currentDateTime();
    if (const auto progress = texts::progressText(written, total)) {
        // The bar counts thousandths of a megabyte to fit an int: 120 of 250 MB is 120000 of
        // 250000.
        ui_->uploadingProgressIndicator->setMaximum(std::max(1, static_cast<int>(total * 1000)));
        ui_->uploadingProgressIndicator->setValue(static_cast<int>(written * 1000));
        // The first report has no earlier time, so its interval is not counted.
        if (previousUploadInfoRetrievedDate_.isValid()) {
            timeIntervalInSeconds_ +=
                static_cast<double>(previousUploadInfoRetrievedDate_.msecsTo(now)) / 1000;
        }
        totalKiloBytesWritten_ += bytesSent / 1000;
        // Speed is averaged over windows longer than 2 s. For example, 5000 kB in 2.5 s is 2000
        // kB/s. The time left uses the current file's bytes left: 40,000,000 bytes gives 40000 kB
        // / 2000 = 20 s.
        if (timeIntervalInSeconds_ > 2) {
            const double speed = static_cast<double>(totalKiloBytesWritten_) / timeIntervalInSeconds_;
            if (speed > 0) {
                const double remaining =
                    static_cast<double>(totalBytesExpectedToWrite - totalBytesWritten) / 1000 / speed;
                lastRemainingText_ = texts::remainingText(remaining);
                lastSpeedText_ = texts::speedText(speed);
                amazonUploadMinSpeed_ = std::min(amazonUploadMinSpeed_, speed);
                amazonUploadMaxSpeed_ = std::max(amazonUploadMaxSpeed_, speed);
            }
            totalKiloBytesWritten_ = 0;
            timeIntervalInSeconds_ = 0;
        }
        // The last remaining-time and speed texts stay shown between measurements.
        ui_->uploadingProgressInfoTextField->setText(
            QStringLiteral("%1%2 %3").arg(*progress, lastRemainingText_, lastSpeedText_));
    }
    // The time is recorded even when no progress text was shown, so the next interval starts here.
    previousUploadInfoRetrievedDate_ = now;
}

void ContactSupportWindowController::amazonSegmentFileUploadError(const QString& text) {
    if (storageUploadAnswered()) {
        showStorageUploadError(text);
    }
}

void ContactSupportWindowController::showStorageUploadError(const QString& text) {
    lastUploadError_ = text;
    const bool files = amazonUploadContent_ == 0;
    // The panel may be closed when an error arrives, for example from a missing file, so it is
    // opened again.
    if (!largeUploadPanel_->isVisible()) {
        beginSheetWithWindow(largeUploadPanel_);
    }
    ui_->uploadingLargeFileView->hide();
    ui_->uploadLargeFileWarningView->hide();
    ui_->uploadingFileErrorView->show();
    ui_->uploadingUploadErrorStatusTextField->setText(files ? QStringLiteral("Error: Could not upload files")
                                                            : QStringLiteral("Error: Could not upload logs"));
    // The bar and the text show how much was sent of the batch or of the logs. For example, 30 of
    // 80 MB reads "30 MB of 80 MB".
    const double total = files ? amazonUploadFilesSize_ / 1000000 : amazonUploadLogsSize_ / 1000000;
    ui_->uploadingErrorTextField->setText(
        QStringLiteral("%1 MB of %2 MB -  %3")
            .arg(QString::number(amazonUploadMegaBytesAlreadyWritten_, 'f', 0),
                 QString::number(total, 'f', 0), text));
    ui_->uploadingErrorIndicator->setMaximum(std::max(1, static_cast<int>(total * 1000)));
    ui_->uploadingErrorIndicator->setValue(static_cast<int>(amazonUploadMegaBytesAlreadyWritten_ * 1000));
    QString button = QStringLiteral("Resume");
    // A cancelled upload or a missing file cannot resume. "Next" is offered while more files
    // follow, otherwise "Done". With 3 files and filesIndex_ 1, 2 < 3 gives "Next".
    if (text == QStringLiteral("cancelled") || text.startsWith(QStringLiteral("File not found :"))) {
        button = files && filesIndex_ + 1 < largeFilesIncluded_.size() ? QStringLiteral("Next")
                                                                       : QStringLiteral("Done");
    }
    ui_->uploadingFileErrorResumeButton->setText(button);
    ui_->uploadingFileErrorResumeButton->setEnabled(true);
}

void ContactSupportWindowController::resumeMultiPartUpload() {
    // The button's label decides the action: Resume continues the same multipart upload.
    if (ui_->uploadingFileErrorResumeButton->text() == QStringLiteral("Resume")) {
        ui_->uploadingFileErrorView->hide();
        ui_->uploadingLargeFileView->show();
        storageUpload_ = StorageUpload::Running;
        amazon_->resumeMultiPartUpload();
        return;
    }
    // The failed file is left out: nothing more of its upload is waited for.
    storageUpload_ = StorageUpload::None;
    // A content of 1 means the failed upload was the logs archive.
    if (amazonUploadContent_ == 1) {
        // The ticket goes without the archive and says why; the customer is told to send it by hand.
        sendTicketToZendesk(lastUploadError_);
        return;
    }
    // A file left out: the confirmation tells the customer to send the rest by hand.
    amazonUploadStatus_ = 1;
    ++filesIndex_;
    if (filesIndex_ < largeFilesIncluded_.size()) {
        uploadFileToAmazon();
        return;
    }
    // The reply is already on the ticket: what did arrive is listed for the agents.
    filesUploadedSuccessfully();
}

void ContactSupportWindowController::amazonFileUploadError(const QString& text) {
    // An answer that is ignored, or that ends a cancel, stops here.
    if (!storageUploadAnswered()) {
        return;
    }
    // A failed logs upload shows no error panel: the ticket or reply goes at once, carrying the
    // error text.
    if (amazonUploadContent_ == 1) {
        storageUpload_ = StorageUpload::None;
        sendTicketToZendesk(text);
        return;
    }
    showStorageUploadError(text);
}

// The uploader confirms only aborts the window asked for; the confirmation ends the cancel.
void ContactSupportWindowController::cancelMultipartUploadSuccessfully() {
    // The answer's return value is not needed; storageUploadAnswered ends the cancel when one is
    // under way.
    storageUploadAnswered();
}

void ContactSupportWindowController::cancelUpload() {
    // Handled like an abort confirmation: only an answer to the customer's own Cancel has any
    // effect.
    storageUploadAnswered();
}

void ContactSupportWindowController::closeUploadPanel() {
    // Closing the upload panel always gives the customer back the navigation buttons.
    ui_->nextButton->setEnabled(true);
    ui_->previousButton->setEnabled(true);
    hideUploadingFilePopup();
}

void ContactSupportWindowController::cancelDeskUpload() {
    // Nothing of the cancelled upload may reach the desk: its token would make the ticket.
    zendesk_->setCancelZendeskTicketUpload(true);
    closeUploadPanel();
}

void ContactSupportWindowController::giveUpUploads() {
    // The run ends here: nothing of its uploads may reach the desk, and the object-storage
    // upload is stopped at the service, so that its end makes no ticket and none of its answers,
    // the abort's own included, comes back to the window.
    zendesk_->setCancelZendeskTicketUpload(true);
    const bool running = storageUpload_ == StorageUpload::Running;
    storageUpload_ = StorageUpload::None;
    ui_->cancelAmazonUploadButton->setEnabled(true);
    if (running) {
        amazon_->abortAmazonUpload();
    }
    hideUploadingFilePopup();
}

void ContactSupportWindowController::cancelUploadPushed() {
    // Only the panel closes; the caller in connectActions gives back the navigation buttons.
    endSheetWithWindow(largeUploadPanel_);
}

void ContactSupportWindowController::cancelAmazonUpload() {
    // Only a running upload can be cancelled. Its next answer, whatever it says, ends the cancel
    // in storageUploadAnswered.
    if (storageUpload_ != StorageUpload::Running) {
        return;
    }
    storageUpload_ = StorageUpload::Cancelling;
    // The button stays off until that answer arrives.
    ui_->cancelAmazonUploadButton->setEnabled(false);
    amazon_->abortAmazonUpload();
}

void ContactSupportWindowController::logAmazonUploadInformation() {
    // The time runs from the start of the logs upload in uploadLogs to its success.
    const double seconds =
        static_cast<double>(amazonUploadFileStart_.msecsTo(QDateTime::currentDateTime())) / 1000;
    QRVLogController::sharedLogController().logMessage(
        texts::uploadLogLine(currentBucketName_, amazonUploadLogsSize_, seconds, amazonUploadMinSpeed_,
                             amazonUploadMaxSpeed_),
        2, false);
}

// Confirmations.

void ContactSupportWindowController::zendeskTicketSentSuccessFullyWithTicketUniqueID(
    const QVariant& ticketID) {
    ticketRequestAnswered();
    hideUploadingFilePopup();
    ui_->nextButton->setEnabled(true);
    ui_->previousButton->setEnabled(true);
    const QString id = ticketID.toString();
    const QUrl page = ticketPage(id);
    texts::Confirmation confirmation;
    // The confirmation is chosen in this order: a failed archive upload gives "almost done" with
    // the archive's path; a new account gives the text with the desk's help page; otherwise the
    // plain ticket confirmation.
    if (amazonUploadStatus_ != 0) {
        confirmation = texts::almostDoneNewTicket(zippedSupportFolderPath(), fileSharingPage(), page);
    } else if (newUserCreated_) {
        newUserCreated_ = false;
        confirmation = texts::newAccountAndTicketCreated(id, page, profiler_->email(),
                                                         deskPage(QStringLiteral("/access/help")));
    } else {
        confirmation = texts::newTicketCreated(id, page, profiler_->email());
    }
    showConfirmation(confirmation.title, confirmation.html);
}

void ContactSupportWindowController::zendeskTicketUpdatedSuccessFullyWithTicketUniqueID(
    const QString& ticketID) {
    ticketRequestAnswered();
    currentUpdateTicketId_ = ticketID;
    // With large files, the posted reply stays and the files follow it. attachedFilesFollowReply_
    // keeps the run committed until they are done.
    if (largeUploadWanted()) {
        attachedFilesFollowReply_ = true;
        if (!largeUploadPanel_->isVisible()) {
            beginSheetWithWindow(largeUploadPanel_);
        }
        ui_->uploadingProgressInfoTextField->setText(QStringLiteral("Estimating time..."));
        ui_->uploadingMessageTextField->setText(QStringLiteral("Uploading Files..."));
        uploadFileToAmazon();
        return;
    }
    showUpdateConfirmationMessage();
}

void ContactSupportWindowController::showUpdateConfirmationMessage() {
    // A confirmation reached on the logs-only path leaves the panels and the buttons as they are.
    if (action_ != CollectLogsOnly) {
        hideUploadingFilePopup();
        ui_->nextButton->setEnabled(true);
        ui_->previousButton->setEnabled(true);
    }
    const auto ticket = selectedTicket();
    if (!ticket) {
        return;
    }
    const QString id = ticket->value(QStringLiteral("ticketID")).toString();
    const QUrl page = ticketPage(id);
    texts::Confirmation confirmation;
    if (amazonUploadStatus_ == 0) {
        confirmation = texts::ticketUpdated(id, ticket->value(QStringLiteral("subject")).toString(), page,
                                            profiler_->email());
    } else {
        // The archive is offered only while it still exists in the customer's location; a
        // successful logs upload removes it.
        const bool archive = checkFileExistsAtPath(zippedSupportFolderPath());
        confirmation = texts::almostDoneUpdate(archive ? std::optional<QString>(zippedSupportFolderPath())
                                                       : std::nullopt,
                                               fileSharingPage(), page);
    }
    showConfirmation(confirmation.title, confirmation.html);
}

void ContactSupportWindowController::creationTicketFailedErrorDescription(const QString& message) {
    updateTicketFailedErrorDescription(message);
}

void ContactSupportWindowController::updateTicketFailedErrorDescription(const QString& message) {
    ticketRequestAnswered();
    // A failed request ends the run. Open upload panels close with the navigation restored, and
    // the error step shows the desk's address.
    if (deskUploadPanel_->isVisible() || largeUploadPanel_->isVisible()) {
        closeUploadPanel();
    }
    const auto failed = texts::ticketFailed(message, deskPage({}));
    showConfirmation(failed.title, failed.html);
}

void ContactSupportWindowController::creationTicketCanceled() {
    hideUploadingFilePopup();
}

void ContactSupportWindowController::showUploadingFilesWindow() {
    // The panel for the current route is opened: the desk's, or the large upload's.
    beginSheetWithWindow(isUsingZendeskUpload_ ? deskUploadPanel_ : largeUploadPanel_);
}

void ContactSupportWindowController::hideUploadingFilePopup() {
    endSheetWithWindow(deskUploadPanel_);
    endSheetWithWindow(largeUploadPanel_);
}

void ContactSupportWindowController::showActivity(const QString& text) {
    ui_->activityLogTextField->setText(text);
    // A panel already open keeps showing and only its text changes.
    if (!activityPanel_->isVisible()) {
        beginSheetWithWindow(activityPanel_);
    }
}

} // namespace wizard
