// The contact-support window's roads on a real display, driven by clicks: build/tests/
// contact_support_e2e, run by tests/e2e/contact-support-roads.sh inside a private session bus with
// the fake file manager, a fake B2 process (QRV_B2_* variables) and Xvfb. Each URL the program
// hands the desktop is printed "OPENED <url>"; screenshots go to QRV_E2E_SHOTS.
#include "AdditionalFilesView.h"
#include "ContactSupportTestSupport.h"
#include "ContactSupportView.h"
#include "ContactSupportWindowController.h"
#include "CopyButton.h"
#include "CustomButton.h"
#include "FakeB2.h"
#include "FakeSupportDesk.h"
#include "IncidentInfoView.h"
#include "LogsSubmissionProgressView.h"
#include "MainView.h"
#include "NextStepsView.h"
#include "ProfilingProgressView.h"
#include "UploadProgressView.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Prints every URL the program opens, for the script to check.
class PrintingUrlHandler : public QObject {
    Q_OBJECT
public:
    // Registers this object for the https, http and file schemes, so each
    // QDesktopServices::openUrl call on those schemes goes to the open slot, named by string,
    // instead of to the desktop.
    PrintingUrlHandler() {
        for (const char* scheme : {"https", "http", "file"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        }
    }
    // Every URL delivered, in order. open() clears it once the window is shown, so the counts in a
    // test cover only what that test did from then on.
    QList<QUrl> opened;

public slots:
    // Records each URL and prints it for the script. The flush makes each line reach the script at
    // once when stdout is a pipe, rather than only when the process exits.
    void open(const QUrl& url) {
        opened << url;
        std::printf("OPENED %s\n", url.toEncoded().constData());
        std::fflush(stdout);
    }
};

// An unset variable gives an empty string; open() treats an empty journal as "keep the
// environment's own".
QString env(const char* name) {
    return qEnvironmentVariable(name);
}

// Shared by every test in the process, so screenshot files are numbered in the order they are
// taken.
int shotNumber = 0;

// Runs the event loop for a quarter second so pending paints and fades land first, then grabs the
// whole primary screen (window 0), sheets and menus included. The number is padded to two digits:
// the third shot, "form", is saved as 03-form.png. A failed save fails the expectation but lets
// the test go on.
void screenshot(const QString& name) {
    QTest::qWait(250);
    const QString path =
        QString("%1/%2-%3.png").arg(env("QRV_E2E_SHOTS")).arg(++shotNumber, 2, 10, QChar('0')).arg(name);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(path)) << path.toStdString();
}

// Sends a left press and release at the widget's centre. The ASSERT only returns from this helper,
// so a caller given null carries on after the failure is recorded.
void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Waits up to 10 s for a sheet, then clicks the first of its buttons whose text equals title
// exactly. If no button matches, the test fails and nothing is clicked.
void clickSheet(QWidget* window, const QString& title) {
    ASSERT_TRUE(supporttest::waitFor([&] { return supporttest::sheetOn(window) != nullptr; }, 10000))
        << title.toStdString();
    for (QAbstractButton* button : supporttest::sheetOn(window)->buttons()) {
        if (button->text() == title) {
            click(button);
            return;
        }
    }
    FAIL() << "no button " << title.toStdString();
}

// Hand-delivers a drag enter and then a drop, both at the area's centre and carrying one
// local-file URL, with no real drag. The enter goes first, so the area sees the same order as a
// real drag. The mime data lives on this stack frame, which outlasts both synchronous sends.
void dropFile(QWidget* area, const QString& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = area->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(area, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(area, &drop);
}

// Writes under the home folder rather than the temporary one, so test inputs never show up in
// leftInTemp.
QString makeFile(const QString& name, const QByteArray& bytes) {
    const QString path = QDir::homePath() + "/" + name;
    shelltest::writeFile(path, bytes);
    return path;
}

// Every entry in the temporary folder, hidden ones included; an empty list means the run left
// nothing behind.
QStringList leftInTemp() {
    return QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// A journal export that runs until a cancel stops it: a run then stays in its collecting step.
QString heldJournal() {
    // The script replaces the journal export with a 45-second sleep, so collecting lasts that long
    // unless it is cancelled.
    const QString path = makeFile("held-journalctl", "#!/bin/sh\nexec sleep 45\n");
    // Owner read, write and execute, so the collector can run the script.
    EXPECT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    return path;
}

// The lines the fake file manager wrote, one per item it was asked to show.
QString revealedLog() {
    // Reads the file named by FAKE_FILEMANAGER1_LOG; CollectRoad looks in it for a "REVEALED
    // <url>" line.
    return QString::fromUtf8(shelltest::readAll(env("FAKE_FILEMANAGER1_LOG")));
}

// main sets the static pointers before RUN_ALL_TESTS, so the desk, services and URL handler serve
// every test. Each test builds its own controller through open or openOn.
struct Roads : ::testing::Test {
    static inline supporttest::TestServices* services = nullptr;
    static inline qrv::test::FakeSupportDesk* desk = nullptr;
    static inline PrintingUrlHandler* urls = nullptr;

    // The scripted file panel of the latest open; tests queue its answers before the click that
    // shows the panel.
    std::shared_ptr<supporttest::ScriptedFilePanel> panel;
    // Each open replaces it, destroying the previous window controller.
    std::unique_ptr<ContactSupportWindowController> controller;

    // Points at the harness's B2 process through the QRV_B2_* variables; an unset variable leaves
    // its field empty.
    B2Settings processB2() const {
        B2Settings b2;
        b2.authorizeURL = env("QRV_B2_AUTHORIZE_URL");
        b2.credential = env("QRV_B2_CREDENTIAL");
        b2.bucketID = env("QRV_B2_BUCKET_ID");
        b2.downloadBaseURL = env("QRV_B2_DOWNLOAD_URL");
        return b2;
    }
    // journal: the journal export the collector runs; by default the harness's, which takes its
    // time, so that the collecting sheet can be seen.
    void open(B2Settings b2, const QString& journal = env("QRV_E2E_JOURNAL")) {
        // The support desk's base URL is the in-process fake desk's.
        auto environment =
            supporttest::environmentFor(services->services, QUrl(QString::fromStdString(desk->baseURL())));
        environment.b2Settings = std::move(b2);
        if (!journal.isEmpty()) {
            environment.profilerEnvironment.journalProgram = journal;
        }
        // Assumes environmentFor put a ScriptedFilePanel there; the cast is unchecked.
        panel = std::static_pointer_cast<supporttest::ScriptedFilePanel>(environment.filePanel);
        controller = ContactSupportWindowControllerObjCBridge::makeContactSupportWindowController(
            services->defaults, std::move(environment));
        controller->showWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        // Drops any URL opened while the window came up.
        urls->opened.clear();
    }
    // The window on the test's own fake B2 service rather than the harness's.
    void openOn(const qrv::test::FakeB2& b2, const QString& journal = env("QRV_E2E_JOURNAL")) {
        // Starts from the process settings, so the bucket ID stays the harness's; only the
        // endpoints and the credential move to the test's FakeB2.
        B2Settings settings = processB2();
        settings.authorizeURL = QString::fromStdString(b2.authorizeURL());
        settings.downloadBaseURL = QString::fromStdString(b2.downloadBaseURL());
        settings.credential = QString::fromStdString(qrv::test::FakeB2::credential());
        open(std::move(settings), journal);
    }
    MainView* main() const { return controller->mainView(); }
    QWidget* window() const { return controller->window(); }
    IncidentInfoView* form() const { return main()->incidentInfoView(); }
    // Looks buttons up by an object name equal to their title.
    CustomButton* button(const QString& title) const { return main()->findChild<CustomButton*>(title); }
    // The menu runs its own loop while it is open: the item is clicked from inside it.
    void chooseJustNow() {
        // The timer is armed before the click because the click opens the menu's own loop and
        // returns only when the menu closes. Inside that loop it clicks "Just Now". If the menu is
        // still open, it triggers the action directly and closes the menu. With the menu as
        // context, the call is dropped if the menu is gone.
        QMenu* menu = form()->dateMenuButton()->menu();
        QTimer::singleShot(400, menu, [menu] {
            QAction* justNow = menu->findChild<QAction*>("Just Now");
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(justNow).center());
            if (menu->isVisible()) {
                justNow->trigger();
                menu->close();
            }
        });
        click(form()->dateMenuButton());
        // Returns once the form holds a date option, or fails after 5 s.
        ASSERT_TRUE(supporttest::waitFor([&] { return form()->dateOption().has_value(); }, 5000));
    }
    void enterContactRoad() {
        // The start button raises a warning sheet that must be answered with OK before the form
        // appears.
        click(button("Contact Quorvel Support"));
        clickSheet(window(), "OK");
        ASSERT_TRUE(supporttest::waitFor([&] { return form() != nullptr; }));
        // The form has faded in: a finished fade leaves no effect on it.
        ASSERT_TRUE(supporttest::waitFor([&] { return form()->graphicsEffect() == nullptr; }, 10000));
    }
};

TEST_F(Roads, ContactRoadNewTicket) {
    open(processB2());
    screenshot("start");
    click(button("Contact Quorvel Support"));
    ASSERT_TRUE(supporttest::waitFor([&] { return supporttest::sheetOn(window()) != nullptr; }));
    screenshot("warning");
    clickSheet(window(), "OK");
    ASSERT_TRUE(supporttest::waitFor([&] { return form() != nullptr; }));
    chooseJustNow();
    dropFile(form()->additionalFilesView()->fileArea(),
             makeFile("dropped clip.mov", QByteArray(200000, 'm')));
    // Queued before the plus click, which takes this answer; the drop and the panel together give
    // the two files checked below.
    panel->answers.push_back(supporttest::chosen({makeFile("panel notes.txt", "notes from the panel\n")}));
    click(form()->additionalFilesView()->plusButton());
    ASSERT_EQ(form()->additionalFiles().size(), 2);
    screenshot("form");
    // Each stage is photographed once, though the predicate is polled many times.
    bool collecting = false, zipping = false, upload = false;
    click(form()->newTicketButton());
    // Screenshots run the event loop: the faces are looked up again after each.
    auto face = [&]() -> QWidget* {
        return form()->progressView() ? form()->progressView()->face() : nullptr;
    };
    ASSERT_TRUE(supporttest::waitFor(
        [&] {
            if (!collecting && qobject_cast<ProfilingProgressView*>(face())) {
                collecting = true;
                screenshot("collecting");
            }
            // Zipping is shown on the same profiling face, so only isZipping tells it apart.
            if (!zipping && form()->isZipping() && qobject_cast<ProfilingProgressView*>(face())) {
                zipping = true;
                screenshot("zipping");
            }
            if (!upload && qobject_cast<UploadProgressView*>(face())) {
                upload = true;
                screenshot("upload");
            }
            return form()->isShowingNextSteps();
        },
        60000));
    // Only collecting is required: zipping and upload may come and go between polls.
    EXPECT_TRUE(collecting);
    screenshot("next-new-ticket");
    // Reaching the next steps opens exactly one URL by itself.
    ASSERT_EQ(urls->opened.size(), 1);
    const QUrl link = *form()->nextStepsView()->inputs().logsURL;
    std::printf("LINK %s\n", link.toEncoded().constData());
    // Hiding and showing the view again must not open the URL a second time.
    form()->nextStepsView()->hide();
    form()->nextStepsView()->show();
    EXPECT_EQ(urls->opened.size(), 1) << "showing it again opens nothing";
    // The action button opens the same URL again.
    click(form()->nextStepsView()->actionButton());
    EXPECT_EQ(urls->opened.size(), 2);
    EXPECT_EQ(urls->opened[0], urls->opened[1]);
    EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(", ").toStdString();
    window()->close();
}

// Collects to a folder picked through the panel, copies the archive path, then reveals the archive
// through the fake file manager rather than by opening a URL.
TEST_F(Roads, CollectRoad) {
    open(processB2());
    click(button("Collect Logs Locally"));
    clickSheet(window(), "OK");
    ASSERT_TRUE(supporttest::waitFor([&] { return form() != nullptr; }));
    chooseJustNow();
    const QString out = QDir::homePath() + "/out";
    QDir().mkpath(out);
    panel->answers.push_back(supporttest::chosen({out}));
    click(form()->collectLogsButton());
    ASSERT_TRUE(supporttest::waitFor([&] { return form()->isShowingNextSteps(); }, 60000));
    screenshot("next-collect");
    const QString archive = form()->nextStepsView()->inputs().logsURL->toLocalFile();
    EXPECT_TRUE(QFile::exists(archive));
    EXPECT_EQ(QFileInfo(archive).absolutePath(), out);
    auto* copy = form()->nextStepsView()->findChild<CopyButton*>();
    click(copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), archive);
    // The line the fake file manager writes: the fully encoded file URL, so a space in the home
    // path appears as %20.
    const QString revealed = "REVEALED " + QUrl::fromLocalFile(archive).toString(QUrl::FullyEncoded) + "\n";
    // Absent before the click, so a later match comes from the action button.
    EXPECT_FALSE(revealedLog().contains(revealed));
    click(form()->nextStepsView()->actionButton());
    EXPECT_TRUE(supporttest::waitFor([&] { return revealedLog().contains(revealed); }, 20000))
        << revealedLog().toStdString();
    EXPECT_TRUE(urls->opened.isEmpty()) << "the file manager showed it";
    window()->close();
}

TEST_F(Roads, FailedUploads) {
    qrv::test::FakeB2 b2;
    openOn(b2);
    enterContactRoad();
    chooseJustNow();
    // One scripted 503 reply for uploads makes the run end in the failure sheet.
    b2.script("b2_upload_file", {qrv::test::B2Script{503, {}, {}, false, false, {}}});
    click(form()->updateTicketButton());
    ASSERT_TRUE(supporttest::waitFor([&] { return supporttest::sheetOn(window()) != nullptr; }, 60000));
    EXPECT_EQ(supporttest::sheetOn(window())->text(), "Upload Failed");
    EXPECT_EQ(supporttest::sheetOn(window())->informativeText(),
              "The operation couldn’t be completed. (com.quorvel.upload error 503.)");
    screenshot("upload-failed");
    clickSheet(window(), "OK");
    // After the failure the form keeps its chosen date.
    EXPECT_EQ(form()->dateOption(), DateOption(DateOption::justNow));
    EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(", ").toStdString();
    EXPECT_TRUE(urls->opened.isEmpty());
    window()->close();
}

// Cancels during collecting and then during the upload, and checks that neither leaves files
// behind or shows a failure.
TEST_F(Roads, Cancels) {
    qrv::test::FakeB2 b2;
    openOn(b2, heldJournal());
    enterContactRoad();
    chooseJustNow();
    click(form()->newTicketButton());
    ASSERT_TRUE(supporttest::waitFor([&] { return form()->progressView() != nullptr; }));
    // The run's support folder is in the temporary folder before the cancel.
    ASSERT_TRUE(supporttest::waitFor([] { return !leftInTemp().isEmpty(); }));
    click(form()->progressView()->face()->cancelButton());
    EXPECT_FALSE(form()->isShowingProgress());
    // The collector's completion, which says the run was cancelled, clears it.
    ASSERT_TRUE(supporttest::waitFor([&] { return form()->profiler() == nullptr; }));
    EXPECT_FALSE(form()->isShowingNextSteps());
    EXPECT_EQ(supporttest::sheetOn(window()), nullptr) << "a cancel is no failure";
    EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(", ").toStdString();
    window()->close();

    // A journal that ends: the run gets to its upload, which the service holds.
    openOn(b2);
    enterContactRoad();
    chooseJustNow();
    // The silent service holds the upload open, so the cancel lands mid-transfer.
    b2.setSilent(true);
    click(form()->newTicketButton());
    ASSERT_TRUE(supporttest::waitFor(
        [&] {
            return form()->progressView() &&
                   qobject_cast<UploadProgressView*>(form()->progressView()->face());
        },
        60000));
    ASSERT_TRUE(supporttest::archiveInTemp());
    click(form()->progressView()->face()->cancelButton());
    EXPECT_FALSE(form()->isShowingProgress()) << "the sheet closes at once";
    // The collector's completion after the cancel clears the profiler; this waits up to 30 s.
    ASSERT_TRUE(supporttest::waitFor([&] { return form()->profiler() == nullptr; }, 30000));
    EXPECT_TRUE(leftInTemp().isEmpty()) << leftInTemp().join(", ").toStdString();
    EXPECT_TRUE(urls->opened.isEmpty());
    b2.setSilent(false);
    window()->close();
}

TEST_F(Roads, NothingToCollect) {
    open(processB2());
    enterContactRoad();
    // With collection off, updating a ticket goes straight to the next steps with no profiler and
    // opens nothing until the action button.
    click(form()->collectLogsToggle());
    ASSERT_FALSE(form()->collectLogs());
    click(form()->updateTicketButton());
    ASSERT_TRUE(form()->isShowingNextSteps());
    EXPECT_EQ(form()->profiler(), nullptr);
    screenshot("next-update-ticket");
    EXPECT_TRUE(urls->opened.isEmpty());
    click(form()->nextStepsView()->actionButton());
    ASSERT_EQ(urls->opened.size(), 1);
    EXPECT_EQ(urls->opened[0].path(), "/hc/en-us/requests");
    EXPECT_FALSE(urls->opened[0].hasQuery());

    window()->close();
    open(processB2());
    enterContactRoad();
    click(form()->collectLogsToggle());
    click(form()->newTicketButton());
    // A new ticket without logs shows no progress sheet.
    EXPECT_EQ(form()->progressSheet(), nullptr);
    ASSERT_TRUE(supporttest::waitFor([&] { return form()->isShowingNextSteps(); }, 60000));
    screenshot("next-new-ticket-no-logs");
    ASSERT_EQ(urls->opened.size(), 1);
    EXPECT_TRUE(urls->opened[0].query().contains("tf_246855="));
    EXPECT_FALSE(urls->opened[0].query().contains("az_06184841818336"));
    window()->close();
}

// Builds the upload face alone, outside any controller. The file is 2147483648 bytes (2.00 GB in
// 1024-based units) at a ratio of 0.25, which gives 536870912 bytes, or 512 MB, hence "(512 MB /
// 2.00 GB)".
TEST_F(Roads, UploadAtAQuarterOfTwoGigabytes) {
    auto task =
        std::make_shared<QRVBackblazeUploadTask>(QStringLiteral("Upload Task"), B2Settings::builtIn());
    auto wrapper = std::make_shared<QRVBackblazeUploadTaskWrapper>(task);
    task->setFileSize(2147483648ULL);
    task->setTaskProgressRatio(0.25f);
    auto holder = std::make_shared<UploadTaskHolder>();
    holder->setTask(wrapper);
    QWidget frame;
    frame.setWindowTitle("Uploading logs");
    frame.setFixedSize(260, 260);
    auto* layout = new QVBoxLayout(&frame);
    layout->addWidget(new LogsSubmissionProgressView(holder, {}, {}, false, &frame), 0, Qt::AlignCenter);
    frame.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
    auto* face = frame.findChild<UploadProgressView*>();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->subTextLabel()->text(), "(512 MB / 2.00 GB)");
    QTest::qWait(250);
    // A fixed name, outside the numbered sequence.
    const QString path = env("QRV_E2E_SHOTS") + "/upload-25.png";
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(path));
}

} // namespace

// InitGoogleTest runs before QApplication, so its flags are taken out of argv before Qt parses it.
// The services, desk and handler live on main's stack for the whole run, and the fixture's statics
// point at them.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    supporttest::TestServices services;
    qrv::test::FakeSupportDesk desk;
    PrintingUrlHandler urls;
    Roads::services = &services;
    Roads::desk = &desk;
    Roads::urls = &urls;
    auto presenter = std::make_shared<shelltest::RecordingPresenter>();
    // Installs a recording presenter for alerts before any test runs.
    QRVAlertUtilities::setPresenter(presenter);
    return RUN_ALL_TESTS();
}

#include "ContactSupportRoadsE2E.moc"
