// The application delegate on the running application object: the whole launch in order, the
// File menu's validation and its forwarding to the real presets list, and quitting.
#include "AboutPanelWindowController.h"
#include "AppDelegate.h"
#include "ContactSupportWindowController.h"
#include "CrashReportingSetup.h"
#include "EditPresetViewController.h"
#include "LocalCrashReporter.h"
#include "PresetImportExport.h"
#include "PresetViewController.h"
#include "PresetsArrayController.h"
#include "PresetsListTestSupport.h"
#include "PresetsViewController.h"
#include "QRVDestinationButtonControl.h"
#include "QRVStreamingPreset.h"
#include "QuorvelApplication.h"
#include "SilentKeyringTestSupport.h"
#include "StartupTestSupport.h"
#include "UserDefaults.h"
#include "VersionCheck.h"
#include "WindowFrameAutosave.h"
#include "WindowFrameText.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <unistd.h>

extern std::shared_ptr<startuptest::RecordingNotificationCenter> startupNotificationCenter;
extern std::vector<QString> startupLaunchEvents;

namespace {

SendaroApplication& app() {
    return *SendaroApplication::instance();
}

QAction* action(AppDelegate& delegate, const QString& name) {
    return delegate.window()->findChild<QAction*>(name);
}

// Crash reporters that note when they are started and what the launch had done by then.
struct LaunchProbe {
    std::vector<QString>* events;
    AppDelegate* delegate = nullptr;

    void snapshotDelegateSteps() {
        // Opening the File menu validates it: Duplicate goes grey with nothing selected.
        QAction* duplicate = action(*delegate, "duplicatePresetDisabledIfNoSelection");
        duplicate->setEnabled(true);
        emit delegate->fileMenu()->aboutToShow();
        if (!duplicate->isEnabled()) {
            events->push_back("File-menu delegate");
        }
        if (delegate->window()->centralWidget() == delegate->presetsViewController()) {
            events->push_back("content");
        }
        if (auto* frame = WindowFrameAutosave::of(delegate->window());
            frame && frame->name() == "QuorvelSendaroFrame") {
            events->push_back("frame name");
        }
        if (app().services().userDefaults().registeredValue("NSApplicationCrashOnExceptions").toBool()) {
            events->push_back("crash default");
        }
    }
};

struct ProbeReporter : CrashReporter {
    explicit ProbeReporter(LaunchProbe& probe) : probe(probe) {}
    void start(BugsnagConfiguration c) override {
        probe.snapshotDelegateSteps();
        config = std::move(c);
        probe.events->push_back("crash reporter start");
    }
    void notify(const QString&, const QString&) override {}
    void leaveBreadcrumb(const QString&, const QVariantMap&, int) override {}
    LaunchProbe& probe;
    BugsnagConfiguration config;
};

struct ProbeAnalytics : CrashAnalytics {
    explicit ProbeAnalytics(LaunchProbe& probe) : probe(probe) {}
    void start(const QString& secret, const QStringList& s) override {
        appSecret = secret;
        services = s;
        probe.events->push_back("App Center start");
    }
    void setDelegate(CrashAnalyticsDelegate* d) override {
        delegate = d;
        if (d) {
            probe.events->push_back("App Center delegate");
        }
    }
    LaunchProbe& probe;
    QString appSecret;
    QStringList services;
    CrashAnalyticsDelegate* delegate = nullptr;
};

TEST(Launch, EveryStepInItsPlace) {
    std::vector<QString> events = startupLaunchEvents;
    const auto mark = [&](const QString& step) { events.push_back(step); };

    app().finishLaunching();
    for (const auto& e : startupNotificationCenter->events) {
        mark(e);
    }
    if (auto* check = app().services().versionCheck(); check && check->isRunning()) {
        mark("version check");
    }
    AppDelegate delegate(app());
    LaunchProbe probe{&events, &delegate};
    auto reporter = std::make_shared<ProbeReporter>(probe);
    auto analytics = std::make_shared<ProbeAnalytics>(probe);
    delegate.setCrashReporters(reporter, analytics);
    EXPECT_NE(delegate.window()->centralWidget(), delegate.presetsViewController())
        << "placed at launch only";
    delegate.applicationDidFinishLaunching();

    const std::vector<QString> expected = {
        "defaults",
        "LastOpenedVersion",
        "power-off watch",
        "category UpgradeNotification",
        "category WarningNotification",
        "centre delegate",
        "version check",
        "File-menu delegate",
        "content",
        "frame name",
        "crash default",
        "crash reporter start",
        "App Center start",
        "App Center delegate",
    };
    EXPECT_EQ(events, expected);

    // What the reporters were given.
    EXPECT_EQ(reporter->config.launchDurationMillis, 3000);
    EXPECT_TRUE(reporter->config.reportBackgroundAppHangs);
    EXPECT_EQ(reporter->config.releaseStage,
              CrashReportingSetup::releaseStageForVersion(app().services().applicationBundleVersionString()));
    ASSERT_EQ(reporter->config.onSendErrorBlocks.size(), 1u);
    CrashReport report;
    EXPECT_TRUE(reporter->config.onSendErrorBlocks[0](report));
    EXPECT_EQ(report.metadata["attachment"]["log"].toString(), "\nLast Opened Version 0.9");
    EXPECT_EQ(app().crashReporter(), reporter);
    EXPECT_EQ(analytics->services, QStringList({"Analytics", "Crashes"}));
    EXPECT_EQ(analytics->appSecret, app().services().applicationAppCenterIdentifier());
    ASSERT_EQ(analytics->delegate, &delegate);
    const auto attachments = analytics->delegate->attachmentsWithCrashes();
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments[0].fileName, "Log");
    EXPECT_EQ(attachments[0].text, "\nLast Opened Version 0.9");

    // Nothing asked the user anything at start (the Full Disk Access question included).
    EXPECT_EQ(app().fullDiskAccessController(), nullptr);
    EXPECT_TRUE(delegate.applicationShouldTerminateAfterLastWindowClosed());
    EXPECT_EQ(delegate.disabledDestinations(), QStringList{"Twitch"});
    // The editor's tiles read that list: a selected Twitch tile is drawn gray.
    const QStringList* tilesList = QRVDestinationButtonControl::disabledDestinations();
    ASSERT_NE(tilesList, nullptr);
    EXPECT_EQ(*tilesList, QStringList{"Twitch"});
    EXPECT_EQ(app().presetsController(), delegate.presetsViewController()->presetsArrayController());
    EXPECT_EQ(PresetImportExport::shared()->presetsController(), app().presetsController());
}

TEST(Launch, MenusCarryTheirIdentifiers) {
    AppDelegate delegate(app());
    QStringList file;
    for (QAction* a : delegate.fileMenu()->actions()) {
        if (!a->isSeparator()) {
            file << a->objectName();
        }
    }
    EXPECT_EQ(file, QStringList({"newPreset", "editPreset", "duplicatePresetDisabledIfNoSelection",
                                 "deletePresetDisabledIfNoSelection", "importPreset",
                                 "exportPresetDisabledIfNoSelection", "closeWindow", "quitApplication"}));
    // The desktop's own Quit, where its users look for it.
    QAction* quit = action(delegate, "quitApplication");
    EXPECT_EQ(quit->menuRole(), QAction::QuitRole);
    EXPECT_TRUE(quit->shortcuts().contains(QKeySequence("Ctrl+Q")));
    for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Quit)) {
        EXPECT_TRUE(quit->shortcuts().contains(key)) << key.toString().toStdString();
    }
    EXPECT_EQ(quit->shortcutContext(), Qt::ApplicationShortcut);
    QStringList help;
    for (QAction* a : delegate.helpMenu()->actions()) {
        if (!a->isSeparator()) {
            help << a->objectName();
        }
    }
    EXPECT_EQ(help, QStringList({"helpCenter", "contactSupport", "aboutApplication"}));
    EXPECT_EQ(action(delegate, "aboutApplication")->menuRole(), QAction::AboutRole);
    EXPECT_EQ(delegate.window()->windowTitle(), "Sendaro");
}

TEST(FileMenu, ValidationTable) {
    struct Case {
        const char* what;
        int clickedRow;
        int selected;
        bool noSelectionItem, moreThanOneItem;
    };
    const Case cases[] = {
        {"one selected", -1, 1, true, true},
        {"two selected", -1, 2, true, false},
        {"none selected, a row right-clicked", 3, 0, true, false},
        {"one selected and another right-clicked", 0, 1, true, true},
        {"none selected, no click", -1, 0, false, false},
    };
    QAction noSelection("Duplicate");
    noSelection.setObjectName("duplicatePresetDisabledIfNoSelection");
    QAction moreThanOne("Rename");
    moreThanOne.setObjectName("renamePresetDisabledIfMoreThanOneSelection");
    QAction plain("Import");
    plain.setObjectName("importPreset");
    QAction unnamed("Unnamed");
    QAction caseMatters("Other");
    caseMatters.setObjectName("exportPresetdisabledifnoselection");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool start : {false, true}) {
            for (QAction* a : {&noSelection, &moreThanOne, &plain, &unnamed, &caseMatters}) {
                a->setEnabled(start);
            }
            AppDelegate::validateMenuItems({&noSelection, &moreThanOne, &plain, &unnamed, &caseMatters},
                                           c.clickedRow, c.selected);
            EXPECT_EQ(noSelection.isEnabled(), c.noSelectionItem);
            EXPECT_EQ(moreThanOne.isEnabled(), c.moreThanOneItem);
            EXPECT_EQ(plain.isEnabled(), start) << "left as it was";
            EXPECT_EQ(unnamed.isEnabled(), start);
            EXPECT_EQ(caseMatters.isEnabled(), start);
        }
    }
}

class FileMenuOnTheList : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(QString::fromStdString(QRVStreamingPreset::locationPath())).removeRecursively();
        ASSERT_TRUE(exportDir.isValid());
        transfer->setFilePanel(panel);
        transfer->setKeychainReauth(reauth);
        for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
            ASSERT_FALSE(makeListPreset(name)->saveFile());
        }
        delegate = std::make_unique<AppDelegate>(app());
        delegate->setCrashReporters(std::make_shared<LocalCrashReporter>("Sendaro", reports.path()),
                                    std::make_shared<LocalCrashReporter>("Sendaro", reports.path()));
        delegate->applicationDidFinishLaunching();
        delegate->window()->show();
        ASSERT_EQ(list().presetsArrayController()->rowCount(), 3);
    }
    void TearDown() override {
        delegate.reset();
        QDir(QString::fromStdString(QRVStreamingPreset::locationPath())).removeRecursively();
    }
    PresetsViewController& list() { return *delegate->presetsViewController(); }
    PresetsArrayController& model() { return *list().presetsArrayController(); }
    void select(std::initializer_list<int> rows) {
        PresetList picked;
        for (int row : rows) {
            picked.push_back(model().presetAt(row));
        }
        model().setSelectedObjects(picked);
    }
    EditPresetViewController& editor() { return *list().editPresetViewController(); }

    ScopedAlerts alerts;
    PresetImportExport* transfer = PresetImportExport::shared();
    std::shared_ptr<ScriptedFilePanel> panel = std::make_shared<ScriptedFilePanel>();
    std::shared_ptr<ScriptedReauth> reauth = std::make_shared<ScriptedReauth>();
    QTemporaryDir exportDir;
    QTemporaryDir reports;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(FileMenuOnTheList, ItemsFollowTheSelectionAndTheClickedRow) {
    QAction* duplicate = action(*delegate, "duplicatePresetDisabledIfNoSelection");
    QAction* exportItem = action(*delegate, "exportPresetDisabledIfNoSelection");
    QAction* edit = action(*delegate, "editPreset");
    // No selection: already grey before the menu is ever opened, so a shortcut does nothing.
    EXPECT_FALSE(duplicate->isEnabled());
    EXPECT_FALSE(exportItem->isEnabled());
    EXPECT_TRUE(edit->isEnabled());
    select({0, 2});
    EXPECT_TRUE(duplicate->isEnabled()) << "selection changes validate at once";
    model().setSelectedObjects({});
    EXPECT_FALSE(duplicate->isEnabled());

    // Right-clicked row without selection: while the list's context menu runs, the File menu's
    // validation counts the clicked row.
    runContextMenu(list(), rowCenter(list(), 1), {}, [&](QMenu*) {
        duplicate->setEnabled(false);
        delegate->menuWillOpen(delegate->fileMenu());
        EXPECT_TRUE(duplicate->isEnabled());
    });
    delegate->menuWillOpen(delegate->fileMenu());
    EXPECT_FALSE(duplicate->isEnabled()) << "the click is over once the menu is gone";
}

TEST_F(FileMenuOnTheList, NewAndEditWithoutSelectionOpenAnEmptyEditor) {
    for (const char* item : {"newPreset", "editPreset"}) {
        SCOPED_TRACE(item);
        editor().setPreset(model().presetAt(0));
        action(*delegate, item)->trigger();
        EXPECT_TRUE(editor().isVisible());
        EXPECT_EQ(editor().preset(), nullptr);
        EXPECT_FALSE(list().indexOfEditedPreset().has_value());
        editor().cancelButtonPushed();
        EXPECT_FALSE(editor().isVisible());
    }
}

TEST_F(FileMenuOnTheList, EditOpensTheFirstSelectedPreset) {
    select({2, 1});
    const auto first = model().selectedObjects().front();
    action(*delegate, "editPreset")->trigger();
    ASSERT_TRUE(finishKeyringSteps());
    EXPECT_TRUE(editor().isVisible());
    EXPECT_EQ(editor().preset(), first);
    EXPECT_EQ(list().indexOfEditedPreset(), model().indexOf(first));
    editor().cancelButtonPushed();
}

TEST_F(FileMenuOnTheList, DuplicateAndDeleteGoToTheList) {
    select({0});
    action(*delegate, "duplicatePresetDisabledIfNoSelection")->trigger();
    ASSERT_TRUE(finishKeyringSteps());
    EXPECT_EQ(listedNames(model()), (std::vector<std::string>{"Alpha", "Alpha copy 1", "Bravo", "Charlie"}));

    select({3});
    alerts->answers = {AlertFirstButtonReturn}; // "Delete"
    action(*delegate, "deletePresetDisabledIfNoSelection")->trigger();
    ASSERT_TRUE(finishKeyringSteps());
    ASSERT_EQ(alerts->alerts.size(), 1u);
    EXPECT_EQ(alerts->alerts[0].buttons, QStringList({"Delete", "Cancel"}));
    EXPECT_EQ(listedNames(model()), (std::vector<std::string>{"Alpha", "Alpha copy 1", "Bravo"}));
}

TEST_F(FileMenuOnTheList, ExportGetsCopiesAndImportRunsItsPanel) {
    select({1});
    const auto listed = model().presetAt(1);
    const std::string listedID = listed->uniqueID();
    const QString password = "Export-pass-1";
    panel->scripts.push_back({true, exportDir.path(), password, password});
    action(*delegate, "exportPresetDisabledIfNoSelection")->trigger();
    ASSERT_TRUE(finishKeyringSteps());
    ASSERT_EQ(panel->shown.size(), 1u);
    EXPECT_EQ(panel->shown[0].mode, FilePanelOptions::Mode::ChooseDirectory);
    ASSERT_EQ(alerts->messages(), QStringList{"Export succeded !"});
    const auto exported =
        QRVStreamingPreset::initWithContentOfFile(exportDir.filePath("Bravo.plist").toStdString());
    ASSERT_TRUE(exported);
    EXPECT_NE(exported->uniqueID(), listedID) << "the export works on a copy";
    EXPECT_EQ(listed->uniqueID(), listedID) << "the listed preset is untouched";

    action(*delegate, "importPreset")->trigger(); // the user cancels the panel
    ASSERT_EQ(panel->shown.size(), 2u);
    EXPECT_EQ(panel->shown[1].mode, FilePanelOptions::Mode::ChooseFile);
    EXPECT_EQ(model().rowCount(), 3);
}

// File ▸ Export on a keyring that does not answer: the export's one keyring step waits for it, and
// the program stays live all along (nothing of the export waits on the main thread); each preset
// is then left out with its alert.
TEST_F(FileMenuOnTheList, ExportOnASilentKeyringKeepsTheProgramLive) {
    transfer->setKeychainReauth(std::make_shared<SecretServiceKeychainReauth>());
    select({0, 1});
    panel->scripts.push_back({true, exportDir.path(), "pw", "pw"});
    qrvtest::ServiceCallWatch asked;
    const auto run =
        runOnSilentKeyring([this] { action(*delegate, "exportPresetDisabledIfNoSelection")->trigger(); });
    EXPECT_EQ(asked.count(), 1) << asked.seen();
    expectOneBoundWithTheLoopLive(run);
    EXPECT_EQ(alerts->messages(), QStringList(2, "Error: Something went wrong with one or more presets !"));
    EXPECT_TRUE(QDir(exportDir.path()).isEmpty());
}

TEST_F(FileMenuOnTheList, SettingsChangeReloadsTheList) {
    ASSERT_FALSE(makeListPreset("Delta")->saveFile());
    EXPECT_EQ(model().rowCount(), 3);
    app().sendaroServices().settingsHaveChanged();
    EXPECT_EQ(model().rowCount(), 4);
}

// Closing the main window ends the program even with other windows of ours open.
TEST(Quit, ClosingTheMainWindowEndsTheEventLoop) {
    AppDelegate delegate(app());
    delegate.applicationDidFinishLaunching();
    delegate.window()->show();
    app().displayAboutPanel();
    app().contactSupport();
    bool othersOpen = false;
    QTimer::singleShot(50, delegate.window(), [&] {
        othersOpen = app().aboutPanelController()->isVisible() &&
                     app().contactSupportWindowController()->window()->isVisible();
        delegate.window()->close();
    });
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    failsafe.start(10000);
    EXPECT_EQ(app().exec(), 0);
    EXPECT_TRUE(othersOpen);
}

// The desktop's Quit key ends the program from any of its windows, as Close does.
TEST(Quit, DesktopQuitKeyEndsTheEventLoopFromTheContactWindow) {
    AppDelegate delegate(app());
    delegate.applicationDidFinishLaunching();
    delegate.window()->show();
    app().contactSupport();
    QWidget* contact = app().contactSupportWindowController()->window();
    QTimer::singleShot(50, contact, [contact] {
        contact->activateWindow();
        if (!QTest::qWaitForWindowActive(contact)) {
            QCoreApplication::exit(8);
            return;
        }
        QTest::keySequence(contact, QKeySequence("Ctrl+Q"));
    });
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    failsafe.start(10000);
    EXPECT_EQ(app().exec(), 0);
}

// Runs tests/support/answer-keyring-prompt with its arguments while the event loop turns; its
// exit status, or -1 when it did not end.
int answerKeyringPrompt(const QStringList& arguments) {
    QProcess answer;
    answer.start(qEnvironmentVariable("QRV_SOURCE_DIR") +
                     QStringLiteral("/tests/support/answer-keyring-prompt"),
                 arguments);
    if (!QTest::qWaitFor([&] { return answer.state() == QProcess::NotRunning; }, 60000)) {
        answer.kill();
        answer.waitForFinished();
        return -1;
    }
    return answer.exitStatus() == QProcess::NormalExit ? answer.exitCode() : -1;
}

// A new user's first Apply asks the keyring (gnome-keyring's own prompt, on the harness's
// display) to create their keyring. Meanwhile only the presets list waits: the contact-support
// window opens and takes keys, and the desktop's Quit key ends the program, taking the prompt
// with it.
TEST(Quit, WhileTheKeyringAsksTheContactWindowAndQuitStayLive) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under with-keyring --prompter";
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("QRV_SOURCE_DIR"));
    QDir(QString::fromStdString(QRVStreamingPreset::locationPath())).removeRecursively();
    AppDelegate delegate(app());
    delegate.applicationDidFinishLaunching();
    delegate.window()->show();
    PresetsViewController& list = *delegate.presetsViewController();
    bool listWaited = false;
    bool contactTookKeys = false;
    QTimer::singleShot(0, delegate.window(), [&] {
        list.didApplyPreset(makeListPreset("First"));
        if (answerKeyringPrompt({QStringLiteral("wait-shown")}) != 0) {
            QCoreApplication::exit(9);
            return;
        }
        listWaited = !list.isEnabled();
        action(delegate, "contactSupport")->trigger();
        QWidget* contact = app().contactSupportWindowController()->window();
        contact->activateWindow();
        if (!QTest::qWaitForWindowActive(contact)) {
            QCoreApplication::exit(8);
            return;
        }
        // Tab moves the focus on through the contact window (a text's links come first): it
        // takes input.
        QWidget* before = QApplication::focusWidget();
        for (int i = 0; i < 8 && QApplication::focusWidget() == before; ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : contact, Qt::Key_Tab);
        }
        contactTookKeys = contact->isEnabled() && QApplication::focusWidget() != before;
        QTest::keySequence(contact, QKeySequence("Ctrl+Q"));
    });
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    failsafe.start(60000);
    EXPECT_EQ(app().exec(), 0);
    EXPECT_TRUE(listWaited);
    EXPECT_TRUE(contactTookKeys);
    EXPECT_EQ(answerKeyringPrompt({QStringLiteral("wait-gone")}), 0) << "the prompt stayed";
}

// The session's end (log-out, shut-down, a closed terminal, Ctrl+C) quits as the Quit item does,
// rather than ending the process on the spot: the event loop ends normally.
TEST(Quit, SessionEndSignalsEndTheEventLoop) {
    for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(number));
        // As a desktop session starts the program; a shell may have started the tests ignoring some.
        std::signal(number, SIG_DFL);
        AppDelegate delegate(app());
        delegate.applicationDidFinishLaunching();
        delegate.window()->show();
        QTimer::singleShot(50, delegate.window(), [number] { ::kill(::getpid(), number); });
        QTimer failsafe;
        failsafe.setSingleShot(true);
        QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        failsafe.start(10000);
        EXPECT_EQ(app().exec(), 0);
    }
    // With the delegate gone after quitting, the teardown that follows is still no place to end
    // on the spot: the signals stay handled.
    struct sigaction action = {};
    sigaction(SIGTERM, nullptr, &action);
    EXPECT_NE(action.sa_handler, SIG_DFL);
    ::kill(::getpid(), SIGHUP);
    // With a delegate gone before any quitting, the signals have their old actions back; one the
    // program was started to ignore stays ignored.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_IGN);
    {
        AppDelegate delegate(app());
        delegate.applicationDidFinishLaunching();
        sigaction(SIGHUP, nullptr, &action);
        EXPECT_EQ(action.sa_handler, SIG_IGN);
        sigaction(SIGTERM, nullptr, &action);
        EXPECT_NE(action.sa_handler, SIG_DFL);
    }
    sigaction(SIGTERM, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
    for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
        std::signal(number, SIG_DFL);
    }
}

TEST(Quit, CloseItemEndsTheEventLoop) {
    AppDelegate delegate(app());
    delegate.applicationDidFinishLaunching();
    delegate.window()->show();
    QTimer::singleShot(50, action(delegate, "closeWindow"), &QAction::trigger);
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    failsafe.start(10000);
    EXPECT_EQ(app().exec(), 0);
}

// A small screen (the run gives its size and scale): the main window, first and after a frame
// saved partly above the screen, opens inside with its + and − buttons; the contact window
// opens inside, at the top where it is too tall, and each of its buttons can be scrolled to.
bool wholeOnScreen(const QWidget* w, const QRect& area) {
    const QRect onScreen(w->mapToGlobal(QPoint(0, 0)), w->size());
    return area.contains(onScreen) && w->visibleRegion().boundingRect() == w->rect();
}

TEST(SmallScreen, MainAndContactWindowsOpenInsideWithTheirButtonsInReach) {
    UserDefaults& defaults = app().services().userDefaults();
    for (const QString& saved :
         {QString(), QStringLiteral("0 -16 560 560"), QStringLiteral("-300 -400 1120 1120")}) {
        SCOPED_TRACE(saved.toStdString());
        defaults.setObject(saved, AppDelegate::mainWindowFrameAutosaveName);
        AppDelegate delegate(app());
        delegate.applicationDidFinishLaunching();
        QMainWindow* window = delegate.window();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QRect area = window->screen()->availableGeometry();
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << windowFrameText(window->frameGeometry()).toStdString() << " on "
            << windowFrameText(area).toStdString();
        EXPECT_GE(window->width(), window->minimumWidth());
        EXPECT_GE(window->height(), window->minimumHeight());
        for (const char* name : {"addButton", "removeButton"}) {
            auto* button = window->findChild<QWidget*>(name);
            ASSERT_NE(button, nullptr) << name;
            EXPECT_TRUE(wholeOnScreen(button, area)) << name;
        }
        WindowFrameAutosave::of(window)->saveNow();
        const auto kept = parseWindowFrame(defaults.stringForKey(AppDelegate::mainWindowFrameAutosaveName));
        ASSERT_TRUE(kept);
        EXPECT_TRUE(area.contains(kept->topLeft())) << "the frame is kept inside";
    }

    defaults.setObject(QStringLiteral("30 300 460 570"), ContactSupportWindowController::frameAutosaveName);
    app().contactSupport();
    QWidget* contact = app().contactSupportWindowController()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(contact));
    const QRect area = contact->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(contact->frameGeometry()))
        << windowFrameText(contact->frameGeometry()).toStdString() << " on "
        << windowFrameText(area).toStdString();
    EXPECT_EQ(contact->minimumSize(), contact->maximumSize()) << "not resizable";
    const int margins = contact->frameGeometry().height() - contact->height();
    if (570 + margins > area.height()) {
        EXPECT_EQ(contact->frameGeometry().top(), area.top());
    } else {
        EXPECT_EQ(contact->size(), QSize(460, 570));
    }
    auto* scroll = contact->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    int buttons = 0;
    for (auto* button :
         app().contactSupportWindowController()->mainView()->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(contact)) {
            continue;
        }
        ++buttons;
        scroll->ensureWidgetVisible(button, 0, 0);
        EXPECT_TRUE(wholeOnScreen(button, area)) << button->text().toStdString();
    }
    EXPECT_GT(buttons, 0);
    contact->close();
}

} // namespace
