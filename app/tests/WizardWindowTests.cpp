// The wizard window on the loopback support desk: connection check, e-mail and account check,
// ticket list, forms and their validation, attached files, navigation back, and the collect-logs
// road to an archive in a folder the panel gives.
#include "WizardWindowTestSupport.h"

#include "Folders.h"
#include "LogCapture.h"
#include "support/LinkPlanter.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTextCursor>
#include <QTextDocument>
#include <QThreadPool>

#include <sys/stat.h>

namespace {

using namespace wizardtest;

// Scans the desk's whole request log and reports whether any request used the given HTTP method;
// an empty log gives false. The tests use it to show that a path sent no POST or PUT at all.
bool sawRequest(const qrv::test::FakeSupportDesk& desk, const std::string& method) {
    for (const auto& request : desk.requests()) {
        if (request.method == method) {
            return true;
        }
    }
    return false;
}

// Every thread of the global pool kept busy until release(): work handed to the pool meanwhile
// waits in its queue.
class HeldPool {
public:
    // Queues one blocking task for each thread the global pool may run. Each task signals
    // `started` and then waits on `gate`. With a maximum of 8, for example, eight tasks are queued
    // and the constructor waits for all eight to report in.
    HeldPool()
        : state_(std::make_shared<State>()), threads_(QThreadPool::globalInstance()->maxThreadCount()) {
        for (int i = 0; i < threads_; ++i) {
            QThreadPool::globalInstance()->start([state = state_] {
                state->started.release();
                state->gate.acquire();
            });
        }
        // Waits up to 60 s for every task to be running. If the pool is already busy and fewer
        // tasks start in time, holding() is false, and callers must not rely on queued work being
        // stalled.
        holding_ = state_->started.tryAcquire(threads_, 60000);
    }
    // Lets every held worker go even when a test ends early, so no pool thread stays blocked on
    // `gate` after the fixture is gone.
    ~HeldPool() { release(); }
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;

    bool holding() const { return holding_; }
    // Hands `gate` one permit per queued task, so each blocked task returns. `released_` makes a
    // second call, such as the destructor's after an explicit release, do nothing.
    void release() {
        if (!released_) {
            released_ = true;
            state_->gate.release(threads_);
        }
    }

private:
    // The semaphores live apart from HeldPool because each queued lambda holds its own copy of the
    // shared pointer. A task may therefore return after its HeldPool is destroyed.
    struct State {
        QSemaphore started;
        QSemaphore gate;
    };
    // Shared with every queued task, so the semaphores stay alive until the last task has passed
    // `gate`.
    std::shared_ptr<State> state_;
    // The pool's maximum thread count, read once at construction. It is used both to start the
    // tasks and to release exactly that many permits.
    int threads_;
    bool holding_ = false;
    bool released_ = false;
};

// The root check decides which contact rows can be used. A 500 from the desk disables both ticket
// rows, falls back to collect-logs, shows a red message and the refresh button. After the desk
// answers 200 again, a refresh click re-enables the rows.
TEST_F(WindowTest, HomePageDecidesTheRowsAndRefreshRetries) {
    open();
    EXPECT_TRUE(window->connectedToZendesk());
    EXPECT_TRUE(ui().contactTypeNewTicketRow->isEnabled());
    EXPECT_TRUE(ui().contactTypeUpdateTicketRow->isEnabled());
    EXPECT_FALSE(ui().refreshButton->isVisible());

    desk.setRootStatus(500);
    window->refreshConnection();
    // The check runs asynchronously, so the test polls until the failure reaches the UI instead of
    // asserting right after refreshConnection().
    ASSERT_TRUE(waitFor([&] { return ui().refreshButton->isVisible(); }));
    EXPECT_FALSE(ui().contactTypeNewTicketRow->isEnabled());
    EXPECT_FALSE(ui().contactTypeUpdateTicketRow->isEnabled());
    EXPECT_TRUE(ui().contactTypeCollectLogsRow->isChecked());
    EXPECT_EQ(ui().informationLabel->text(), "We could not connect to the Quorvel Support Desk.");
    EXPECT_TRUE(isRed(ui().informationLabel));

    desk.setRootStatus(200);
    ui().refreshButton->click();
    ASSERT_TRUE(waitFor([&] { return ui().contactTypeNewTicketRow->isEnabled(); }));
    EXPECT_TRUE(ui().contactTypeUpdateTicketRow->isEnabled());
}

// The window's panels are named as the window, never left to the executable's name.
TEST_F(WindowTest, PanelsAreNamedAsTheirWindow) {
    make();
    ASSERT_FALSE(window->windowTitle().isEmpty());
    // Each of the five auxiliary dialogs must carry exactly the main window's title.
    for (QDialog* panel :
         {window->collectingLogsWarningWindow(), window->activityLogWindow(), window->uploadingFileWindow(),
          window->uploadingLargeFileWindow(), window->filesAttachedExplanationWindow()}) {
        EXPECT_EQ(panel->windowTitle(), window->windowTitle());
    }
}

// The desk accepts GET /home but never answers. Only the window's own transfer timeout can end the
// check.
TEST_F(WindowTest, SilentDeskFailsTheCheckWithinItsTimeout) {
    qrv::test::DeskFault silence;
    silence.silence = true;
    desk.setFault("GET", "/home", silence);
    make();
    // Set before the check starts, so the 500 ms limit applies to this request; the wait below
    // allows up to 10 s for it to fire.
    window->setTransferTimeout(std::chrono::milliseconds(500));
    window->checkConnectionToZendesk();
    // Right after the call the refresh button is still hidden, which shows the check has not
    // failed synchronously but waits on the network.
    EXPECT_FALSE(ui().refreshButton->isVisibleTo(window.get()));
    ASSERT_TRUE(waitFor([&] { return ui().refreshButton->isVisibleTo(window.get()); }, 10000));
    EXPECT_FALSE(window->connectedToZendesk());
}

TEST_F(WindowTest, EmailIsCleanedAndCheckedBeforeContinuing) {
    open();
    chooseRow(ui().contactTypeNewTicketRow);
    type(ui().emailField, QStringLiteral(" a b@example .com"));
    EXPECT_EQ(ui().emailField->text(), "ab@example.com");
    EXPECT_FALSE(ui().emailStatusLabel->isVisibleTo(window.get()));
    // "a@b" has no dot after the @, so it is rejected: the status line explains why and the
    // field's label turns red.
    type(ui().emailField, QStringLiteral("a@b"));
    EXPECT_EQ(ui().emailStatusLabel->text(), "Invalid email address.");
    EXPECT_TRUE(isRed(ui().emailLabel));
    // Next stays on the contact-type step while the address is invalid. The same holds for an
    // empty field below, which keeps the same message.
    ui().nextButton->click();
    EXPECT_EQ(step(), ui().contactTypeView);
    type(ui().emailField, QString());
    ui().nextButton->click();
    EXPECT_EQ(step(), ui().contactTypeView);
    EXPECT_EQ(ui().emailStatusLabel->text(), "Invalid email address.");
}

TEST_F(WindowTest, VerifiedUserGoesToTheNewTicketForm) {
    open();
    continueWithEmail(ui().contactTypeNewTicketRow,
                      QString::fromLatin1(qrv::test::FakeSupportDesk::colleagueEmail));
    // The status text comes first and the move to the form follows it. Both are asynchronous and
    // polled.
    ASSERT_TRUE(waitFor([&] { return ui().emailStatusLabel->text() == "Email address is valid"; }));
    ASSERT_TRUE(waitFor([&] { return step() == ui().profilerView; }));
    // The name field is filled from the desk's user record, and the primary button and current
    // action switch to ticket submission.
    EXPECT_EQ(ui().yourNameField->text(), "Casey Dee");
    EXPECT_EQ(ui().nextButton->text(), "Submit New Ticket");
    EXPECT_EQ(window->zendeskCurrentAction(), Window::SubmitTicket);
}

TEST_F(WindowTest, UnverifiedUserIsVerifiedAndTheTicketsListed) {
    open();
    continueWithEmail(ui().contactTypeUpdateTicketRow,
                      QString::fromLatin1(qrv::test::FakeSupportDesk::customerEmail));
    // Verifying the address and fetching the tickets are separate round trips. The test waits for
    // both the step change and the three listed rows.
    ASSERT_TRUE(
        waitFor([&] { return step() == ui().ticketsView && ui().ticketListingTableView->rowCount() == 3; }));
    ASSERT_TRUE(waitFor([&] { return !ui().ticketListingProgressIndicator->isVisibleTo(window.get()); }));
    EXPECT_EQ(ui().navigationTitleField->text(), "Select the Ticket you want to update");
    // Next stays disabled until a ticket is chosen in the list.
    EXPECT_FALSE(ui().nextButton->isEnabled());
    // Column 1 holds each ticket as a QVariantMap; the "subject" key is what the reply view's
    // title later shows.
    const auto entry = ui().ticketListingTableView->item(0, 1)->data(Qt::DisplayRole).toMap();
    EXPECT_EQ(entry.value("subject").toString(), "Audio out of sync");
    // setCurrentCell moves the selection without emitting cellClicked. The signal is emitted by
    // hand so the window's click handler runs as it would on a real click.
    ui().ticketListingTableView->setCurrentCell(0, 1);
    emit ui().ticketListingTableView->cellClicked(0, 1);
    EXPECT_TRUE(ui().nextButton->isEnabled());
    ui().nextButton->click();
    ASSERT_TRUE(waitFor([&] { return step() == ui().updateTicketView; }));
    // The reply view's title is the ticket number with a '#' prefix, then " - ", then the subject.
    EXPECT_EQ(ui().updatingTicketTitle->text(), "#3102 - Audio out of sync");
    EXPECT_EQ(ui().nextButton->text(), "Update Ticket");

    // Back from the reply shows the list with the same ticket flagged.
    ui().previousButton->click();
    EXPECT_EQ(step(), ui().ticketsView);
    // Column 0 keeps a check mark on the chosen ticket, so coming back shows which one was being
    // updated.
    EXPECT_EQ(ui().ticketListingTableView->item(0, 0)->checkState(), Qt::Checked);
    ui().previousButton->click();
    EXPECT_EQ(step(), ui().contactTypeView);
}

TEST_F(WindowTest, UnknownAddressOffersAnAccountThenCreatesItWithTheTicket) {
    open();
    continueWithEmail(ui().contactTypeUpdateTicketRow, QStringLiteral("new@example.com"));
    // With the update row chosen, an unknown address only says so; the wizard stays on the
    // contact-type step.
    ASSERT_TRUE(waitFor([&] { return ui().emailStatusLabel->text().startsWith("Email does not exist"); }));
    EXPECT_EQ(ui().emailStatusLabel->text(),
              "Email does not exist in our support desk.\nPlease verify it and try again.");
    EXPECT_EQ(step(), ui().contactTypeView);

    chooseRow(ui().contactTypeNewTicketRow);
    // On the new-ticket row the same address is checked again, and this time the user is offered
    // an account. The second Next below accepts the offer and moves to the form.
    ui().nextButton->click();
    ASSERT_TRUE(waitFor([&] { return ui().emailStatusLabel->text().contains("create a new account"); }));
    EXPECT_EQ(ui().emailStatusLabel->text(),
              "Email does not exist in our support desk.\nClick on continue to create "
              "a new account with\nemail address new@example.com");
    ui().nextButton->click();
    EXPECT_EQ(step(), ui().profilerView);
    fillNewTicketForm();
    // The attachment option is turned off before submitting, so the submission goes straight on to
    // the confirmation.
    ui().attachFileCheckBox->setChecked(false);
    ui().nextButton->click();
    ASSERT_TRUE(waitFor([&] { return step() == ui().thankYouView; }));
    // The account is created on the desk together with the ticket; the confirmation says both and
    // links to the help access page.
    EXPECT_TRUE(desk.userWithEmail("new@example.com"));
    EXPECT_TRUE(
        ui().thankYouTextView->text().startsWith("We have now created a new Account and a new Ticket"));
    EXPECT_TRUE(ui().thankYouTextView->text().contains("/access/help"));
}

TEST_F(WindowTest, VerifiedUserWithoutTicketsSeesTheNoTicketsText) {
    // A user who exists on the desk but has no tickets.
    desk.addUser({0, "Solo", "solo@example.com", true, std::nullopt});
    open();
    continueWithEmail(ui().contactTypeUpdateTicketRow, QStringLiteral("solo@example.com"));
    ASSERT_TRUE(waitFor([&] { return ui().noTicketsFoundField->isVisibleTo(window.get()); }));
    EXPECT_TRUE(ui().noTicketsFoundField->text().startsWith(
        "No Tickets found for this email address:\nsolo@example.com."));
    // The no-tickets text names the desk's host, which is the loopback address in these tests.
    EXPECT_TRUE(ui().noTicketsFoundField->text().contains("(127.0.0.1)"));
    EXPECT_FALSE(ui().ticketListingTableView->isVisibleTo(window.get()));
}

TEST_F(WindowTest, MissingFieldsPerContactType) {
    open();
    // On collect-logs only the incident date is mandatory. Pressing Next with everything empty
    // marks only that label, leaves name and description unmarked, and opens no folder panel.
    chooseRow(ui().contactTypeCollectLogsRow);
    ui().nextButton->click();
    ASSERT_EQ(step(), ui().profilerView);
    EXPECT_EQ(ui().nextButton->text(), "Collect Logs…");
    // The user details block is not part of the collect-logs form.
    EXPECT_FALSE(ui().userInfosView->isVisibleTo(window.get()));
    ui().nextButton->click();
    EXPECT_TRUE(isRed(ui().occuredLabel));
    EXPECT_FALSE(isRed(ui().yourNameLabel));
    EXPECT_FALSE(isRed(ui().problemDescriptionLabel));
    EXPECT_EQ(ui().missingInfosLabel->text(), "Fields marked with an asterisk (*) are mandatory.");
    EXPECT_TRUE(panel.shown.empty());

    ui().previousButton->click();
    EXPECT_EQ(step(), ui().contactTypeView);
    window->showSubmitView();
    // After switching to the new-ticket row and showing its form, submitNewTicket is called
    // directly. Validation then runs without the Next button.
    chooseRow(ui().contactTypeNewTicketRow);
    window->showSubmitView();
    window->submitNewTicket();
    for (QWidget* label :
         {static_cast<QWidget*>(ui().yourNameLabel), static_cast<QWidget*>(ui().yourCompanyLabel),
          static_cast<QWidget*>(ui().titleLabel), static_cast<QWidget*>(ui().requesterTypeLabel),
          static_cast<QWidget*>(ui().problemDescriptionLabel), static_cast<QWidget*>(ui().occuredLabel)}) {
        // Every mandatory label of an empty new-ticket form turns red. The object name in the
        // failure message shows which label did not.
        EXPECT_TRUE(isRed(label)) << label->objectName().toStdString();
    }
    EXPECT_TRUE(ui().missingInfosLabel->isVisibleTo(window.get()));
    // Validation fails before any request is made, so nothing is posted to the desk.
    EXPECT_FALSE(sawRequest(desk, "POST"));
}

TEST_F(WindowTest, RequesterTypeShowsTheEndUserCompany) {
    open();
    chooseRow(ui().contactTypeNewTicketRow);
    window->showSubmitView();
    const struct {
        int index;
        bool shown;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}};
    for (const auto& c : cases) {
        choose(ui().requesterType, c.index);
        EXPECT_EQ(ui().endUserCompanyField->isVisibleTo(window.get()), c.shown) << c.index;
        EXPECT_EQ(isRed(ui().requesterTypeLabel), c.index == 0) << c.index;
    }
    fillNewTicketForm();
    // With a type that shows the field, clearing it makes that field mandatory and missing.
    type(ui().endUserCompanyField, QString());
    window->checkProfilerMissingInfos();
    EXPECT_TRUE(isRed(ui().endUserCompanyLabel));
    choose(ui().requesterType, 1);
    // checkProfilerMissingInfos returns false once nothing is missing. Type 1 hides the end-user
    // company, so its empty value no longer counts.
    EXPECT_FALSE(window->checkProfilerMissingInfos());
}

TEST_F(WindowTest, EleventhFileDisablesContinueAndARemovalEnablesIt) {
    open();
    chooseRow(ui().contactTypeCollectLogsRow);
    ui().nextButton->click();
    QStringList files;
    // Eleven paths named file0.txt to file10.txt, one more than the list takes without a warning.
    for (int i = 0; i < 11; ++i) {
        files << work.filePath(QStringLiteral("file%1.txt").arg(i));
    }
    panel.choose(files.mid(0, 10));
    ui().addFilesButton->click();
    EXPECT_TRUE(ui().nextButton->isEnabled());
    // The second batch is file9 and file10, and file9 is already listed. The list ends as all
    // eleven paths in order, so the duplicate was not added twice: 10 + 2 − 1 = 11.
    panel.choose(files.mid(9, 2));
    ui().addFilesButton->click();
    EXPECT_EQ(window->profiler().filesInvolved(), files);
    EXPECT_EQ(panel.shown.back().prompt, "Select");
    EXPECT_TRUE(panel.shown.back().allowsMultipleSelection);
    // Above ten files a warning appears and Next is disabled. Removing row 3 brings the count back
    // to ten, which hides the warning and re-enables Next.
    EXPECT_TRUE(ui().uploadingErrorFilesMaximumTextField->isVisibleTo(window.get()));
    EXPECT_FALSE(ui().nextButton->isEnabled());
    ui().uploadFilesTableView->selectRow(3);
    ui().removeFilesButton->click();
    EXPECT_EQ(window->profiler().filesInvolved().size(), 10);
    EXPECT_FALSE(window->profiler().filesInvolved().contains(files[3]));
    EXPECT_FALSE(ui().uploadingErrorFilesMaximumTextField->isVisibleTo(window.get()));
    EXPECT_TRUE(ui().nextButton->isEnabled());
}

TEST_F(WindowTest, CollectLogsRoadLeavesTheArchiveWhereTheUserChose) {
    // Places a streaming preset with a known marker string in the system support folder. The test
    // can then check that the archived copy no longer carries it. The scope guard removes the
    // folder whatever the outcome.
    const QString presets = QString::fromStdString(qrv::folders::systemSupportDir()) +
                            QStringLiteral("/Quorvel/Streaming Presets");
    QDir().mkpath(presets);
    const auto removePresets = qScopeGuard([&] { QDir(presets).removeRecursively(); });
    QFile::copy(QStringLiteral(QRV_WIZARD_DATA "/presets/with-secrets.plist"),
                presets + QStringLiteral("/Show.plist"));
    QTemporaryDir journalDir;
    const QString journal = journalDir.filePath(QStringLiteral("eve.journal"));
    // Builds a real journal file from the exported fixture with the helper script. A non-zero exit
    // ends the test before the window is opened.
    ASSERT_EQ(QProcess::execute(QStringLiteral("bash"),
                                {QStringLiteral(QRV_MAKE_JOURNAL),
                                 QStringLiteral(QRV_WIZARD_DATA "/journal/eve.export"), journal}),
              0);
    const QString out = work.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    open();
    window->profiler().setJournalFile(journal);
    chooseRow(ui().contactTypeCollectLogsRow);
    ui().nextButton->click();
    choose(ui().occuredPopUpButton, 1);
    ui().problemDescriptionTextView->setPlainText(QStringLiteral("<b>bold</b> text"));
    // Forgets the requests made while opening, so the POST and PUT checks below cover only the
    // collect-logs run.
    desk.clearRequests();
    // Queues the answer for the next file panel. The folder panel opened by Next returns this
    // folder.
    panel.choose({out});
    ui().nextButton->click();
    ASSERT_TRUE(waitFor([&] { return step() == ui().thankYouView; }, 120000));
    // The last panel shown is the folder chooser the run opened, with its save wording.
    EXPECT_EQ(panel.shown.back().message, "Where do you want to save your logs?");
    EXPECT_EQ(panel.shown.back().prompt, "Save");
    EXPECT_EQ(panel.shown.back().mode, FilePanelOptions::Mode::ChooseDirectory);

    const QStringList made = QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    // Exactly one entry must remain in the chosen folder, the archive, with no working folder left
    // beside it. The joined listing shows what was there on failure.
    ASSERT_EQ(made.size(), 1) << made.join(u' ').toStdString();
    const QString archive = out + u'/' + made[0];
    ASSERT_TRUE(archive.endsWith(".zip"));
    EXPECT_EQ(window->zippedSupportFolderPath(), archive);
    EXPECT_EQ(ui().thankYouTitleField->text(), "You're almost done!");
    // The confirmation is rich text, so the archive path is compared in its HTML-escaped form.
    EXPECT_TRUE(ui().thankYouTextView->text().contains(archive.toHtmlEscaped()));
    EXPECT_TRUE(ui().thankYouTextView->text().contains("https://maker.example/support/upload-files"));

    // completeBaseName drops only the last suffix, so "Logs 1.zip" would give "Logs 1". Every
    // entry must sit inside a top folder of that name.
    const QString name = QFileInfo(archive).completeBaseName();
    const QStringList entries = zipEntries(archive);
    for (const QString& e : entries) {
        EXPECT_TRUE(e.startsWith(name + u'/')) << e.toStdString();
    }
    // The journal sits in a subfolder named by Profiler::logArchiveName from the stored incident
    // date. Choosing index 1 on the date pop-up must therefore have stored a date.
    const QString journalEntry = name + u'/' +
                                 wizard::Profiler::logArchiveName(*window->profiler().storedOccuredDate()) +
                                 "/journal.log";
    for (const QString& wanted :
         {name + "/Application Info.plist", name + "/Customer Infos.plist", name + "/System Profiler.spx",
          journalEntry, name + "/Streaming Presets/Show.plist"}) {
        EXPECT_TRUE(entries.contains(wanted)) << wanted.toStdString();
    }
    const QByteArray customer = zipContent(archive, name + "/Customer Infos.plist");
    // Keys the customer plist must contain, spelled as the collector writes them.
    for (const char* key : {"yourName", "yourCompany", "requesterType", "endUserCompagny", "email", "title",
                            "problemDescription", "occuredDate", "timeZone", "locale", "alreadySearched",
                            "contactSupportVersion"}) {
        EXPECT_TRUE(customer.contains(QByteArray("<key>") + key + "</key>")) << key;
    }
    // The archived preset must no longer contain the marker string planted in the fixture.
    EXPECT_FALSE(zipContent(archive, name + "/Streaming Presets/Show.plist").contains("FIXTURE-SECRET"));
    // Owner read and write only; on Unix, QFileInfo reports the current user's bits both as Owner
    // and as User flags.
    EXPECT_TRUE(QFileInfo(archive).permissions() ==
                (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
    EXPECT_FALSE(sawRequest(desk, "POST"));
    EXPECT_FALSE(sawRequest(desk, "PUT"));

    // Back from the confirmation shows the collect-logs form again.
    window->previousButtonPushed();
    EXPECT_EQ(step(), ui().profilerView);
    EXPECT_EQ(ui().nextButton->text(), "Collect Logs…");
}

// The folder the user chooses may be one that every user of the machine writes to. Another user
// who watches it and plants a link at every name that appears there, with ".zip" added, gets
// nothing written where the links lead, and the collection ends with the archive in that folder.
// Where links in sticky folders are followed (fs.protected_symlinks=0), a write through such a
// link creates or overwrites the file it leads to; elsewhere it fails.
TEST_F(WindowTest, AnotherUserWatchingTheChosenFolderTakesNoName) {
    // Folders the other user can reach: the test's own tree is private. One on the private
    // temporary folder's file system (the archive is renamed there: the test tree lies in /tmp)
    // and one on another (copied).
    QTemporaryDir sameDevice(QStringLiteral("/tmp/wizard-shared-XXXXXX"));
    // /tmp holds the test's own tree, so the archive reaches a folder there by rename. /dev/shm is
    // a separate file system, where the archive must be copied instead; the two rows cover both
    // ways of placing it.
    QTemporaryDir otherDevice(QStringLiteral("/dev/shm/wizard-shared-XXXXXX"));
    ASSERT_TRUE(sameDevice.isValid() && otherDevice.isValid());
    for (const QTemporaryDir* base : {&sameDevice, &otherDevice}) {
        // The bases must be traversable by the other user, who plants links inside them.
        ASSERT_EQ(::chmod(base->path().toLocal8Bit().constData(), 0755), 0);
    }
    const QString victim = sameDevice.filePath(QStringLiteral("victim"));
    QDir().mkpath(victim);
    const QString existing = victim + QStringLiteral("/existing");
    const QString created = victim + QStringLiteral("/created");
    const struct {
        const char* what;
        const QTemporaryDir& base;
        QString target;
    } rows[] = {
        {"the temporary folder's file system, links to an existing file", sameDevice, existing},
        {"the temporary folder's file system, links to a name not yet taken", sameDevice, created},
        {"another file system, links to an existing file", otherDevice, existing},
    };
    // Numbers the shared folders shared-1 to shared-3, so each row starts in a fresh, empty
    // folder.
    int row = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Rewritten at the start of every row, so the check after the run covers only that row.
        shelltest::writeFile(existing, "UNCHANGED");
        const QString out = r.base.filePath(QStringLiteral("shared-%1").arg(++row));
        QDir().mkpath(out);
        // Mode 01777 means everyone may create entries and only an entry's owner may remove it.
        // This is the kind of shared folder the scenario needs.
        ASSERT_EQ(::chmod(out.toLocal8Bit().constData(), 01777), 0);
        // The planter, running as the other user, watches `out` and puts a link to `r.target` at
        // every new name plus ".zip". It must be watching before the window starts writing.
        qrvtest::LinkPlanter planter(out, r.target);
        ASSERT_TRUE(planter.watching());
        make();
        window->profiler().setSystemRoot(QStringLiteral(QRV_WIZARD_SYSROOT));
        // Feeds the folder panel's answer in directly, chosen and with `out` as its only folder,
        // so no panel is shown.
        window->collectFilesPathSelection({true, out, {out}});
        ASSERT_TRUE(waitFor([&] { return step() == ui().thankYouView; }, 120000));
        EXPECT_EQ(ui().thankYouTitleField->text(), "You're almost done!");
        QStringList ours;
        for (const QString& name :
             QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
            struct stat st {};
            const QString path = out + u'/' + name;
            // lstat looks at each entry itself, never at what a link points to. Anything not owned
            // by the other user, or that cannot be read, counts as written by this process.
            if (::lstat(path.toLocal8Bit().constData(), &st) != 0 || st.st_uid != qrvtest::kOtherUser) {
                ours << path;
            }
        }
        // The run must have made exactly one entry of its own, the archive it reports.
        ASSERT_EQ(ours, QStringList{window->zippedSupportFolderPath()});
        struct stat st {};
        ASSERT_EQ(::lstat(ours[0].toLocal8Bit().constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // A regular file with mode 0600. A link, or an archive made with wider permissions, fails
        // here.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_FALSE(zipEntries(ours[0]).isEmpty());
        // The window is destroyed before the watcher is stopped and its planted links are counted.
        window.reset();
        // The control: the watcher did see a name appear and planted a link at it.
        EXPECT_GE(planter.stop(), 1);
        EXPECT_EQ(shelltest::readAll(existing), "UNCHANGED");
        EXPECT_FALSE(QFileInfo::exists(created));
        // The target folder must hold only the original file, with no new file created through a
        // link.
        EXPECT_EQ(QDir(victim).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"existing"});
    }
}

TEST_F(WindowTest, FailedZipKeepsTheFolderAndSaysWhere) {
    // An archiver that fails: the collected files must stay.
    QTemporaryDir tools;
    shelltest::writeFile(tools.filePath(QStringLiteral("zip")), "#!/bin/sh\nexit 12\n");
    QFile::setPermissions(tools.filePath(QStringLiteral("zip")), QFile::ReadOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", tools.path().toLocal8Bit() + ':' + path);
    const QString out = work.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    open();
    const QString journal = work.filePath(QStringLiteral("eve.journal"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("bash"),
                                {QStringLiteral(QRV_MAKE_JOURNAL),
                                 QStringLiteral(QRV_WIZARD_DATA "/journal/eve.export"), journal}),
              0);
    window->profiler().setJournalFile(journal);
    chooseRow(ui().contactTypeCollectLogsRow);
    ui().nextButton->click();
    choose(ui().occuredPopUpButton, 1);
    panel.choose({out});
    ui().nextButton->click();
    const bool ended = waitFor([&] { return step() == ui().thankYouView; }, 120000);
    // PATH is restored before the result is asserted, so a timeout still leaves the environment as
    // it was for later tests.
    qputenv("PATH", path);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ui().thankYouTitleField->text(), "Error!");
    const QStringList made = QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    ASSERT_EQ(made.size(), 1);
    // When the archiver fails, the collected support folder stays in place as a folder, and the
    // error confirmation gives its path.
    EXPECT_TRUE(QFileInfo(out + u'/' + made[0]).isDir());
    EXPECT_TRUE(ui().thankYouTextView->text().contains((out + u'/' + made[0]).toHtmlEscaped()));
}

TEST_F(WindowTest, FailedJournalDeletesTheFolderAndKeepsTheForm) {
    const QString out = work.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    open();
    // Points at a journal that does not exist, so log retrieval fails after the support folder is
    // created.
    window->profiler().setJournalFile(work.filePath(QStringLiteral("missing.journal")));
    chooseRow(ui().contactTypeCollectLogsRow);
    ui().nextButton->click();
    choose(ui().occuredPopUpButton, 1);
    panel.choose({out});
    ui().nextButton->click();
    // The activity window is already up when Next returns, and it closes once the failure is
    // handled.
    ASSERT_TRUE(window->activityLogWindow()->isVisible());
    ASSERT_TRUE(waitFor([&] { return !window->activityLogWindow()->isVisible(); }));
    // Failure leaves the user on the form with Next usable, so the run can be tried again.
    EXPECT_EQ(step(), ui().profilerView);
    EXPECT_TRUE(ui().nextButton->isEnabled());
    // The partial folder is removed off the main thread.
    EXPECT_TRUE(waitFor([&] { return QDir(out).isEmpty(); }));
}

TEST_F(WindowTest, SendButtonWaitsForTheAgreementAndTheProfile) {
    open();
    chooseRow(ui().contactTypeCollectLogsRow);
    ui().nextButton->click();
    // Send needs two things: the agreement box checked and a system profile received. Each half
    // alone is not enough.
    EXPECT_FALSE(ui().sendButton->isEnabled());
    ui().agreeCheckBox->setChecked(true);
    EXPECT_TRUE(window->profiler().agree());
    EXPECT_FALSE(ui().sendButton->isEnabled()) << "no system profile yet";
    // Called directly to stand for the profile's arrival.
    window->systemProfileRetrieved();
    EXPECT_TRUE(ui().sendButton->isEnabled());
    ui().agreeCheckBox->setChecked(false);
    EXPECT_FALSE(ui().sendButton->isEnabled());
    EXPECT_FALSE(window->profiler().alreadySearchedInDB());
    ui().alreadySearchedInDBCheckBox->setChecked(true);
    // The checkbox state is mirrored into the profiler at once.
    EXPECT_TRUE(window->profiler().alreadySearchedInDB());
}

// The folder chosen in an open panel gets a collect-logs archive; no incident date is set, so no
// journal is taken and the run still ends.
TEST_F(WindowTest, ChosenFolderGetsTheArchiveWithoutAnIncidentDate) {
    make();
    window->profiler().setSystemRoot(QStringLiteral(QRV_WIZARD_SYSROOT));
    const QString out = work.filePath(QStringLiteral("chosen"));
    QDir().mkpath(out);
    // An empty panel answer, as on cancel, writes nothing and leaves the current action unchanged.
    window->collectFilesPathSelection({});
    EXPECT_TRUE(QDir(out).isEmpty());
    EXPECT_EQ(window->zendeskCurrentAction(), Window::SubmitTicket);

    window->collectFilesPathSelection({true, out, {out}});
    // A chosen folder switches the action to collect-logs only as soon as the answer arrives,
    // before any file is written.
    EXPECT_EQ(window->zendeskCurrentAction(), Window::CollectLogsOnly);
    ASSERT_TRUE(waitFor([&] { return step() == ui().thankYouView; }, 120000));
    const QStringList made = QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    ASSERT_EQ(made.size(), 1) << made.join(u' ').toStdString();
    EXPECT_TRUE(made[0].endsWith(".zip"));
    // With no incident date stored, no system log folder goes into the archive, yet the run still
    // ends on the confirmation.
    for (const QString& entry : zipEntries(out + u'/' + made[0])) {
        EXPECT_FALSE(entry.contains("SystemLogs_")) << entry.toStdString();
    }
}

TEST_F(WindowTest, InformationPanelSheetEndAndCreationDate) {
    make();
    window->showInformationPanel();
    // Exactly one alert is requested, naming the support address and offering a single OK button.
    ASSERT_EQ(presenter->requests.size(), 1u);
    EXPECT_EQ(presenter->requests[0].title, "Files Retrieved!");
    EXPECT_EQ(presenter->requests[0].message,
              QStringLiteral("Now you can send an email with the generated .zip folder to ") +
                  QString::fromLatin1(qrv::test::FakeSupportDesk::supportEmail));
    EXPECT_EQ(presenter->requests[0].buttonTitles, QStringList{"OK"});

    window->uploadingLargeFileWindow()->open();
    // Ending the sheet closes the large-file upload panel that was open.
    window->sheetDidEnd();
    EXPECT_FALSE(window->uploadingLargeFileWindow()->isVisible());

    // A path that does not exist has no creation date.
    EXPECT_EQ(Window::creationDateAtPath(work.filePath(QStringLiteral("absent"))), std::nullopt);
    const QString file = work.filePath(QStringLiteral("made"));
    shelltest::writeFile(file, "x");
    // The real stat says whether this file system keeps a birth time ("%W" is 0 or "-" when not).
    QProcess stat;
    stat.start(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%W"), file});
    ASSERT_TRUE(stat.waitForFinished(30000));
    bool known = false;
    // toLongLong fails on "-", leaving `known` false. Together with a result of 0, this marks file
    // systems without a birth time, where the window must report none either.
    const qint64 birth = QString::fromLatin1(stat.readAllStandardOutput()).trimmed().toLongLong(&known);
    const auto born = Window::creationDateAtPath(file);
    if (known && birth > 0) {
        ASSERT_TRUE(born);
        // Where a birth time exists, the window's date must match stat's to the second.
        EXPECT_EQ(born->toSecsSinceEpoch(), birth);
    } else {
        EXPECT_EQ(born, std::nullopt);
    }
}

// The collect-logs form of an opened window, with the incident just now and the journal fixture,
// and a folder for the archive.
class CollectTest : public WindowTest {
protected:
    // Opens the window on the collect-logs form with a fresh journal and incident choice 1. Every
    // CollectTest starts its run from here.
    void openCollectForm() {
        open();
        window->profiler().setJournalFile(makeJournal());
        chooseRow(ui().contactTypeCollectLogsRow);
        ui().nextButton->click();
        ASSERT_EQ(step(), ui().profilerView);
        choose(ui().occuredPopUpButton, 1);
    }
    // mkpath succeeds when the folder exists, so every call returns the same ready folder.
    QString out() {
        const QString folder = work.filePath(QStringLiteral("out"));
        QDir().mkpath(folder);
        return folder;
    }
};

TEST_F(CollectTest, CancelledFirstFolderPanelLeavesTheStepUsable) {
    openCollectForm();
    // No panel answer is queued, so the folder panel opened by this press comes back cancelled.
    ui().nextButton->click();
    ASSERT_EQ(panel.shown.size(), 1u);
    // The profile asked for by this press arrives after the panel's cancel.
    ASSERT_TRUE(waitFor([&] { return window->profiler().xmlSystemProfile().has_value(); }));
    EXPECT_EQ(step(), ui().profilerView);
    EXPECT_TRUE(ui().nextButton->isEnabled());
    EXPECT_TRUE(ui().previousButton->isEnabled());
    EXPECT_TRUE(window->zippedSupportFolderPath().isEmpty());
}

TEST_F(CollectTest, CancelledSecondRunLeavesTheFirstArchiveAlone) {
    const QString folder = out();
    openCollectForm();
    panel.choose({folder});
    ui().nextButton->click();
    ASSERT_TRUE(waitFor([&] { return step() == ui().thankYouView; }, 120000));
    // The archive of the first run, which the cancelled second run must leave in place.
    const QString first = window->zippedSupportFolderPath();
    ASSERT_TRUE(QFileInfo(first).isFile());

    window->previousButtonPushed();
    ASSERT_EQ(step(), ui().profilerView);
    choose(ui().occuredPopUpButton, 1);
    // No folder is queued, so this second run's panel is cancelled.
    ui().nextButton->click();
    // Nothing of the first run is zipped again, nor its archive touched.
    EXPECT_FALSE(window->activityLogWindow()->isVisible());
    // A QProcess child of the profiler would mean an archiver was started on the first run's
    // leftovers.
    EXPECT_TRUE(window->profiler().findChildren<QProcess*>().isEmpty()) << "an archiver runs";
    EXPECT_EQ(step(), ui().profilerView);
    EXPECT_TRUE(ui().nextButton->isEnabled());
    EXPECT_TRUE(ui().previousButton->isEnabled());
    EXPECT_TRUE(QFileInfo(first).isFile());
    EXPECT_TRUE(presenter->requests.empty());
}

// An archiver that never ends: the test says when the archive is made.
class HeldZipTest : public CollectTest {
protected:
    void SetUp() override {
        CollectTest::SetUp();
        // exec replaces the shell with sleep, so the archiver process simply stays running. The
        // test then reports the zip's end itself through supportFolderZipped.
        shelltest::writeFile(tools.filePath(QStringLiteral("zip")), "#!/bin/sh\nexec sleep 600\n");
        QFile::setPermissions(tools.filePath(QStringLiteral("zip")), QFile::ReadOwner | QFile::ExeOwner);
        qputenv("PATH", tools.path().toLocal8Bit() + ':' + path);
    }
    void TearDown() override {
        // Frees any held workers before PATH is restored and the base fixture tears down.
        heldPool.reset();
        qputenv("PATH", path);
        CollectTest::TearDown();
    }
    // The support folder, once the archiver was started on it.
    QString zipping() {
        // Starts the run in the shared output folder. It returns the support folder only when the
        // archiver stage was reached and the folder exists on disk, and an empty string otherwise.
        panel.choose({out()});
        ui().nextButton->click();
        EXPECT_TRUE(waitFor([&] { return ui().activityLogTextField->text() == "Zipping Log files..."; }));
        const QString folder = window->supportFolderPath();
        return QFileInfo(folder).isDir() ? folder : QString();
    }

    // The support folder, once its zip has answered while every worker of the pool is held: the
    // walk of the folder waits for heldPool->release(). Empty when the run made no folder or the
    // pool could not be held.
    QString zipAnsweredWithTheWalkHeld() {
        openCollectForm();
        const QString folder = zipping();
        if (folder.isEmpty()) {
            return {};
        }
        // The pool is held only now, after the collection steps have finished, so only the work
        // queued by the zip's answer is stalled.
        heldPool = std::make_unique<HeldPool>();
        if (!heldPool->holding()) {
            return {};
        }
        // What the archiver would have made, beside the folder.
        shelltest::writeFile(folder + QStringLiteral(".zip"), "PK");
        // Reports exit status 0 as if the held archiver had finished. The walk of the folder that
        // follows goes to the busy pool and waits.
        window->supportFolderZipped(0);
        return folder;
    }

    QTemporaryDir tools;
    const QByteArray path = qgetenv("PATH");
    std::unique_ptr<HeldPool> heldPool;
};

// With every worker busy the walk waits: the main thread goes on turning and nothing of the
// folder is touched until a worker is free.
TEST_F(HeldZipTest, SupportFolderIsWalkedAndRemovedOffTheMainThread) {
    const QString folder = zipAnsweredWithTheWalkHeld();
    ASSERT_FALSE(folder.isEmpty());
    // Twenty turns of the event loop show the main thread is not blocked, while the folder is
    // still there and the step has not moved.
    ASSERT_TRUE(eventLoopTurns(20));
    EXPECT_TRUE(QFileInfo::exists(folder)) << "the folder was walked on the main thread";
    EXPECT_EQ(step(), ui().profilerView);
    heldPool->release();
    ASSERT_TRUE(waitFor([&] { return step() == ui().thankYouView; }));
    EXPECT_EQ(ui().thankYouTitleField->text(), "You're almost done!");
    // Once a worker is free the walk runs, the folder is removed, and the confirmation appears.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

// A large folder takes a while to measure and remove: the activity panel says so until the
// walk answers, then the confirmation's Done takes over.
TEST_F(HeldZipTest, ActivityPanelStaysUntilTheWalkAnswers) {
    const QString folder = zipAnsweredWithTheWalkHeld();
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(eventLoopTurns(20));
    // While the walk is held, the activity panel keeps its zipping text and both navigation
    // buttons stay disabled.
    EXPECT_TRUE(window->activityLogWindow()->isVisible());
    EXPECT_EQ(ui().activityLogTextField->text(), "Zipping Log files...");
    EXPECT_FALSE(ui().nextButton->isEnabled());
    EXPECT_FALSE(ui().previousButton->isEnabled());
    heldPool->release();
    ASSERT_TRUE(waitFor([&] { return !window->activityLogWindow()->isVisible(); }));
    EXPECT_EQ(step(), ui().thankYouView);
    EXPECT_EQ(ui().nextButton->text(), "Done");
    EXPECT_TRUE(ui().nextButton->isEnabled());
    // Done leaves Back off on the confirmation.
    EXPECT_FALSE(ui().previousButton->isEnabled());
}

// The window goes while the walk waits for a worker: the walk still ends, and its answer finds
// no window and is dropped, never delivered.
TEST_F(HeldZipTest, WalkEndingAfterTheWindowIsGoneIsDropped) {
    qrv::test::LogCapture log;
    const QString folder = zipAnsweredWithTheWalkHeld();
    ASSERT_FALSE(folder.isEmpty());
    // The window is destroyed while its walk is still queued, and only then are the workers freed.
    window.reset();
    heldPool->release();
    ASSERT_TRUE(
        waitFor([&] { return log.contains("Work ended after its window closed; its answer is dropped"); }));
    // The walk still completes its removal. Its answer reaches only the log, exactly once.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(log.matching("its answer is dropped").size(), 1u);
}

// The window goes (as when the program quits) while the run's copies wait for a worker: when
// they start, nothing of the run is made again in the temporary folder, where its private
// folder's name is free once the folder is gone.
TEST_F(CollectTest, CopiesStartingAfterTheWindowIsGoneMakeNothing) {
    openCollectForm();
    const QString involved = work.filePath(QStringLiteral("involved.txt"));
    shelltest::writeFile(involved, "involved");
    // An involved file gives the run a copy step, which is queued on the pool.
    window->profiler().setFilesInvolved({involved});
    panel.choose({out()});
    // Held before Next, so the run's copies wait in the queue once the support folder exists.
    auto held = std::make_unique<HeldPool>();
    ASSERT_TRUE(held->holding());
    ui().nextButton->click();
    ASSERT_TRUE(waitFor([&] { return QFileInfo(window->supportFolderPath()).isDir(); }));
    // The support folder's parent is the run's private temporary folder, whose name carries the
    // expected prefix.
    const QString privateFolder = QFileInfo(window->supportFolderPath()).absolutePath();
    ASSERT_TRUE(QFileInfo(privateFolder).fileName().startsWith(QStringLiteral("Quorvel-")));
    window.reset();
    held->release();
    // Waits for every queued copy to run. None may create the private folder again after the
    // window removed it.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));
    EXPECT_FALSE(QFileInfo::exists(privateFolder));
}

// Stands between the collector and the window: the system profile's answers are counted and
// held until released, as a slow gathering's would be; every other call goes straight on.
class HeldProfileAnswers : public wizard::ProfilerDelegate_Protocol {
public:
    explicit HeldProfileAnswers(wizard::ContactSupportWindowController& window) : window_(window) {}
    int held = 0;
    int logsCollectedCalls = 0;
    // Delivers each held answer to the window, in turn, until none is left.
    void release() {
        for (; held > 0; --held) {
            window_.systemProfileRetrieved();
        }
    }
    // Counted, not forwarded, so the test decides when the window hears about the profile.
    void systemProfileRetrieved() override { ++held; }
    void supportFolderZipped(int exitStatus) override { window_.supportFolderZipped(exitStatus); }
    void ticketListingRetrieved() override { window_.ticketListingRetrieved(); }
    void deviceModelNameRetrieved() override { window_.deviceModelNameRetrieved(); }
    // Forwarded at once, but counted, so the test can wait for the logs to land before the profile
    // answer.
    void logsCollected() override {
        ++logsCollectedCalls;
        window_.logsCollected();
    }
    void retrieveLogsFailed() override { window_.retrieveLogsFailed(); }
    void largeFolderZipped(int exitStatus) override { window_.largeFolderZipped(exitStatus); }
    QVariantMap applicationInfo() override { return window_.applicationInfo(); }

private:
    wizard::ContactSupportWindowController& window_;
};

// A second Continue while the profile is still being gathered (the first one's folder panel was
// cancelled) gathers nothing more: the one answer, landing after the logs, zips the run once.
TEST_F(HeldZipTest, SecondContinueWhileTheProfileIsGatheredZipsTheRunOnce) {
    openCollectForm();
    HeldProfileAnswers answers(*window);
    window->profiler().setDelegate(&answers);
    const auto restore = qScopeGuard([&] { window->profiler().setDelegate(window.get()); });
    // The first press opens a folder panel with no queued answer, so it is cancelled while the
    // profile is still being gathered.
    ui().nextButton->click();
    ASSERT_EQ(panel.shown.size(), 1u);
    ASSERT_TRUE(ui().nextButton->isEnabled());
    panel.choose({out()});
    ui().nextButton->click();
    // The second press proceeds, and the logs are collected while the profile answer is still held
    // back.
    ASSERT_TRUE(waitFor([&] { return answers.logsCollectedCalls == 1; }, 120000));
    // Every gathering asked for has answered by now.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));
    ASSERT_TRUE(eventLoopTurns(2));
    // Two presses, yet one profile answer: the second press started no second gathering.
    EXPECT_EQ(answers.held, 1);
    answers.release();
    ASSERT_TRUE(waitFor([&] { return ui().activityLogTextField->text() == "Zipping Log files..."; }));
    // Releasing that one answer starts zipping with exactly one archiver.
    EXPECT_EQ(window->profiler().findChildren<QProcess*>().size(), 1) << "archivers of the run";
}

TEST_F(WindowTest, FreshNewTicketFormHidesTheEndUserCompany) {
    open();
    chooseRow(ui().contactTypeNewTicketRow);
    window->showSubmitView();
    // A fresh form starts with the unset requester type, which hides the end-user company label,
    // field and star.
    ASSERT_EQ(ui().requesterType->currentIndex(), 0);
    for (QWidget* widget :
         {static_cast<QWidget*>(ui().endUserCompanyLabel), static_cast<QWidget*>(ui().endUserCompanyField),
          static_cast<QWidget*>(ui().endUserCompanyStar)}) {
        EXPECT_FALSE(widget->isVisibleTo(window.get())) << widget->objectName().toStdString();
    }
    type(ui().yourNameField, QStringLiteral("Casey Dee"));
    type(ui().yourCompanyField, QStringLiteral("Dee Studios"));
    type(ui().titleField, QStringLiteral("Stream stops"));
    ui().problemDescriptionTextView->setPlainText(QStringLiteral("It stops."));
    choose(ui().occuredPopUpButton, 1);
    // With every other field filled, submitting flags only the unset requester type. The hidden
    // end-user company is not flagged.
    window->submitNewTicket();
    EXPECT_TRUE(isRed(ui().requesterTypeLabel));
    EXPECT_FALSE(isRed(ui().endUserCompanyLabel));
}

TEST_F(WindowTest, CorrectedAddressRestoresTheEmailLabel) {
    open();
    chooseRow(ui().contactTypeNewTicketRow);
    type(ui().emailField, QStringLiteral("a@b"));
    ASSERT_TRUE(isRed(ui().emailLabel));
    // A corrected address clears the red label and hides the status line again.
    type(ui().emailField, QStringLiteral("a@b.com"));
    EXPECT_FALSE(isRed(ui().emailLabel));
    EXPECT_FALSE(ui().emailStatusLabel->isVisibleTo(window.get()));
}

TEST_F(WindowTest, HelpCenterLinkIsDrawnInTheLabelsFont) {
    open();
    chooseRow(ui().contactTypeCollectLogsRow);
    ui().nextButton->click();
    QLabel* label = ui().knowledgeBaseHyperLinkLabel;
    QTextDocument document;
    // The label's font is the document's default, so unset character properties resolve as the
    // label would draw them.
    document.setDefaultFont(label->font());
    document.setHtml(label->text());
    const qsizetype at = document.toPlainText().indexOf(QStringLiteral("Help Center"));
    ASSERT_GE(at, 0) << label->text().toStdString();
    QTextCursor cursor(&document);
    // charFormat reports the format of the character before the cursor. Placing it one past the
    // start of "Help Center" reads the link text's own format.
    cursor.setPosition(static_cast<int>(at) + 1);
    const QTextCharFormat format = cursor.charFormat();
    // The link points to the help center path on the desk's base URL.
    EXPECT_EQ(format.anchorHref(), QString::fromStdString(desk.baseURL()) + "/hc");
    // resolve fills any property the link leaves unset from the label's font. QFontInfo compares
    // the fonts actually used, so the link must not be drawn at another size or family.
    const QFont drawn = format.font().resolve(label->font());
    EXPECT_EQ(QFontInfo(drawn).pixelSize(), QFontInfo(label->font()).pixelSize());
    EXPECT_EQ(QFontInfo(drawn).family(), QFontInfo(label->font()).family());
}

TEST_F(WindowTest, RefusedUserSearchSaysConnectionFailedAndLeavesCollectLogs) {
    qrv::test::DeskFault refused;
    refused.status = 404;
    refused.body = "{\"error\":\"InvalidEndpoint\"}";
    // Only the user search is refused, with 404 and an error body; every other desk call still
    // succeeds.
    desk.setFault("GET", "/api/v2/users/search.json", refused);
    open();
    continueWithEmail(ui().contactTypeNewTicketRow,
                      QString::fromLatin1(qrv::test::FakeSupportDesk::colleagueEmail));
    // The refusal shows one alert, naming the desk's URL. The window then falls back to
    // collect-logs with both ticket rows disabled and refresh offered.
    ASSERT_TRUE(waitFor([&] { return !presenter->requests.empty(); }));
    ASSERT_EQ(presenter->requests.size(), 1u);
    EXPECT_EQ(presenter->requests[0].title, "Connection failed !");
    EXPECT_TRUE(presenter->requests[0].message.startsWith(
        "This version of \"Contact Support\" can not connect to the Quorvel Support Desk."));
    EXPECT_TRUE(presenter->requests[0].message.contains(QString::fromStdString(desk.baseURL())));
    EXPECT_EQ(presenter->requests[0].buttonTitles, QStringList{"OK"});
    EXPECT_EQ(step(), ui().contactTypeView);
    EXPECT_TRUE(ui().contactTypeCollectLogsRow->isChecked());
    EXPECT_FALSE(ui().contactTypeNewTicketRow->isEnabled());
    EXPECT_FALSE(ui().contactTypeUpdateTicketRow->isEnabled());
    EXPECT_TRUE(ui().refreshButton->isVisibleTo(window.get()));
}

TEST_F(WindowTest, DeviceModelReachesTheNewTicketsModelField) {
    // Adds the device model field with id 263331. Each option pairs a display name with the tag
    // the desk stores.
    desk.addField(263331, {{"Studio Box 2", "studio_box_2"},
                           {"Orbis Workstation Z9", "orbis_workstation_z9"},
                           {"Unknown device", "unknown_device"}});
    open();
    // The device model is looked up while the window opens, and must be known before the ticket
    // form is filled.
    ASSERT_TRUE(waitFor([&] { return window->profiler().deviceModelName() == "Orbis Workstation Z9"; }));
    toNewTicketForm();
    // An assertion failing inside the helper only ends the helper, so the test stops here if one
    // did.
    ASSERT_FALSE(HasFatalFailure());
    fillNewTicketForm();
    ui().attachFileCheckBox->setChecked(false);
    ui().nextButton->click();
    ASSERT_TRUE(waitFor([&] { return step() == ui().thankYouView; }));
    // Takes the ticket number from the "(#N)" the confirmation shows, to fetch that ticket from
    // the desk.
    const auto number =
        QRegularExpression(QStringLiteral("\\(#(\\d+)\\)")).match(ui().thankYouTextView->text());
    ASSERT_TRUE(number.hasMatch()) << ui().thankYouTextView->text().toStdString();
    const auto ticket = desk.ticket(number.captured(1).toLongLong());
    ASSERT_TRUE(ticket);
    const QJsonArray fields =
        QJsonDocument::fromJson(QByteArray::fromStdString(ticket->customFieldsJson)).array();
    QString model;
    for (const QJsonValue& field : fields) {
        // The id is read through QVariant as a string, so both numeric and string ids match the
        // field number.
        if (field.toObject().value("id").toVariant().toString().endsWith("263331")) {
            model = field.toObject().value("value").toString();
        }
    }
    // The ticket stores the option's tag, not its display name.
    EXPECT_EQ(model.toStdString(), "orbis_workstation_z9") << ticket->customFieldsJson;
}

} // namespace
