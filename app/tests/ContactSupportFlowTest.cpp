/*
 * Drives the contact-support window through its incident form against a fake B2 server, a scripted
 * file panel and a URL recorder. Each test opens and shows the controller, moves the main view to
 * the incident-info state on one of its two roads, and sets the date option, logs toggle and extra
 * files. It then presses a button and polls until the run reaches next steps, an alert, or its
 * end. The fixture points the B2 settings at the fake server, and its teardown waits until the
 * temporary folder holds nothing left by any run, so every test also checks cleanup. Two helpers
 * close windows through the window system and run an action just as a queued call reaches the
 * uploader.
 */
#include "AdditionalFilesView.h"
#include "BackblazeUploader.h"
#include "ContactSupportTestSupport.h"
#include "ContactSupportView.h"
#include "ContactSupportWindowController.h"
#include "CustomButton.h"
#include "FakeB2.h"
#include "IncidentInfoView.h"
#include "LogsSubmissionProgressView.h"
#include "MainView.h"
#include "NextStepsView.h"
#include "ProfilingProgressView.h"
#include "ProgressSheet.h"
#include "UploadProgressView.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QToolButton>
#include <QUrlQuery>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>
#include <utility>

namespace {

using supporttest::archiveInTemp;
using supporttest::leftInTemp;

using qrv::test::B2Script;
using qrv::test::FakeB2;

// Closes a window as the window manager does: a close request from the window system, which the
// toolkit refuses for a window that a modal one blocks (QWidget::close() is never refused).
void closeFromWindowManager(QWidget* widget) {
    // Either assert returns from the helper on failure; the close request needs a native window
    // handle, which the widget has only once it has been shown.
    ASSERT_NE(widget, nullptr);
    ASSERT_NE(widget->windowHandle(), nullptr);
    // Synchronous delivery handles the close event before this returns, so callers can check the
    // sheet's state on their very next line.
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
        widget->windowHandle());
}

// Runs an action once, as the first queued call reaches the target and before that call runs.
class RunBeforeQueuedCall : public QObject {
public:
    // Installs itself as the target's event filter with no parent; callers keep it as a local, and
    // Qt drops the filter when the object is destroyed.
    RunBeforeQueuedCall(QObject* target, std::function<void()> action) : action_(std::move(action)) {
        target->installEventFilter(this);
    }

    // A queued call reaches its receiver as a MetaCall event, so the filter runs before the slot
    // does. std::exchange empties action_ before calling it, so the action runs only once, even if
    // it causes further queued calls. Returning false lets the queued call go on and run after the
    // action.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall && action_) {
            std::exchange(action_, nullptr)();
        }
        return false;
    }

private:
    // Empty once the first queued call has passed.
    std::function<void()> action_;
};

// Every test starts with a shown window. A test that needs a different environment resets the
// controller and calls open again with an adjust callback.
class IncidentForm : public ::testing::Test {
protected:
    void SetUp() override { open(); }
    // The adjust callback runs after the B2 settings are filled, so it may override any of them
    // before the environment is moved into the controller. The transfer timeout is 2000 ms.
    void open(const std::function<void(ContactSupportEnvironment&)>& adjust = {}) {
        auto environment = supporttest::environmentFor(services.services, QUrl("https://desk.example"));
        environment.b2Settings.authorizeURL = QString::fromStdString(b2.authorizeURL());
        environment.b2Settings.credential = QString::fromStdString(FakeB2::credential());
        environment.b2Settings.bucketID = QString::fromStdString(FakeB2::bucketID);
        environment.b2Settings.downloadBaseURL = QString::fromStdString(b2.downloadBaseURL());
        environment.b2Settings.transferTimeout = std::chrono::milliseconds(2000);
        if (adjust) {
            adjust(environment);
        }
        // The file panel is taken before the environment is moved away; the cast relies on
        // environmentFor having put a ScriptedFilePanel there.
        panel = std::static_pointer_cast<supporttest::ScriptedFilePanel>(environment.filePanel);
        controller = ContactSupportWindowControllerObjCBridge::makeContactSupportWindowController(
            services.defaults, std::move(environment));
        controller->showWindow();
        // Clears any alert requests made while the window opened, so that checks on the presenter
        // see only what the test itself caused.
        supporttest::presenter().requests.clear();
        // These asserts end only open(); both folders are created under the home folder when the
        // fixture is built.
        ASSERT_TRUE(files.isValid());
        ASSERT_TRUE(out.isValid());
    }
    // Resetting the controller first tears the window down, which ends any run. The wait then
    // gives the runs' completions up to 20 s to delete their folders and archives, and the failure
    // message lists whatever is left.
    void TearDown() override {
        controller.reset();
        // A form torn down mid-run cleans up as its runs end.
        EXPECT_TRUE(supporttest::waitFor([] { return leftInTemp().isEmpty(); }, 20000))
            << leftInTemp().join(", ").toStdString();
    }
    // The option is set before the state, so the view built for the incident-info state is built
    // for that road. Returns the form the main view then holds.
    IncidentInfoView* enter(SupportOption road) {
        controller->mainView()->setSupportOption(road);
        controller->mainView()->setSupportViewState(SupportViewState::incidentInfo);
        return controller->mainView()->incidentInfoView();
    }
    // Writes a short header and then resizes to size bytes. For example, sparse("clip.mov", 3000)
    // gives a 3000-byte file that begins with "additional file clip.mov". Failures are only
    // EXPECTs, so the path is returned either way.
    QString sparse(const QString& name, qint64 size) {
        const QString path = files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.write("additional file " + name.toUtf8()) > 0);
        EXPECT_TRUE(f.resize(size));
        return path;
    }
    // Adds the file as a local file URL, the same form a drop or a panel choice would give.
    void addFile(IncidentInfoView* form, const QString& path) {
        form->additionalFilesView()->addFile(QUrl::fromLocalFile(path));
    }
    QWidget* window() const { return controller->window(); }
    // True only while the progress sheet shows the upload screen; false with no progress view, or
    // while logs are still being collected.
    static bool uploading(IncidentInfoView* form) {
        return form->progressView() && qobject_cast<UploadProgressView*>(form->progressView()->face());
    }

    supporttest::TestServices services;
    // Records every URL the window asks to open, in order, in its opened list.
    supporttest::UrlRecorder urls;
    // Answers B2 calls, keeps a log of them, can be scripted per call name, and can be set silent
    // so that requests get no reply.
    FakeB2 b2;
    // The user's own folders, outside the temporary folder that must end empty.
    QTemporaryDir files{QDir::homePath() + "/files-XXXXXX"};
    // Destination folder that the collect road's panel answers choose.
    QTemporaryDir out{QDir::homePath() + "/out-XXXXXX"};
    // Queued answers for each time the panel is shown, plus a record of the options each showing
    // used.
    std::shared_ptr<supporttest::ScriptedFilePanel> panel;
    std::unique_ptr<ContactSupportWindowController> controller;
};

// Each row gives the road, the toggle and the date choice, and then what should be enabled. The
// date section follows the toggle. The picker is enabled only for a specific date with logs on.
// The ticket buttons need either a date or no logs: contactSupport with the toggle off and no date
// still enables them. Collecting needs a date.
TEST_F(IncidentForm, EnablingFollowsRoadToggleAndDateOption) {
    const struct {
        SupportOption road;
        bool toggle;
        std::optional<DateOption> date;
        bool dateSection, picker, tickets, collect;
    } rows[] = {
        {SupportOption::contactSupport, true, std::nullopt, true, false, false, false},
        {SupportOption::contactSupport, true, DateOption::justNow, true, false, true, false},
        {SupportOption::contactSupport, true, DateOption::specificDate, true, true, true, false},
        {SupportOption::contactSupport, false, std::nullopt, false, false, true, false},
        {SupportOption::contactSupport, false, DateOption::specificDate, false, false, true, false},
        {SupportOption::collectLogs, true, std::nullopt, true, false, false, false},
        {SupportOption::collectLogs, true, DateOption::justNow, true, false, false, true},
        {SupportOption::collectLogs, true, DateOption::specificDate, true, true, false, true},
    };
    for (const auto& row : rows) {
        // Prints road, toggle and date option (-1 for none) so that a failure names its row.
        SCOPED_TRACE(testing::Message()
                     << int(row.road) << row.toggle << (row.date ? int(row.date->value()) : -1));
        // Going back to the contactSupport state before each enter gives every row a newly entered
        // form rather than the previous row's settings.
        controller->mainView()->setSupportViewState(SupportViewState::contactSupport);
        IncidentInfoView* form = enter(row.road);
        if (row.date) {
            form->selectDateOption(*row.date);
        }
        // The collect road has no toggle (checked below), so every collectLogs row keeps its
        // toggle true.
        if (form->collectLogsToggle()) {
            form->collectLogsToggle()->setChecked(row.toggle);
        }
        EXPECT_EQ(form->dateSection()->isEnabled(), row.dateSection);
        EXPECT_EQ(form->datePicker()->isEnabled(), row.picker);
        // The menu button shows the chosen option's raw value, or "Select..." before any choice.
        EXPECT_EQ(form->dateMenuButton()->text(), row.date ? row.date->rawValue() : QString("Select..."));
        if (row.road == SupportOption::contactSupport) {
            EXPECT_EQ(form->updateTicketButton()->isEnabled(), row.tickets);
            EXPECT_EQ(form->newTicketButton()->isEnabled(), row.tickets);
            EXPECT_EQ(form->collectLogsButton(), nullptr);
        } else {
            EXPECT_EQ(form->collectLogsToggle(), nullptr);
            EXPECT_EQ(form->updateTicketButton(), nullptr);
            EXPECT_EQ(form->collectLogsButton()->isEnabled(), row.collect);
        }
        EXPECT_TRUE(form->backButton()->isEnabled());
    }
}

// A date three days back is kept, a date two days ahead is held at or before now, and choosing
// Just Now from the menu dates the incident at the moment of the choice and disables the picker.
TEST_F(IncidentForm, JustNowDatesTheIncidentNowAndThePickerRefusesTheFuture) {
    IncidentInfoView* form = enter(SupportOption::contactSupport);
    form->selectDateOption(DateOption::specificDate);
    form->datePicker()->setDateTime(QDateTime::currentDateTime().addDays(-3));
    EXPECT_LT(form->selectedDate(), QDateTime::currentDateTime().addDays(-2));
    form->datePicker()->setDateTime(QDateTime::currentDateTime().addDays(2));
    EXPECT_LE(form->datePicker()->dateTime(), QDateTime::currentDateTime());
    // One second of slack, in case the stored time is rounded or the clock steps between the two
    // reads.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // Triggers the menu's own action, found by its object name, as a user's choice would.
    form->dateMenuButton()->menu()->findChild<QAction*>("Just Now")->trigger();
    EXPECT_EQ(form->dateOption(), DateOption(DateOption::justNow));
    EXPECT_GE(form->selectedDate(), before);
    EXPECT_FALSE(form->datePicker()->isEnabled());
}

// The full new-ticket road: collection, upload of the archive, then the request page opened with
// the logs link.
TEST_F(IncidentForm, NewTicketCollectsUploadsAndOpensTheRequestPage) {
    IncidentInfoView* form = enter(SupportOption::contactSupport);
    form->selectDateOption(DateOption::justNow);
    addFile(form, sparse("clip.mov", 3000));
    bool sawCollecting = false, sawUpload = false;
    form->newTicketButton()->click();
    // The sheet goes up within the click itself, before any work has run.
    ASSERT_TRUE(form->isShowingProgress());
    ASSERT_NE(form->progressSheet(), nullptr);
    EXPECT_TRUE(form->progressSheet()->isVisible());
    EXPECT_FALSE(form->backButton()->isEnabled()) << "the form under the sheet takes no input";
    // Each poll notes which screen the sheet shows. The upload screen can come and go between
    // polls, so only the collecting screen is required.
    ASSERT_TRUE(supporttest::waitFor([&] {
        if (form->progressView()) {
            sawCollecting |= qobject_cast<ProfilingProgressView*>(form->progressView()->face()) != nullptr;
            sawUpload |= uploading(form);
        }
        return form->isShowingNextSteps();
    }));
    EXPECT_TRUE(sawCollecting);
    EXPECT_FALSE(form->isShowingProgress());
    EXPECT_TRUE(form->isEnabled());
    EXPECT_EQ(form->profiler(), nullptr);
    // Exactly one file was sent to the fake B2 server.
    const auto stored = b2.calls("b2_upload_file");
    ASSERT_EQ(stored.size(), 1u);
    const NextStepsView::Inputs& inputs = form->nextStepsView()->inputs();
    ASSERT_TRUE(inputs.logsURL);
    EXPECT_TRUE(inputs.logsURL->toString().startsWith(QString::fromStdString(b2.downloadBaseURL())));
    ASSERT_TRUE(inputs.userZendeskProfile);
    EXPECT_TRUE(inputs.userZendeskProfile->contains("tf_246855"));
    // Exactly one page is opened: the new-request page. The last query item pairs the named field
    // with the logs URL.
    ASSERT_EQ(urls.opened.size(), 1);
    const QUrl opened = urls.opened.first();
    EXPECT_EQ(opened.path(), "/hc/en-us/requests/new");
    const auto items = QUrlQuery(opened).queryItems(QUrl::FullyDecoded);
    ASSERT_FALSE(items.isEmpty());
    EXPECT_EQ(items.last(), qMakePair(QString("az_06184841818336"), inputs.logsURL->toString()));
    // The archive is already gone once next steps show after a successful upload.
    EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(", ").toStdString();
    (void)sawUpload;
}

// Each row scripts the fake's answer to the next upload call and gives the alert's expected detail
// text. The form must keep its date, its file and its ticket choice, and the archive must still be
// deleted.
TEST_F(IncidentForm, FailedUploadsKeepTheFormAndRemoveTheArchive) {
    const struct {
        const char* name;
        B2Script script;
        const char* text;
    } rows[] = {
        {"503", B2Script{503, {}, {}, false, false, {}},
         "The operation couldn’t be completed. (com.quorvel.upload error 503.)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        controller->mainView()->setSupportViewState(SupportViewState::contactSupport);
        IncidentInfoView* form = enter(SupportOption::contactSupport);
        form->selectDateOption(DateOption::specificDate);
        addFile(form, sparse("kept.txt", 10));
        // Replaces the fake's answers to b2_upload_file with this row's script.
        b2.script("b2_upload_file", {row.script});
        form->updateTicketButton()->click();
        // sheetOn gives the message box shown as a sheet on the window, or null while there is
        // none.
        ASSERT_TRUE(supporttest::waitFor([&] { return supporttest::sheetOn(window()) != nullptr; }));
        QMessageBox* alert = supporttest::sheetOn(window());
        EXPECT_EQ(alert->text(), "Upload Failed");
        EXPECT_EQ(alert->informativeText(), row.text);
        EXPECT_EQ(alert->icon(), QMessageBox::Critical);
        EXPECT_FALSE(form->isShowingProgress());
        EXPECT_FALSE(form->isShowingNextSteps());
        EXPECT_EQ(form->dateOption(), DateOption(DateOption::specificDate));
        EXPECT_EQ(form->additionalFiles().size(), 1);
        EXPECT_EQ(form->ticketAction(), ContactSupportOption::updateTicket);
        EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(", ").toStdString();
        // Dismissing the alert here lets the next row's sheetOn find that row's alert rather than
        // this one.
        supporttest::clickSheetButton(window(), "OK");
    }
}

// A run that was to collect something but got no archive (the zip failed) has nothing to upload:
// it fails like an upload without an error of its own.
TEST_F(IncidentForm, NoArchiveIsAFailedUploadWithoutAnError) {
    // The first controller goes before the second opens, so only one window exists. /bin/false
    // always exits with failure, so the zip step yields no archive.
    controller.reset();
    open([](ContactSupportEnvironment& environment) {
        environment.profilerEnvironment.zipProgram = QStringLiteral("/bin/false");
    });
    IncidentInfoView* form = enter(SupportOption::contactSupport);
    form->selectDateOption(DateOption::justNow);
    form->newTicketButton()->click();
    ASSERT_TRUE(supporttest::waitFor([&] { return supporttest::sheetOn(window()) != nullptr; }));
    EXPECT_EQ(supporttest::sheetOn(window())->text(), "Upload Failed");
    EXPECT_EQ(supporttest::sheetOn(window())->informativeText(), "An error occurred while uploading logs.");
    EXPECT_FALSE(form->isShowingNextSteps());
    EXPECT_EQ(form->profiler(), nullptr);
    // The fake saw no request at all, not even an authorization.
    EXPECT_TRUE(b2.log().empty());
    EXPECT_TRUE(urls.opened.isEmpty());
    EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(", ").toStdString();
    supporttest::clickSheetButton(window(), "OK");
}

// On the collect road a failed zip leaves no archive to show: the form stays and says so.
TEST_F(IncidentForm, CollectRoadWithoutAnArchiveKeepsTheForm) {
    // Same failing zip program as above, here on the collect road.
    controller.reset();
    open([](ContactSupportEnvironment& environment) {
        environment.profilerEnvironment.zipProgram = QStringLiteral("/bin/false");
    });
    IncidentInfoView* form = enter(SupportOption::collectLogs);
    form->selectDateOption(DateOption::justNow);
    // The panel's next showing answers with the out folder, so the run goes ahead.
    panel->answers.push_back(supporttest::chosen({out.path()}));
    form->collectLogsButton()->click();
    // The collect road reports through the presenter, not as a sheet on the window.
    ASSERT_TRUE(supporttest::waitFor([&] { return !supporttest::presenter().requests.empty(); }));
    const AlertRequest alert = supporttest::presenter().requests.front();
    EXPECT_EQ(alert.title, "Error!");
    EXPECT_EQ(alert.message, "The logs could not be put into an archive.");
    EXPECT_FALSE(form->isShowingNextSteps());
    EXPECT_EQ(form->profiler(), nullptr);
    // No archive, partial or whole, is left in the chosen folder.
    EXPECT_TRUE(QDir(out.path()).entryList({"*.zip"}, QDir::Files).isEmpty());
}

// A file deleted after it was added is skipped: the run still reaches next steps, and the archive
// holds only the file that remains.
TEST_F(IncidentForm, AListedFileDeletedBeforeTheRunIsPassedOver) {
    IncidentInfoView* form = enter(SupportOption::collectLogs);
    form->selectDateOption(DateOption::justNow);
    addFile(form, sparse("kept.txt", 10));
    addFile(form, sparse("gone.txt", 10));
    ASSERT_TRUE(QFile::remove(files.filePath("gone.txt")));
    panel->answers.push_back(supporttest::chosen({out.path()}));
    form->collectLogsButton()->click();
    ASSERT_TRUE(supporttest::waitFor([&] { return form->isShowingNextSteps(); }));
    QProcess unzip;
    // On the collect road the logs URL is a local file. unzip -Z1 lists one entry name per line.
    unzip.start("unzip", {"-Z1", form->nextStepsView()->inputs().logsURL->toLocalFile()});
    ASSERT_TRUE(unzip.waitForFinished(10000));
    const QString listing = QString::fromUtf8(unzip.readAllStandardOutput());
    EXPECT_TRUE(listing.contains("kept.txt"));
    EXPECT_FALSE(listing.contains("gone.txt"));
}

// With the upload held, the progress sheet stays up. Its global geometry equals the window's, it
// darkens everything outside its card, and the card sits centred with a visible edge.
TEST_F(IncidentForm, TheProgressSheetCoversTheWholeWindowWithARaisedCard) {
    IncidentInfoView* form = enter(SupportOption::contactSupport);
    form->selectDateOption(DateOption::justNow);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    // Grabbed before the sheet appears, for the pixel comparisons below.
    const QImage before = window()->grab().toImage();
    // The upload is held: the sheet stays up.
    b2.setSilent(true);
    form->newTicketButton()->click();
    ProgressSheet* sheet = form->progressSheet();
    ASSERT_NE(sheet, nullptr);
    QTRY_VERIFY(sheet->isVisible());
    // The sheet is placed in global coordinates over the window's origin, with the window's size.
    EXPECT_EQ(sheet->geometry(), QRect(window()->mapToGlobal(QPoint(0, 0)), window()->size()))
        << "no part of the form shows beside the sheet";
    const QRect card = sheet->cardRect();
    // The progress screen sits in the middle of the card.
    QTRY_VERIFY(form->progressView() &&
                (form->progressView()->geometry().center() - card.center()).manhattanLength() <= 2);
    EXPECT_TRUE(sheet->rect().contains(card));
    const QImage shown = sheet->grab().toImage();
    // Outside the card the form is dimmed all over; the card's edge is drawn.
    for (const QPoint at : {QPoint(5, 5), QPoint(sheet->width() - 5, sheet->height() - 5)}) {
        // A lower qGray value at the same point means that pixel is darker than it was before the
        // sheet.
        EXPECT_LT(qGray(shown.pixel(at)), qGray(before.pixel(at))) << at.x() << "," << at.y();
    }
    const QPoint edge(card.center().x(), card.top());
    // Half the card padding in from the top, so this point lies inside the card but off its edge.
    const QPoint inside(card.center().x(), card.top() + ProgressSheet::cardPadding / 2);
    EXPECT_NE(shown.pixel(edge), shown.pixel(inside)) << "the card has a visible edge";
    // Ends the held run so that teardown finds nothing left behind.
    form->progressView()->face()->cancelButton()->click();
    EXPECT_FALSE(form->isShowingProgress());
    ASSERT_TRUE(supporttest::waitFor([&] { return form->profiler() == nullptr; }));
    b2.setSilent(false);
}

// A cancel during collection closes the sheet at once; the run clears later, with no alert, no B2
// traffic, no page opened and no temporary files.
TEST_F(IncidentForm, CancelWhileCollectingLeavesNothing) {
    // A journal export that runs until the cancel stops it: the run is still collecting then.
    const QString journal = files.filePath("held-journalctl");
    // exec makes the sleep take over the script's process, so the journal step stays busy for 45 s
    // unless it is stopped.
    shelltest::writeFile(journal, "#!/bin/sh\nexec sleep 45\n");
    // Owner read, write and execute permissions, so that the collector can start the script as a
    // program.
    ASSERT_TRUE(QFile::setPermissions(journal, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    controller.reset();
    // The script's path is captured by reference; open calls the callback before it returns.
    open([&journal](ContactSupportEnvironment& environment) {
        environment.profilerEnvironment.journalProgram = journal;
    });
    IncidentInfoView* form = enter(SupportOption::contactSupport);
    form->selectDateOption(DateOption::justNow);
    form->newTicketButton()->click();
    ASSERT_NE(form->progressView(), nullptr);
    // The run's support folder is in the temporary folder before the cancel.
    ASSERT_TRUE(supporttest::waitFor([] { return !leftInTemp().isEmpty(); }));
    form->progressView()->face()->cancelButton()->click();
    EXPECT_FALSE(form->isShowingProgress()) << "the sheet closes at once";
    // The collector's completion, which says the run was cancelled, clears it.
    ASSERT_TRUE(supporttest::waitFor([&] { return form->profiler() == nullptr; }));
    EXPECT_FALSE(form->isShowingNextSteps());
    EXPECT_EQ(supporttest::sheetOn(window()), nullptr) << "a cancel is no failure";
    EXPECT_TRUE(b2.log().empty());
    EXPECT_TRUE(urls.opened.isEmpty());
    EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(", ").toStdString();
}

// During the upload, the cancel closes the sheet at once, but the run and its archive last until
// the uploader reports; only then are both cleared.
TEST_F(IncidentForm, CancelWhileUploadingClosesTheSheetAtOnce) {
    IncidentInfoView* form = enter(SupportOption::contactSupport);
    form->selectDateOption(DateOption::justNow);
    // Silent: the fake never answers, so the upload stays in flight.
    b2.setSilent(true);
    form->newTicketButton()->click();
    ASSERT_TRUE(supporttest::waitFor([&] { return uploading(form); }));
    ASSERT_TRUE(archiveInTemp());
    form->progressView()->face()->cancelButton()->click();
    EXPECT_FALSE(form->isShowingProgress());
    EXPECT_NE(form->profiler(), nullptr) << "the archive stays until the uploader reports";
    EXPECT_TRUE(archiveInTemp());
    ASSERT_TRUE(supporttest::waitFor([&] { return form->profiler() == nullptr; }));
    EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(", ").toStdString();
    EXPECT_FALSE(form->isShowingNextSteps());
    b2.setSilent(false);
}

// Update with no logs and no files goes to next steps within the click, with no run. New ticket
// with logs off still runs a profiler, without a sheet, to build the user profile, and it ignores
// presses until the run ends.
TEST_F(IncidentForm, WithoutLogsOrFilesUpdateGoesStraightOnAndNewTicketCollectsUnseen) {
    IncidentInfoView* form = enter(SupportOption::contactSupport);
    form->collectLogsToggle()->setChecked(false);
    form->updateTicketButton()->click();
    ASSERT_TRUE(form->isShowingNextSteps());
    EXPECT_EQ(form->profiler(), nullptr);
    EXPECT_FALSE(form->nextStepsView()->inputs().userZendeskProfile);
    // The next-steps action opens the plain requests page for an update.
    form->nextStepsView()->actionButton()->click();
    EXPECT_EQ(urls.opened, QList<QUrl>{QUrl("https://desk.example/hc/en-us/requests")});

    urls.opened.clear();
    controller->mainView()->setSupportViewState(SupportViewState::contactSupport);
    form = enter(SupportOption::contactSupport);
    form->collectLogsToggle()->setChecked(false);
    form->newTicketButton()->click();
    EXPECT_FALSE(form->isShowingProgress());
    EXPECT_EQ(form->progressSheet(), nullptr);
    ASSERT_NE(form->profiler(), nullptr);
    // These presses come during the run; the ticket action must stay newTicket.
    form->newTicketButton()->click();
    form->updateTicketButton()->click();
    EXPECT_EQ(form->ticketAction(), ContactSupportOption::newTicket) << "presses during the run do nothing";
    ASSERT_TRUE(supporttest::waitFor([&] { return form->isShowingNextSteps(); }));
    const auto& inputs = form->nextStepsView()->inputs();
    EXPECT_FALSE(inputs.logsURL);
    ASSERT_TRUE(inputs.userZendeskProfile);
    ASSERT_EQ(urls.opened.size(), 1);
    // With no logs, the opened URL has no logs field, but it carries the profile field.
    EXPECT_FALSE(QUrlQuery(urls.opened.first()).hasQueryItem("az_06184841818336"));
    EXPECT_TRUE(QUrlQuery(urls.opened.first()).hasQueryItem("tf_246855"));
    EXPECT_TRUE(b2.log().empty());
}

// The first panel answer is empty, as for a dismissed panel, and nothing starts. The second
// chooses the out folder, and the archive, holding the system profile and the added file, stays
// there with no upload and no page opened.
TEST_F(IncidentForm, CollectRoadLeavesTheArchiveInTheChosenFolder) {
    IncidentInfoView* form = enter(SupportOption::collectLogs);
    form->selectDateOption(DateOption::justNow);
    addFile(form, sparse("sample.wav", 100));
    panel->answers.push_back({});
    form->collectLogsButton()->click();
    EXPECT_FALSE(form->isShowingProgress()) << "a dismissed panel changes nothing";
    panel->answers.push_back(supporttest::chosen({out.path()}));
    form->collectLogsButton()->click();
    // Two showings were recorded; the second is the one that let the run start.
    ASSERT_EQ(panel->shown.size(), 2u);
    EXPECT_EQ(panel->shown[1].mode, FilePanelOptions::Mode::ChooseDirectory);
    EXPECT_EQ(panel->shown[1].message, "Select a destination folder for the logs");
    EXPECT_EQ(panel->shown[1].prompt, "Continue");
    EXPECT_EQ(panel->shown[1].parentWindow, window());
    EXPECT_TRUE(form->isShowingProgress());
    ASSERT_TRUE(supporttest::waitFor([&] { return form->isShowingNextSteps(); }));
    const auto& inputs = form->nextStepsView()->inputs();
    ASSERT_TRUE(inputs.logsURL);
    EXPECT_TRUE(QFile::exists(inputs.logsURL->toLocalFile()));
    EXPECT_EQ(QFileInfo(inputs.logsURL->toLocalFile()).absolutePath(), out.path());
    QProcess unzip;
    unzip.start("unzip", {"-Z1", inputs.logsURL->toLocalFile()});
    ASSERT_TRUE(unzip.waitForFinished(10000));
    const QString listing = QString::fromUtf8(unzip.readAllStandardOutput());
    EXPECT_TRUE(listing.contains("SystemProfile.spx"));
    EXPECT_TRUE(listing.contains("sample.wav"));
    EXPECT_TRUE(urls.opened.isEmpty());
    EXPECT_FALSE(inputs.userZendeskProfile);
    EXPECT_TRUE(b2.log().empty());
}

TEST_F(IncidentForm, AHalfFilledFormSurvivesTheMenuActionAndBackDiscardsIt) {
    IncidentInfoView* form = enter(SupportOption::contactSupport);
    form->selectDateOption(DateOption::specificDate);
    form->collectLogsToggle()->setChecked(false);
    addFile(form, sparse("notes.txt", 10));
    // A second showWindow, as a menu action gives, keeps the same form and its contents.
    controller->showWindow();
    EXPECT_EQ(controller->mainView()->incidentInfoView(), form);
    EXPECT_EQ(form->additionalFiles().size(), 1);
    // Back discards the form; the next enter gives one with default settings and the time of entry
    // as its selected date.
    form->backButton()->click();
    EXPECT_EQ(controller->mainView()->supportViewState(), SupportViewState::contactSupport);
    EXPECT_EQ(controller->mainView()->supportOption(), SupportOption::contactSupport);
    IncidentInfoView* fresh = enter(SupportOption::contactSupport);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->dateOption(), std::nullopt);
    EXPECT_TRUE(fresh->collectLogs());
    EXPECT_TRUE(fresh->collectLogsToggle()->isChecked());
    EXPECT_TRUE(fresh->additionalFiles().isEmpty());
    // Within 5 s of now, allowing for slow test machines.
    EXPECT_LE(qAbs(fresh->selectedDate().secsTo(QDateTime::currentDateTime())), 5);
}

// Two ways of leaving mid-run: Back while a logs-off run collects, and closing the window during a
// held upload. Neither opens a page, raises an alert or leaves temporary files.
TEST_F(IncidentForm, LeavingMidRunCancelsAndCleansUp) {
    // Back while collecting.
    IncidentInfoView* form = enter(SupportOption::contactSupport);
    form->collectLogsToggle()->setChecked(false);
    // QPointer turns null once the form object is deleted, which is how the wait below sees that
    // it is gone.
    QPointer<IncidentInfoView> gone = form;
    form->newTicketButton()->click();
    form->backButton()->click();
    // The form goes and its run ends; what the run still posted to the main thread arrives.
    ASSERT_TRUE(supporttest::waitFor([&] { return gone.isNull(); }));
    // The run's work that ran on the global pool has finished, so it can post nothing more.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
    // Delivers what those threads posted, so a late completion would have opened its URL before
    // the check.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(urls.opened.isEmpty());

    // The window closed while uploading: the upload ends as cancelled and takes its archive.
    form = enter(SupportOption::contactSupport);
    form->selectDateOption(DateOption::justNow);
    b2.setSilent(true);
    form->newTicketButton()->click();
    ASSERT_TRUE(supporttest::waitFor([&] { return uploading(form); }));
    ASSERT_TRUE(archiveInTemp());
    // Closing and then destroying the controller must still let the held upload end as cancelled
    // and delete its archive.
    window()->close();
    controller.reset();
    ASSERT_TRUE(supporttest::waitFor([] { return leftInTemp().isEmpty(); }));
    b2.setSilent(false);
    EXPECT_TRUE(supporttest::presenter().requests.empty());
}

// What the window manager does to the sheet or the window mid-run, and Escape on the sheet, end
// the run as the sheet's cancel does: the run stops, its collected files go, and a new run can
// start. So too in the turn that starts the upload, before the uploader lists it.
TEST_F(IncidentForm, ClosingTheSheetOrTheWindowMidRunCancelsIt) {
    // A journal export held while the hold file is there: the run is still collecting then.
    const QString hold = files.filePath("hold");
    const QString journal = files.filePath("held-journalctl");
    // If the hold file exists, the script sleeps 45 s; otherwise it exits 0 at once. The path is
    // single-quoted for the shell.
    shelltest::writeFile(journal, ("#!/bin/sh\n[ -e '" + hold + "' ] && exec sleep 45\nexit 0\n").toUtf8());
    ASSERT_TRUE(QFile::setPermissions(journal, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    controller.reset();
    open([&journal](ContactSupportEnvironment& environment) {
        environment.profilerEnvironment.journalProgram = journal;
    });
    // Three closers times three phases gives the nine rows.
    enum Closer { sheet, escape, window };
    enum Phase { whileCollecting, asTheUploadStarts, whileUploading };
    const struct {
        const char* name;
        Closer closer;
        Phase phase;
    } rows[] = {
        {"the sheet while collecting", sheet, whileCollecting},
        {"the sheet as the upload starts", sheet, asTheUploadStarts},
        {"the sheet while uploading", sheet, whileUploading},
        {"Escape while collecting", escape, whileCollecting},
        {"Escape as the upload starts", escape, asTheUploadStarts},
        {"Escape while uploading", escape, whileUploading},
        {"the window while collecting", window, whileCollecting},
        {"the window as the upload starts", window, asTheUploadStarts},
        {"the window while uploading", window, whileUploading},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Window rows leave the window hidden, so each row shows it again first.
        controller->showWindow();
        controller->mainView()->setSupportViewState(SupportViewState::contactSupport);
        IncidentInfoView* form = enter(SupportOption::contactSupport);
        form->selectDateOption(DateOption::justNow);
        // Counts taken before the run, so the row compares only its own traffic.
        const auto loggedBefore = b2.log().size();
        const auto sentBefore = b2.calls("b2_upload_file").size();
        // Only this phase creates the hold file; in the others the journal step finishes at once.
        if (row.phase == whileCollecting) {
            shelltest::writeFile(hold, {});
        }
        // Silent only while uploading, so the upload is in flight when it is closed. In the
        // starting phase the close comes before the upload is sent.
        b2.setSilent(row.phase == whileUploading);
        // The upload of the run, as soon as the uploader lists it.
        std::shared_ptr<QRVBackblazeUploadTaskWrapper> listed;
        // Used as the connection's context, so the connection ends when this row's iteration ends,
        // before the captured locals go away.
        QObject rowContext;
        QObject::connect(form->uploader(), &BackblazeUploader::activeTasksChanged, &rowContext,
                         [&listed, form] {
                             if (!listed && !form->uploader()->activeTasks().empty()) {
                                 listed = form->uploader()->activeTasks().front();
                             }
                         });
        // Each closer must take the sheet down within the call.
        const auto close = [&] {
            if (row.closer == sheet) {
                closeFromWindowManager(form->progressSheet());
            } else if (row.closer == escape) {
                QTest::keyClick(form->progressSheet(), Qt::Key_Escape);
            } else {
                // Goes through the window system, so it counts as the window manager closing the
                // main window while the sheet is up.
                closeFromWindowManager(controller->window());
            }
            EXPECT_FALSE(form->isShowingProgress()) << "the sheet goes at once";
        };
        form->newTicketButton()->click();
        ASSERT_NE(form->progressSheet(), nullptr);
        ASSERT_NE(form->profiler(), nullptr);
        // What the run has made when it is ended, and must take away.
        QString collected;
        if (row.phase == whileCollecting) {
            // Waiting until the support folder exists makes sure the close comes mid-collection,
            // after something has been made.
            collected = form->profiler()->destinationFolderURL().toLocalFile();
            ASSERT_TRUE(supporttest::waitFor([&] { return QFileInfo::exists(collected); }));
            close();
        } else if (row.phase == asTheUploadStarts) {
            collected = form->profiler()->archiveURL().toLocalFile();
            bool inTheTurn = false;
            // The uploader's first queued call is the turn after upload() returns. The action
            // checks that no task is listed yet, the sheet is up and the archive exists, and then
            // closes. The filter lives until this branch ends.
            RunBeforeQueuedCall turn(form->uploader(), [&] {
                // upload() has returned; the upload it started is not listed yet.
                inTheTurn = form->uploader()->activeTasks().empty() && form->isShowingProgress() &&
                            QFileInfo::exists(collected);
                close();
            });
            // Listing still happens after the close, which is what gives the task checked below.
            ASSERT_TRUE(supporttest::waitFor([&] { return listed != nullptr; }));
            ASSERT_TRUE(inTheTurn);
        } else {
            ASSERT_TRUE(supporttest::waitFor([&] { return uploading(form); }));
            collected = form->profiler()->archiveURL().toLocalFile();
            ASSERT_TRUE(QFileInfo::exists(collected)) << "the archive is there while it is sent";
            close();
        }
        // The run has ended when the form drops its profiler.
        ASSERT_TRUE(supporttest::waitFor([&] { return form->profiler() == nullptr; })) << "the run ends";
        // With the hold gone, later journal runs in this row and in later rows exit at once.
        QFile::remove(hold);
        // Both what this run made and everything else in the temporary folder must be gone.
        ASSERT_TRUE(supporttest::waitFor([&] {
            return !QFileInfo::exists(collected) && leftInTemp().isEmpty();
        })) << leftInTemp().join(", ").toStdString();
        if (row.phase == whileCollecting) {
            EXPECT_EQ(b2.log().size(), loggedBefore) << "a cancelled collection sends nothing";
        } else {
            ASSERT_NE(listed, nullptr);
            // In both upload phases the listed task carries the cancel request.
            EXPECT_TRUE(listed->task()->shouldCancel()) << "the upload is cancelled";
        }
        if (row.phase == asTheUploadStarts) {
            // The close in the starting turn came before any bytes were sent.
            EXPECT_EQ(b2.calls("b2_upload_file").size(), sentBefore) << "the archive is not sent";
        }
        EXPECT_FALSE(form->isShowingNextSteps());
        EXPECT_TRUE(urls.opened.isEmpty());
        // If an alert does show, it must be the upload failure; it is dismissed so the next run
        // can start.
        if (QMessageBox* alert = supporttest::sheetOn(controller->window())) {
            EXPECT_EQ(alert->text(), "Upload Failed");
            alert->buttons().first()->click();
        }
        if (row.closer == window) {
            // Window rows stop here with the window hidden; the next row shows it again.
            EXPECT_FALSE(controller->window()->isVisible());
            EXPECT_EQ(supporttest::sheetOn(controller->window()), nullptr) << "no alert on a closed window";
            continue;
        }
        // A new run starts and goes to its end.
        b2.setSilent(false);
        // A new run on the same form must start and reach next steps.
        form->newTicketButton()->click();
        EXPECT_TRUE(form->isShowingProgress());
        EXPECT_NE(form->profiler(), nullptr);
        ASSERT_TRUE(supporttest::waitFor([&] { return form->isShowingNextSteps(); }));
        // That run opened the request page; clearing it keeps later rows' checks on their own
        // URLs.
        urls.opened.clear();
    }
    // Leaves the fake answering again if an assert ended the loop while it was silent.
    b2.setSilent(false);
}

} // namespace

// Hands the arguments to the shared support runner, whose result is the process exit code.
int main(int argc, char** argv) {
    return supporttest::runTests(argc, argv);
}
