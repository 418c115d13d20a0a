// Scenarios of the running application object: events, exceptions, power-off, the
// application-menu windows and the Full Disk Access guide. Each runs in a process of its own.
#include "AboutPanelWindowController.h"
#include "ContactSupportWindowController.h"
#include "CrashReportingSetup.h"
#include "DraggableApplicationImageView.h"
#include "FullDiskAccessWindowController.h"
#include "LocalCrashReporter.h"
#include "PowerOffWatcher.h"
#include "QRVAlertUtilities.h"
#include "QuorvelApplication.h"
#include "StartupTestSupport.h"
#include "UserDefaults.h"
#include "WindowFrameAutosave.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using startuptest::LogCapture;

SendaroApplication& app() {
    return *SendaroApplication::instance();
}

UserDefaults& defaults() {
    return app().services().userDefaults();
}

bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QTest::qWait(10);
    }
    return done();
}

class KeyRecorder : public QWidget {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* e) override { keys.push_back(e->key()); }
};

// Answers every alert with a chosen button and remembers what was asked.
class ScriptedPresenter : public AlertPresenter {
public:
    explicit ScriptedPresenter(int answer = AlertFirstButtonReturn) : answer(answer) {}
    int runModal(const AlertRequest& r) override {
        requests.push_back(r);
        return answer;
    }
    void presentError(const qrv::Error&) override {}
    int answer;
    std::vector<AlertRequest> requests;
};

TEST(EventFilter, DropsOnlyKeyPressesWithNeitherKeyNorText) {
    LogCapture log;
    KeyRecorder widget;
    widget.show();
    struct Case {
        Qt::KeyboardModifiers modifiers;
        int key;
        QString text;
        bool delivered;
    };
    const Case cases[] = {
        {Qt::KeypadModifier, 0, "", false},
        {Qt::KeypadModifier, Qt::Key_unknown, "", false},
        {Qt::KeypadModifier, Qt::Key_Left, "", true}, // keypad arrow, NumLock off
        {Qt::KeypadModifier, Qt::Key_4, "4", true},
        {Qt::NoModifier, 0, "", true},
        {Qt::KeypadModifier | Qt::ShiftModifier, Qt::Key_Enter, "\r", true},
    };
    for (const auto& c : cases) {
        widget.keys.clear();
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.text);
        QApplication::sendEvent(&widget, &event);
        EXPECT_EQ(widget.keys.size(), c.delivered ? 1u : 0u) << c.key << " " << c.text.toStdString();
    }
    // The release of the same broken key is not a key press: it passes, unlogged.
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::KeypadModifier, "");
    QApplication::sendEvent(&widget, &release);

    const QStringList lines = log.linesContaining("Ignoring buggy event");
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    for (const auto& line : lines) {
        EXPECT_TRUE(line.startsWith('!')) << "level 0 marks a problem: " << line.toStdString();
        EXPECT_TRUE(line.contains("KeypadModifier")) << line.toStdString();
    }
}

TEST(EventFilter, CrashTestChordOnlyWithItsModifiers) {
    const auto chord = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
    EXPECT_TRUE(
        QuorvelApplication::isCrashTestKeyEvent(QKeyEvent(QEvent::KeyPress, Qt::Key_Backspace, chord)));
    EXPECT_FALSE(QuorvelApplication::isCrashTestKeyEvent(
        QKeyEvent(QEvent::KeyPress, Qt::Key_Backspace, Qt::ControlModifier | Qt::AltModifier)));
    EXPECT_FALSE(QuorvelApplication::isCrashTestKeyEvent(
        QKeyEvent(QEvent::KeyPress, Qt::Key_Backspace, chord | Qt::MetaModifier)));
    EXPECT_FALSE(
        QuorvelApplication::isCrashTestKeyEvent(QKeyEvent(QEvent::KeyRelease, Qt::Key_Backspace, chord)));
    // Disabled (the default of the program): the chord reaches the widget like any key.
    KeyRecorder widget;
    widget.show();
    QKeyEvent event(QEvent::KeyPress, Qt::Key_Backspace, chord);
    QApplication::sendEvent(&widget, &event);
    EXPECT_EQ(widget.keys.size(), 1u);
}

TEST(CrashTestDeathTest, ChordLeavesBreadcrumbReportsAndAborts) {
    QTemporaryDir dir;
    EXPECT_DEATH(
        {
            auto reporter = std::make_shared<LocalCrashReporter>("Sendaro", dir.path());
            reporter->start(CrashReportingSetup::configuration(&app().services()));
            app().setCrashReporter(reporter);
            app().setCrashTestEnabled(true);
            KeyRecorder widget;
            QKeyEvent event(QEvent::KeyPress, Qt::Key_Backspace,
                            Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
            QApplication::sendEvent(&widget, &event);
        },
        "User generated crash");
    const auto reports = QDir(dir.path()).entryList({"*.crash"}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    QFile file(QDir(dir.path()).filePath(reports.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("[type 3] Intentional crash in order to test BugSnag report"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("User generated crash"));
}

QString onlyReport(const QString& folder) {
    const auto reports = QDir(folder).entryList({"*.crash"}, QDir::Files, QDir::Name);
    if (reports.size() != 1) {
        return {};
    }
    QFile file(QDir(folder).filePath(reports.first()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(CrashReporting, ExceptionFromAHandlerIsReportedAndTheProgramGoesOn) {
    LogCapture log;
    defaults().setObject(false, QuorvelApplication::crashOnExceptionsKey);
    QTemporaryDir dir;
    auto reporter = std::make_shared<LocalCrashReporter>("Sendaro", dir.path());
    reporter->start(CrashReportingSetup::configuration(&app().services()));
    app().setCrashReporter(reporter);

    QObject target;
    bool ranAfter = false;
    QMetaObject::invokeMethod(
        &target, [] { throw std::runtime_error("thrown in a slot"); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        &target, [&] { ranAfter = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitFor([&] { return ranAfter; }));

    const QString report = onlyReport(dir.path());
    EXPECT_TRUE(report.contains("Exception Type:  std::runtime_error")) << report.toStdString();
    EXPECT_TRUE(report.contains("thrown in a slot"));
    // The crash-report text of the application object: the version of the previous launch.
    ASSERT_EQ(app().services().applicationLogForCrashManager(), "\nLast Opened Version 0.9");
    EXPECT_TRUE(report.contains("attachment.log: \n    Last Opened Version 0.9")) << report.toStdString();
    EXPECT_EQ(
        log.linesContaining("Exception std::runtime_error in an event handler: thrown in a slot").size(), 1);

    // Not every exception is a std::exception.
    QDir(dir.path()).removeRecursively();
    QMetaObject::invokeMethod(
        &target, [] { throw 42; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitFor([&] { return !onlyReport(dir.path()).isEmpty(); }));
    EXPECT_TRUE(onlyReport(dir.path()).contains("Exception Type:  int"));
    app().setCrashReporter(nullptr);
}

TEST(CrashReportingDeathTest, ExceptionEndsTheProgramWhenCrashOnExceptionsHolds) {
    QTemporaryDir dir;
    EXPECT_DEATH(
        {
            defaults().registerDefaults({{QuorvelApplication::crashOnExceptionsKey, true}});
            defaults().removeObjectForKey(QuorvelApplication::crashOnExceptionsKey);
            auto reporter = std::make_shared<LocalCrashReporter>("Sendaro", dir.path());
            reporter->start(CrashReportingSetup::configuration(&app().services()));
            app().setCrashReporter(reporter);
            QObject target;
            QMetaObject::invokeMethod(
                &target, [] { throw std::logic_error("fatal in a slot"); }, Qt::QueuedConnection);
            QCoreApplication::processEvents();
        },
        "Uncaught exception std::logic_error: fatal in a slot");
    EXPECT_TRUE(onlyReport(dir.path()).contains("fatal in a slot"));
}

TEST(PowerOff, OnlyLogindAnnouncingAShutdownCounts) {
    ASSERT_NE(app().powerOffWatcher(), nullptr);
    ASSERT_TRUE(app().powerOffWatcher()->isWatching()) << "run under dbus-run-session";
    auto emitter = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "logind-double");
    ASSERT_TRUE(emitter.isConnected());
    const auto announce = [&](bool start) {
        auto message = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                                  "PrepareForShutdown");
        message << start;
        ASSERT_TRUE(emitter.send(message));
        QTest::qWait(300);
    };
    announce(true); // from a sender that is not logind
    EXPECT_FALSE(app().isPoweringOff());

    ASSERT_TRUE(emitter.registerService("org.freedesktop.login1"));
    QTest::qWait(100);
    announce(false); // a shutdown cancelled
    EXPECT_FALSE(app().isPoweringOff());
    announce(true);
    EXPECT_TRUE(waitFor([] { return app().isPoweringOff(); }));
    announce(false); // never goes back
    EXPECT_TRUE(app().isPoweringOff());
    QDBusConnection::disconnectFromBus("logind-double");
}

TEST(PowerOff, WithoutBusTheWatchIsInert) {
    PowerOffWatcher watcher(QDBusConnection(QStringLiteral("no-such-connection")));
    EXPECT_FALSE(watcher.isWatching());
}

TEST(AboutPanel, MadeOnceAndCentredAtEveryDisplay) {
    app().orderFrontStandardAboutPanel();
    AboutPanelWindowController* panel = app().aboutPanelController();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->delegate(), &app());
    panel->move(0, 0);
    app().displayAboutPanel();
    EXPECT_EQ(app().aboutPanelController(), panel);
    const QPoint screenCentre = panel->screen()->availableGeometry().center();
    EXPECT_LE((panel->frameGeometry().center() - screenCentre).manhattanLength(), 2);

    // The product has a notice: two lines, shown, and the panel keeps its full height.
    EXPECT_TRUE(panel->additionalLicenseInfoField()->isVisible());
    EXPECT_EQ(panel->additionalLicenseInfoField()->text(),
              "This software uses librairies from the FFmpeg project\nunder the LGPLv2.1");
    EXPECT_EQ(panel->height(), 260);
    EXPECT_EQ(panel->aboutApplicationName()->text(), "Sendaro");
    EXPECT_EQ(panel->aboutVersionField()->text(),
              "version " + app().services().applicationBundleVersionString());
    EXPECT_FALSE(panel->applicationIconImageView()->pixmap().isNull());
    panel->close();
}

// Escape, pressed where the panel has the keyboard, closes it; its title names the product, not
// the executable.
TEST(AboutPanel, EscapeClosesIt) {
    app().orderFrontStandardAboutPanel();
    AboutPanelWindowController* panel = app().aboutPanelController();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    EXPECT_EQ(panel->windowTitle(), "About Sendaro");
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : panel, Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible());
}

TEST(AboutPanel, WithoutNoticeItIs32Lower) {
    struct Case {
        QVariant version;
        QString name;
        QString expectedVersion;
    };
    const Case cases[] = {
        {"1.2", "Sendaro", "version 1.2"},
        {QVariant(), "Sendaro", "version 0.0.0"},
        {"2.0b1", "Elsewhere", "version 2.0b1"},
    };
    for (const auto& c : cases) {
        QVariantMap info{{"CFBundleName", c.name}, {"CFBundleIdentifier", "com.quorvelmedia.Test"}};
        if (c.version.isValid()) {
            info.insert("CFBundleShortVersionString", c.version);
        }
        QuorvelServices services{Bundle(info), defaults()};
        AboutPanelWindowController panel(services);
        panel.displayPanel();
        EXPECT_EQ(panel.aboutVersionField()->text(), c.expectedVersion);
        EXPECT_EQ(panel.aboutApplicationName()->text(), c.name);
        EXPECT_EQ(panel.height(), 260 - AboutPanelWindowController::noticeHeight);
        EXPECT_FALSE(panel.additionalLicenseInfoField()->isVisible());
        EXPECT_TRUE(panel.additionalLicenseInfoField()->text().isEmpty());
        EXPECT_EQ(panel.copyrightField()->geometry().bottom() + 1, panel.height() - 6);
        EXPECT_EQ(panel.copyrightField()->x(), 17);
        // No icon named after an unknown bundle: the view stays as the interface file has it.
        EXPECT_EQ(panel.applicationIconImageView()->pixmap().isNull(), c.name != "Sendaro");
    }
}

TEST(ContactSupport, VisibleWindowComesForwardClosedWindowIsMadeAnew) {
    app().contactSupport();
    ContactSupportWindowController* first = app().contactSupportWindowController();
    ASSERT_NE(first, nullptr);
    QWidget* window = first->window();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Contact Quorvel Support");
    EXPECT_EQ(window->minimumSize(), QSize(460, 570));
    EXPECT_EQ(window->maximumSize(), QSize(460, 570));
    EXPECT_EQ(first->mainView()->size(), QSize(460, 570));
    EXPECT_FALSE(window->testAttribute(Qt::WA_QuitOnClose));
    ASSERT_NE(first->mainView()->findChild<QLabel*>("LogoQuorvel"), nullptr);
    EXPECT_FALSE(first->mainView()->logo()->pixmap().isNull());

    // Clicked again (and again) while shown: the same window, still on the screen it showed.
    first->mainView()->setSupportViewState(SupportViewState::incidentInfo);
    for (int i = 0; i < 3; ++i) {
        app().contactSupport();
    }
    EXPECT_EQ(app().contactSupportWindowController(), first);
    EXPECT_EQ(first->mainView()->supportViewState(), SupportViewState::incidentInfo);
    EXPECT_EQ(first->mainView()->screens()->currentIndex(), 1);

    window->move(131, 47);
    QTest::qWait(WindowFrameAutosave::saveDelayMs + 100);
    EXPECT_TRUE(defaults().stringForKey("ContactSupportWindowFrameAutosave").startsWith("131 47 "));
    window->close();
    QPointer<QWidget> oldWindow = window;
    app().contactSupport();
    EXPECT_TRUE(oldWindow.isNull()) << "the closed window goes with its controller";
    ContactSupportWindowController* second = app().contactSupportWindowController();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->window()->isVisible());
    EXPECT_EQ(second->window()->pos(), QPoint(131, 47));
    EXPECT_EQ(second->mainView()->supportViewState(), SupportViewState::contactSupport);
    EXPECT_EQ(second->mainView()->supportOption(), SupportOption::contactSupport);
    EXPECT_TRUE(defaults().stringForKey("ContactSupportWindowFrameAutosave").startsWith("131 47 "));
    second->window()->close();
}

TEST(ContactSupport, FloatsOnlyWhileTheProgramIsActiveAndIsNoWindowsTransient) {
    QMainWindow main;
    main.show();
    app().contactSupport();
    QPointer<QWidget> window = app().contactSupportWindowController()->window();
    ASSERT_NE(window->windowHandle(), nullptr);
    auto floats = [&] { return bool(window->windowHandle()->flags() & Qt::WindowStaysOnTopHint); };
    emit app().applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(floats());
    emit app().applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(floats());
    EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint) << "the widget's flags agree";
    emit app().applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(floats());
    EXPECT_TRUE(window->isVisible()) << "switching the level does not hide the window";
    // The main window is no ancestor of the window's sheets.
    EXPECT_EQ(window->windowHandle()->transientParent(), nullptr);

    // Once the window has gone with its controller, the program's state changes reach nothing.
    window->close();
    app().contactSupport();
    EXPECT_TRUE(window.isNull());
    emit app().applicationStateChanged(Qt::ApplicationInactive);
    emit app().applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(app().contactSupportWindowController()->window()->windowHandle()->transientParent(), nullptr);
    app().contactSupportWindowController()->window()->close();
}

// A minimized window still counts as shown: the menu action brings the same window back.
TEST(ContactSupport, TheMenuActionRestoresAMinimizedWindow) {
    app().contactSupport();
    ContactSupportWindowController* kept = app().contactSupportWindowController();
    QWidget* window = kept->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());
    app().contactSupport();
    EXPECT_EQ(app().contactSupportWindowController(), kept) << "the same window";
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    window->close();
}

TEST(HelpCenter, OpensThePageAtSlashHc) {
    startuptest::UrlRecorder recorder;
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    app().searchKnowledgeBase();
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(recorder.opened.size(), 1u);
    EXPECT_EQ(recorder.opened[0].path(), "/hc");
    EXPECT_EQ(
        recorder.opened[0].host(),
        QUrl(app().services().applicationMainBundle().stringForInfoDictionaryKey("QRVHelpCenterURL")).host());
}

// Without a web browser the menu item does not end in nothing: the user is told, with the
// address to open themselves.
TEST(HelpCenter, WithoutABrowserTheAddressIsShown) {
    auto presenter = std::make_shared<ScriptedPresenter>();
    const auto previous = QRVAlertUtilities::setPresenter(presenter);
    app().searchKnowledgeBase();
    QCoreApplication::processEvents();
    QRVAlertUtilities::setPresenter(previous);
    ASSERT_EQ(presenter->requests.size(), 1u);
    EXPECT_EQ(presenter->requests[0].title, "No web browser could be opened.");
    const QUrl address(presenter->requests[0].selectableText);
    EXPECT_EQ(address.path(), "/hc");
    EXPECT_EQ(
        address.host(),
        QUrl(app().services().applicationMainBundle().stringForInfoDictionaryKey("QRVHelpCenterURL")).host());
}

TEST(HelpCenter, AddressFromTheBundle) {
    const std::pair<QVariant, QString> cases[] = {
        {"https://help.example.com", "https://help.example.com/hc"},
        {"https://help.example.com/", "https://help.example.com/hc"},
        {"https://example.com/support//", "https://example.com/support/hc"},
        {QVariant(), ""},
        {"", ""},
        {"help.example.com", ""},
        {"x-apple.helpviewer:open", ""},
        {"file:///etc/passwd", ""},
        {QVariantMap{{"url", "https://help.example.com"}}, ""},
    };
    for (const auto& [value, expected] : cases) {
        QVariantMap info;
        if (value.isValid()) {
            info.insert("QRVHelpCenterURL", value);
        }
        EXPECT_EQ(QuorvelApplication::helpCenterURLForBundle(Bundle(info)).toString(), expected)
            << value.toString().toStdString();
    }
}

// Full Disk Access. The probe reads a file; CI runs as root, which reads any file whatever
// its mode, so the unreadable case is a folder in the file's place.
class FullDiskAccess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(dir.filePath("unreadable"));
        QFile readable(dir.filePath("readable"));
        ASSERT_TRUE(readable.open(QIODevice::WriteOnly));
        readable.write("tabs");
        presenter = std::make_shared<ScriptedPresenter>();
        previous = QRVAlertUtilities::setPresenter(presenter);
    }
    void TearDown() override {
        QRVAlertUtilities::setPresenter(previous);
        QuorvelApplication::setFullDiskAccessProbePath({});
        defaults().removeObjectForKey(QuorvelApplication::askedForFullDiskAccessKey);
    }
    void probe(const QString& name) { QuorvelApplication::setFullDiskAccessProbePath(dir.filePath(name)); }

    QTemporaryDir dir;
    std::shared_ptr<ScriptedPresenter> presenter;
    std::shared_ptr<AlertPresenter> previous;
};

TEST_F(FullDiskAccess, ProbeAnswersDeniedOnlyForAnUnreadableFile) {
    probe("missing");
    EXPECT_EQ(QuorvelApplication::fullDiskAccessStatus(), 1);
    probe("readable");
    EXPECT_EQ(QuorvelApplication::fullDiskAccessStatus(), 1);
    probe("unreadable");
    EXPECT_EQ(QuorvelApplication::fullDiskAccessStatus(), 2);
    QuorvelApplication::setFullDiskAccessProbePath({});
    EXPECT_EQ(QuorvelApplication::fullDiskAccessProbePath(),
              qEnvironmentVariable("XDG_DATA_HOME") + "/Safari/CloudTabs.db");
    EXPECT_EQ(QuorvelApplication::fullDiskAccessStatus(), 1);
}

TEST_F(FullDiskAccess, QuestionTable) {
    LogCapture log;
    const QString opened = "This system has no Full Disk Access settings to open";
    struct Case {
        bool askedBefore;
        QString probe;
        int answer;
        bool alert, settingsOpened, guideShown, askedAfter;
    };
    const Case cases[] = {
        {false, "unreadable", 1000, true, true, true, true},
        {false, "unreadable", 1001, true, false, false, true},
        {false, "unreadable", 1002, true, false, false, false},
        {true, "unreadable", 1000, false, false, false, true},
        {false, "missing", 1000, false, false, false, false},
        {false, "readable", 1000, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(c.askedBefore).arg(c.probe).arg(c.answer).toStdString());
        defaults().removeObjectForKey(QuorvelApplication::askedForFullDiskAccessKey);
        if (c.askedBefore) {
            defaults().setObject(true, QuorvelApplication::askedForFullDiskAccessKey);
        }
        if (auto* guide = app().fullDiskAccessController()) {
            guide->hide();
        }
        probe(c.probe);
        presenter->requests.clear();
        presenter->answer = c.answer;
        const auto openedBefore = log.linesContaining(opened).size();

        app().checkForFullDiskAccessStatus();

        ASSERT_EQ(presenter->requests.size(), c.alert ? 1u : 0u);
        if (c.alert) {
            const auto& r = presenter->requests[0];
            EXPECT_EQ(r.style, AlertStyle::Warning);
            EXPECT_EQ(r.title, "Full Disk Access is not enabled !");
            EXPECT_EQ(r.message,
                      "Without Full Disk Access, Velloria will not be able to access some video files. "
                      "Do you want to authorize it ?");
            EXPECT_EQ(r.buttonTitles, QStringList({"OK", "No", "Later"}));
        }
        EXPECT_EQ(log.linesContaining(opened).size() - openedBefore, c.settingsOpened ? 1 : 0);
        const auto* guide = app().fullDiskAccessController();
        EXPECT_EQ(guide && guide->isVisible(), c.guideShown);
        EXPECT_EQ(defaults().boolForKey(QuorvelApplication::askedForFullDiskAccessKey), c.askedAfter);
    }
}

TEST_F(FullDiskAccess, GuideRechecksAfterEachDrag) {
    app().showFullDiskAccessDialog();
    FullDiskAccessWindowController* guide = app().fullDiskAccessController();
    ASSERT_NE(guide, nullptr);
    EXPECT_FALSE(guide->messageTextField()->text().contains("$APP_NAME"));
    EXPECT_TRUE(guide->messageTextField()->text().contains("Velloria"));
    EXPECT_FALSE(guide->applicationIconImageView()->pixmap().isNull());
    EXPECT_FALSE(guide->testAttribute(Qt::WA_QuitOnClose));
    guide->setRecheckDelay(20);

    // What a drag carries: the program's file.
    std::unique_ptr<QMimeData> data(DraggableApplicationImageView::mimeDataForDrag());
    EXPECT_TRUE(data->hasFormat("text/uri-list"));
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0], QUrl::fromLocalFile(QCoreApplication::applicationFilePath()));

    probe("unreadable");
    emit guide->applicationIconImageView()->draggingEnded();
    EXPECT_TRUE(presenter->requests.empty()) << "not before the delay";
    ASSERT_TRUE(waitFor([&] { return presenter->requests.size() == 1; }));
    const auto& failed = presenter->requests[0];
    EXPECT_EQ(failed.style, AlertStyle::Warning);
    EXPECT_EQ(failed.title, "Failed !");
    EXPECT_EQ(
        failed.message,
        "Velloria does not yet have full disk access. Maybe you did not enter your admin password when we "
        "checked?\n\nMake sure to check that Velloria has the option enabled in 'System Settings > Privacy & "
        "Security > Full Disk Access'.");
    EXPECT_EQ(failed.buttonTitles, QStringList({"OK"}));
    EXPECT_TRUE(guide->isVisible()) << "kept open for another try";

    probe("missing");
    emit guide->applicationIconImageView()->draggingEnded();
    ASSERT_TRUE(waitFor([&] { return presenter->requests.size() == 2; }));
    EXPECT_EQ(presenter->requests[1].style, AlertStyle::Informational);
    EXPECT_EQ(presenter->requests[1].title, "Success !");
    EXPECT_EQ(presenter->requests[1].message,
              "Velloria has now been successfully authorized for full disk access.");
    EXPECT_FALSE(guide->isVisible());

    // A re-check whose window is gone does nothing.
    auto* gone = new FullDiskAccessWindowController;
    gone->setRecheckDelay(20);
    gone->scheduleRecheck();
    delete gone;
    QTest::qWait(100);
    EXPECT_EQ(presenter->requests.size(), 2u);
}

} // namespace

namespace {

// Pictures of the shell's windows for a person to look at (STARTUP_GALLERY_DIR=<folder>).
TEST(Gallery, ShellWindows) {
    const QString folder = qEnvironmentVariable("STARTUP_GALLERY_DIR");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "set STARTUP_GALLERY_DIR to write the pictures";
    }
    app().displayAboutPanel();
    EXPECT_TRUE(app().aboutPanelController()->grab().save(folder + "/about.png"));
    app().contactSupport();
    EXPECT_TRUE(
        app().contactSupportWindowController()->window()->grab().save(folder + "/contact-support.png"));
    app().showFullDiskAccessDialog();
    EXPECT_TRUE(app().fullDiskAccessController()->grab().save(folder + "/full-disk-access.png"));
}

} // namespace
