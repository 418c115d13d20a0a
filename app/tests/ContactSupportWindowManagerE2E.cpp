// The contact-support window under a real window manager: build/tests/contact_support_wm_e2e is
// the program itself (its own start-up, main window and quitting) with a driver that runs inside
// its event loop. Run by tests/e2e/contact-support-window-manager.sh on Xvfb with openbox.
//
// With real input from xdotool: the alerts for the whole program (the contact window's "Error!"
// with the desk on a closed port, the main window's delete warning under the contact window,
// Help Center's failed hand-off where xdg-open finds no web browser, its address copied with the
// keyboard) and the About panel stand above the floating contact window and answer the keyboard;
// Help > Contact Support... brings back a minimized window; the keyboard alone moves through the
// start screen and the incident form in their order, and Ctrl+W and Escape close the window; no
// window is named after the executable. The window is then led to an upload that the fake B2
// service holds: the main window's File menu opens (click and Alt+F) and the presets list takes a
// selection while the progress sheet is up, which still takes the clicks on its own window; the
// window manager's stacking keeps the contact window above the main window while the program is
// active and drops it when another program is. The window manager's close of the sheet, and
// Escape on it, cancel the upload and a new one starts; its close of the window mid-upload cancels it and
// removes the archive; Ctrl+Q quits mid-upload. With QRV_E2E_END_SIGNAL set (TERM, HUP, INT) the run only
// reaches a held upload and sends the program that signal; "TERM+HUP" sends SIGHUP as it quits.
// Screenshots go to QRV_E2E_SHOTS; each check prints "ok:" or "FAIL:".
#include "AboutPanelWindowController.h"
#include "ContactSupportView.h"
#include "ContactSupportWindowController.h"
#include "CustomButton.h"
#include "FakeB2.h"
#include "FakeSupportDesk.h"
#include "FocusOrder.h"
#include "IncidentInfoView.h"
#include "LogsSubmissionProgressView.h"
#include "MainView.h"
#include "PresetsViewController.h"
#include "QuorvelApplication.h"
#include "SendaroMain.h"
#include "UploadProgressView.h"
#include "UserDefaults.h"
#include "support/Loopback.h"

#include <QAbstractButton>
#include <QCursor>
#include <QDir>
#include <QDirIterator>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Generous bounds: the sanitizer build is slow, and a window manager answers when it does.
constexpr int shortWait = 15000;
constexpr int longWait = 120000;

int failures = 0;
int shotNumber = 0;
qrv::test::FakeB2* b2 = nullptr;
qrv::test::FakeSupportDesk* desk = nullptr;

void check(bool ok, const QString& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", qPrintable(what));
    std::fflush(stdout);
    failures += ok ? 0 : 1;
}

bool waitFor(const std::function<bool()>& done, int limitMs = shortWait) {
    return QTest::qWaitFor(done, limitMs);
}

void screenshot(const QString& name) {
    QCoreApplication::processEvents();
    const QString path = QString("%1/%2-%3.png")
                             .arg(qEnvironmentVariable("QRV_E2E_SHOTS"))
                             .arg(++shotNumber, 2, 10, QChar('0'))
                             .arg(name);
    check(QGuiApplication::primaryScreen()->grabWindow(0).save(path), "screenshot " + path);
}

// Runs a tool without holding up the event loop; its standard output.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!waitFor([&] { return process.state() == QProcess::NotRunning; })) {
        process.kill();
        process.waitForFinished(shortWait);
        check(false, program + " " + arguments.join(' ') + " ended in time");
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString hex(WId id) {
    return "0x" + QString::number(id, 16);
}

// The window manager's stacking order, bottom first.
QList<WId> stacking() {
    QList<WId> ids;
    const QString out = run("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    auto matches = QRegularExpression("0x[0-9a-fA-F]+").globalMatch(out);
    while (matches.hasNext()) {
        ids << matches.next().captured().toULongLong(nullptr, 16);
    }
    return ids;
}

bool above(WId upper, WId lower) {
    const QList<WId> order = stacking();
    return order.contains(upper) && order.contains(lower) && order.indexOf(upper) > order.indexOf(lower);
}

bool floats(WId window) {
    return run("xprop", {"-id", hex(window), "_NET_WM_STATE"}).contains("_NET_WM_STATE_ABOVE");
}

bool minimized(WId window) {
    return run("xprop", {"-id", hex(window), "_NET_WM_STATE"}).contains("_NET_WM_STATE_HIDDEN");
}

WId activeWindow() {
    const QString out = run("xprop", {"-root", "_NET_ACTIVE_WINDOW"});
    const auto match = QRegularExpression("0x[0-9a-fA-F]+").match(out);
    return match.hasMatch() ? match.captured().toULongLong(nullptr, 16) : 0;
}

bool viewable(WId window) {
    return run("xwininfo", {"-id", hex(window)}).contains("IsViewable");
}

// The window manager's names of the program's shown windows: each names the window, never the
// executable (what a window without a title of its own is named).
void windowsAreNamed(const QString& when) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible()) {
            continue;
        }
        const QString out = run("xprop", {"-id", hex(widget->winId()), "_NET_WM_NAME"});
        const QString name = out.section('"', 1, -2);
        check(!name.isEmpty() && name != QCoreApplication::applicationName() && name != "sendaro",
              QString("the %1 is named \"%2\" %3").arg(widget->metaObject()->className(), name, when));
    }
}

// What the run left in the program's temporary folder.
QStringList leftInTemp() {
    QStringList left;
    QDirIterator it(QDir::tempPath(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    while (it.hasNext()) {
        left << QFileInfo(it.next()).fileName();
    }
    return left;
}

// A loopback port that nothing listens on.
quint16 closedPort() {
    return quint16(qrvtest::closedLoopbackPort());
}

// A real click: the pointer moves there and the button goes down and up.
void clickAt(QWidget* widget, QPoint local) {
    const QPoint at = widget->mapToGlobal(local);
    // A --sync move waits for the pointer to move, which it never does when it is there already.
    if (QCursor::pos() == at) {
        run("xdotool", {"click", "1"});
        return;
    }
    run("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

// Opens a menu of the main window's menu bar and chooses one of its items, with clicks.
void chooseMenuItem(QMainWindow* main, const char* menuName, const char* actionName) {
    QMenuBar* bar = main->menuBar();
    auto* menu = main->findChild<QMenu*>(menuName);
    clickAt(bar, bar->actionGeometry(menu->menuAction()).center());
    if (!waitFor([&] { return menu->isVisible(); })) {
        check(false, QString("the menu %1 opens").arg(menuName));
        return;
    }
    auto* action = main->findChild<QAction*>(actionName);
    clickAt(menu, menu->actionGeometry(action).center());
}

// An alert for the whole program runs its own event loop: trigger opens it, and the checks run
// from a timer inside that loop while it is up. inside must answer the alert; if it does not,
// the alert is cancelled so the run goes on.
void whileAlertIsUp(const std::function<void()>& trigger, const std::function<void(QMessageBox*)>& inside) {
    bool done = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            return;
        }
        poll.stop();
        QPointer<QMessageBox> alert(box);
        if (!QTest::qWaitForWindowExposed(box, shortWait)) {
            check(false, "the alert is exposed");
        }
        inside(box);
        if (!waitFor([&] { return alert.isNull() || !alert->isVisible(); })) {
            check(false, "the alert answers the keyboard");
            const auto buttons = alert->buttons();
            const auto cancel = std::find_if(buttons.begin(), buttons.end(),
                                             [](QAbstractButton* b) { return b->text() == "Cancel"; });
            (cancel != buttons.end() ? *cancel : buttons.first())->click();
        }
        done = true;
    });
    poll.start();
    trigger();
    waitFor([&] { return done; }, longWait);
}

QMainWindow* mainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<QMainWindow*>(widget); main && main->isVisible()) {
            return main;
        }
    }
    return nullptr;
}

ContactSupportWindowController* contact() {
    return SendaroApplication::instance()->contactSupportWindowController();
}

IncidentInfoView* form() {
    return contact() ? contact()->mainView()->incidentInfoView() : nullptr;
}

bool uploading() {
    return form() && form()->progressView() &&
           qobject_cast<UploadProgressView*>(form()->progressView()->face()) != nullptr;
}

QMessageBox* sheet(QWidget* window) {
    for (auto* box : window->findChildren<QMessageBox*>()) {
        if (box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

void pointDefaultsAtTheFakes(const QString& deskURL) {
    UserDefaults& defaults = SendaroApplication::instance()->services().userDefaults();
    defaults.setObject(QString::fromStdString(b2->authorizeURL()), "B2AuthorizeURL");
    defaults.setObject(QString::fromStdString(qrv::test::FakeB2::credential()), "B2Credential");
    defaults.setObject(QString::fromStdString(qrv::test::FakeB2::bucketID), "B2BucketID");
    defaults.setObject(QString::fromStdString(b2->downloadBaseURL()), "B2DownloadBaseURL");
    defaults.setObject(deskURL, "DeskBaseURL");
}

// A click on a row of the presets list, at the end of it that the contact window leaves
// uncovered.
void clickUncoveredEndOfRow(QTableView* table, int index) {
    const QRect row = table->visualRect(table->model()->index(index, 0));
    const QRect covered = contact()->window()->frameGeometry();
    const QPoint left(row.left() + 10, row.center().y());
    const bool leftFree = !covered.contains(table->viewport()->mapToGlobal(left));
    clickAt(table->viewport(), leftFree ? left : QPoint(row.right() - 10, row.center().y()));
}

// The alert that trigger opens stands above the contact window; it is photographed as name and
// answered with key, and the window floats above the main window again. The alert's text,
// empty when none came.
QString alertAboveTheContactWindow(QMainWindow* main, const std::function<void()>& trigger,
                                   const QString& name, const QString& key,
                                   const std::function<void(QMessageBox*)>& inspect = {}) {
    QWidget* window = contact()->window();
    QString text;
    whileAlertIsUp(trigger, [&](QMessageBox* alert) {
        text = alert->text();
        if (inspect) {
            inspect(alert);
        }
        check(waitFor([&] { return above(alert->winId(), window->winId()); }),
              "the alert \"" + text + "\" is above the contact window");
        screenshot(name);
        run("xdotool", {"key", key});
    });
    check(waitFor([&] { return floats(window->winId()) && above(window->winId(), main->winId()); }),
          "the contact window floats again once \"" + text + "\" is answered");
    return text;
}

// Help > Contact Support..., with clicks; the window it shows.
QWidget* openContactWindow(QMainWindow* main) {
    chooseMenuItem(main, "helpMenu", "contactSupport");
    if (!waitFor([] { return contact() && contact()->window()->isVisible(); }) ||
        !QTest::qWaitForWindowExposed(contact()->window(), shortWait)) {
        return nullptr;
    }
    return contact()->window();
}

// The desk does not answer: the contact window's "Error!" alert stands above it and takes Return.
void errorAlertAboveTheContactWindow(QMainWindow* main) {
    QWidget* window = openContactWindow(main);
    check(window != nullptr, "Help > Contact Support... opens the contact window");
    if (!window) {
        return;
    }
    check(waitFor([&] { return above(window->winId(), main->winId()) && floats(window->winId()); }),
          "the contact window floats above the main window");
    auto* helpCenter = contact()->mainView()->findChild<CustomButton*>("Check Help Center");
    const QString text = alertAboveTheContactWindow(
        main, [&] { clickAt(helpCenter, helpCenter->rect().center()); }, "error-alert", "Return");
    check(text == "Error!", "the unreachable desk shows \"Error!\" (" + text + ")");
}

// The main window's delete warning, with the contact window over the middle of the main window,
// stands above the contact window and takes Escape.
void deleteWarningAboveTheContactWindow(QMainWindow* main) {
    QWidget* window = contact()->window();
    const QRect frame = main->frameGeometry();
    run("xdotool", {"windowmove", "--sync", hex(window->winId()),
                    QString::number(frame.center().x() - window->frameGeometry().width() / 2),
                    QString::number(frame.center().y() - window->frameGeometry().height() / 2)});
    QTableView* table = main->findChild<PresetsViewController*>()->tableView();
    const int rows = table->model()->rowCount();
    clickUncoveredEndOfRow(table, 0);
    check(waitFor([&] { return table->selectionModel()->isRowSelected(0, {}); }), "a preset is selected");
    check(window->frameGeometry().contains(main->mapToGlobal(main->rect().center())),
          "the contact window covers the middle of the main window");
    const QString text = alertAboveTheContactWindow(
        main, [&] { chooseMenuItem(main, "fileMenu", "deletePresetDisabledIfNoSelection"); },
        "delete-warning", "Escape");
    check(text == "Warning !", "File > Delete... asks first (" + text + ")");
    check(table->model()->rowCount() == rows, "Escape cancelled the deletion");
}

// Help > About, chosen with clicks on the main window while the contact window floats: the panel
// (a window that blocks nothing) opens above the contact window and holds the focus; closed by
// the window manager, it leaves the contact window floating again.
void aboutPanelAboveTheContactWindow(QMainWindow* main) {
    QWidget* window = contact()->window();
    // Moved aside, as a user would, off the main window's menu bar.
    const QRect bar(main->menuBar()->mapToGlobal(QPoint(0, 0)), main->menuBar()->size());
    run("xdotool", {"windowmove", "--sync", hex(window->winId()), QString::number(bar.center().x() + 60),
                    QString::number(bar.top())});
    check(waitFor([&] { return floats(window->winId()) && above(window->winId(), main->winId()); }),
          "the contact window floats before About is chosen");
    chooseMenuItem(main, "helpMenu", "aboutApplication");
    QWidget* about = SendaroApplication::instance()->aboutPanelController();
    if (!about || !waitFor([&] { return about->isVisible(); }) ||
        !QTest::qWaitForWindowExposed(about, shortWait)) {
        check(false, "Help > About opens the about panel");
        return;
    }
    check(waitFor([&] { return above(about->winId(), window->winId()); }),
          "the about panel is above the contact window");
    check(waitFor([&] { return activeWindow() == about->winId(); }), "the about panel holds the focus");
    screenshot("about-panel");
    windowsAreNamed("with the about panel up");
    run("xdotool", {"key", "alt+F4"});
    check(waitFor([&] { return !about->isVisible(); }), "Alt+F4 closes the about panel");
    chooseMenuItem(main, "helpMenu", "aboutApplication");
    check(waitFor([&] { return about->isVisible() && activeWindow() == about->winId(); }),
          "the about panel is back with the focus");
    run("xdotool", {"key", "Escape"});
    check(waitFor([&] { return !about->isVisible(); }), "Escape closes the about panel");
    check(waitFor([&] { return floats(window->winId()) && above(window->winId(), main->winId()); }),
          "the contact window floats again once the about panel is closed");
}

// Help > Sendaro Help Center on a desktop whose opener (xdg-open) finds no web browser and says so
// only by its exit status: the user is told, above the contact window, with the whole address,
// which the keyboard selects and copies (read back from the clipboard by another program); Return
// answers.
void helpCenterWithoutABrowser(QMainWindow* main) {
    const QString opener = QStandardPaths::findExecutable("xdg-open");
    check(!opener.isEmpty() && opener == qEnvironmentVariable("QRV_E2E_OPENER"),
          "the desktop's opener is the one that finds no browser (" + opener + ")");
    QString address;
    QString copied;
    const QString text = alertAboveTheContactWindow(
        main, [&] { chooseMenuItem(main, "helpMenu", "helpCenter"); }, "no-browser-alert", "Return",
        [&](QMessageBox* alert) {
            auto* selectable = alert->findChild<QTextEdit*>();
            if (!selectable) {
                check(false, "the alert shows the address to copy");
                return;
            }
            address = selectable->toPlainText();
            check(selectable->document()->size().height() <= selectable->viewport()->height() &&
                      selectable->document()->size().width() <= selectable->viewport()->width(),
                  "the whole address shows in the alert");
            windowsAreNamed("with the alert up");
            check(waitFor([&] { return QApplication::focusWidget() == selectable; }),
                  "the address has the focus");
            run("xdotool", {"key", "ctrl+a", "ctrl+c"});
            waitFor([&] {
                copied = run("xclip", {"-selection", "clipboard", "-o"});
                return copied == address;
            });
        });
    check(text == "No web browser could be opened.", "the failed hand-off is told (" + text + ")");
    check(QUrl(address).path() == "/hc", "the alert shows the help centre's address (" + address + ")");
    check(!address.isEmpty() && copied == address, "Ctrl+A, Ctrl+C copy the address (" + copied + ")");
}

// The focus in the window now, as Tab moves it: the stops visited, from the focused one round
// to it again, with real key presses.
QList<QWidget*> tabRound(const QString& key) {
    QList<QWidget*> visited{QApplication::focusWidget()};
    for (int presses = 0; presses < 30; ++presses) {
        QWidget* before = QApplication::focusWidget();
        run("xdotool", {"key", key});
        waitFor([before] { return QApplication::focusWidget() != before; }, 2000);
        QWidget* now = QApplication::focusWidget();
        if (now == visited.first() && visited.size() > 1) {
            break;
        }
        if (now != visited.last()) {
            visited << now;
        }
    }
    return visited;
}

// Tab visits the screen's controls in the order of the screen, starting from the first, which
// has the focus as the screen shows.
void tabFollowsTheScreen(QWidget* screen, const QString& what) {
    const QList<QWidget*> expected = focusorder::readingOrder(screen);
    check(!expected.isEmpty() && waitFor([&] { return QApplication::focusWidget() == expected.first(); }),
          "the first control of " + what +
              " has the focus: " + focusorder::names({QApplication::focusWidget()}).join(""));
    const QList<QWidget*> visited = tabRound("Tab");
    check(focusorder::names(visited) == focusorder::names(expected),
          "Tab follows " + what + ": " + focusorder::names(visited).join(", ") +
              " (the screen: " + focusorder::names(expected).join(", ") + ")");
}

// The keyboard alone: Tab on the start screen, Ctrl+W; Escape on a fresh window; then to the
// incident form by the keyboard (Space on "Collect Logs Locally", Return on the warning), Tab
// there, and Ctrl+W.
void theKeyboardAlone(QMainWindow* main) {
    QWidget* window = contact()->window();
    run("xdotool", {"windowactivate", "--sync", hex(window->winId())});
    check(waitFor([&] { return window->isActiveWindow(); }), "the contact window has the keyboard");
    tabFollowsTheScreen(contact()->mainView()->contactSupportView(), "the start screen");
    screenshot("start-screen-focus");
    run("xdotool", {"key", "ctrl+w"});
    check(waitFor([&] { return !window->isVisible(); }), "Ctrl+W closes the contact window");

    window = openContactWindow(main);
    if (!window) {
        check(false, "a fresh contact window opens");
        return;
    }
    run("xdotool", {"windowactivate", "--sync", hex(window->winId())});
    run("xdotool", {"key", "Escape"});
    check(waitFor([&] { return !window->isVisible(); }),
          "Escape closes the contact window on the start screen");

    window = openContactWindow(main);
    if (!window) {
        check(false, "a fresh contact window opens");
        return;
    }
    run("xdotool", {"windowactivate", "--sync", hex(window->winId())});
    auto* collect = contact()->mainView()->findChild<CustomButton*>("Collect Logs Locally");
    for (int presses = 0; presses < 8 && QApplication::focusWidget() != collect; ++presses) {
        run("xdotool", {"key", "Tab"});
        waitFor([&] { return QApplication::focusWidget() != nullptr; }, 2000);
    }
    check(QApplication::focusWidget() == collect, "Tab reaches \"Collect Logs Locally\"");
    run("xdotool", {"key", "space"});
    if (!waitFor([&] { return sheet(window) != nullptr && sheet(window)->isActiveWindow(); })) {
        check(false, "the warning sheet takes the keyboard");
        return;
    }
    run("xdotool", {"key", "Return"});
    if (!waitFor([] { return form() != nullptr && form()->graphicsEffect() == nullptr; })) {
        check(false, "Return on the warning leads to the incident form");
        return;
    }
    tabFollowsTheScreen(form(), "the incident form");
    screenshot("incident-form-focus");
    run("xdotool", {"key", "ctrl+w"});
    check(waitFor([&] { return !window->isVisible(); }), "Ctrl+W closes the contact window on the form");
}

// Closed by the window manager, the window goes; minimized, the menu action brings it back.
void minimizedWindowComesBack(QMainWindow* main) {
    QWidget* window = contact()->window();
    run("xdotool", {"windowactivate", "--sync", hex(window->winId())});
    run("xdotool", {"key", "alt+F4"});
    check(waitFor([&] { return !window->isVisible(); }), "Alt+F4 closes the contact window");
    window = openContactWindow(main);
    if (!window) {
        check(false, "a fresh contact window opens");
        return;
    }
    run("xdotool", {"windowminimize", "--sync", hex(window->winId())});
    check(waitFor([&] { return minimized(window->winId()) && !viewable(window->winId()); }),
          "the contact window is minimized");
    screenshot("minimized");
    chooseMenuItem(main, "helpMenu", "contactSupport");
    check(waitFor([&] { return !minimized(window->winId()) && viewable(window->winId()); }),
          "Help > Contact Support... brings back the minimized window");
    check(contact()->window() == window, "the same window comes back");
    check(waitFor([&] { return window->isActiveWindow(); }), "it is the active window");
    check(waitFor([&] { return floats(window->winId()) && above(window->winId(), main->winId()); }),
          "it floats above the main window");
    screenshot("restored");
}

// Through the start screen to the incident form, "Just Now", "New Ticket": the upload is held.
bool startUpload(QMainWindow* main) {
    QWidget* window =
        contact() && contact()->window()->isVisible() ? contact()->window() : openContactWindow(main);
    if (!window) {
        return false;
    }
    QTest::mouseClick(contact()->mainView()->findChild<CustomButton*>("Contact Quorvel Support"),
                      Qt::LeftButton);
    if (!waitFor([&] { return sheet(window) != nullptr; })) {
        return false;
    }
    // The sheet's title bar, drawn by the window manager, shows the window's whole title.
    check(QTest::qWaitForWindowExposed(sheet(window), shortWait), "the warning sheet is shown");
    screenshot("warning-sheet");
    sheet(window)->buttons().first()->click();
    if (!waitFor([] { return form() != nullptr; })) {
        return false;
    }
    // As a person would: once the form has faded in.
    waitFor([] { return form()->graphicsEffect() == nullptr; });
    form()->selectDateOption(DateOption::justNow);
    QTest::mouseClick(form()->newTicketButton(), Qt::LeftButton);
    return waitFor(uploading, longWait);
}

void mainWindowAnswersDuringTheUpload(QMainWindow* main) {
    QMenuBar* bar = main->menuBar();
    auto* file = main->findChild<QMenu*>("fileMenu");
    clickAt(bar, bar->actionGeometry(file->menuAction()).center());
    check(waitFor([&] { return file->isVisible(); }), "a click on the main window opens its File menu");
    screenshot("file-menu-during-upload");
    run("xdotool", {"key", "Escape"});
    waitFor([&] { return !file->isVisible(); });
    run("xdotool", {"key", "alt+f"});
    check(waitFor([&] { return file->isVisible(); }), "Alt+F opens the main window's File menu");
    run("xdotool", {"key", "Escape"});
    waitFor([&] { return !file->isVisible(); });

    QTableView* table = main->findChild<PresetsViewController*>()->tableView();
    clickUncoveredEndOfRow(table, 1);
    check(waitFor([&] { return table->selectionModel()->isRowSelected(1, {}); }),
          "a click on the presets list selects the row");
    check(uploading(), "the upload goes on");
    screenshot("preset-selected-during-upload");
}

// Notes a mouse press on the object it watches.
class PressWatch : public QObject {
public:
    bool pressed = false;
    bool eventFilter(QObject*, QEvent* event) override {
        pressed |= event->type() == QEvent::MouseButtonPress;
        return false;
    }
};

// The sheet still blocks its own window: a click on "Back" reaches the sheet, not the button.
void theSheetBlocksItsWindow() {
    PressWatch watch;
    form()->progressSheet()->installEventFilter(&watch);
    CustomButton* back = form()->backButton();
    clickAt(back, back->rect().center());
    check(waitFor([&] { return watch.pressed; }),
          "a click on the contact window's Back button reaches the sheet");
    check(form() && form()->isShowingProgress() && uploading(), "the upload and its sheet stay");
    if (form()) {
        form()->progressSheet()->removeEventFilter(&watch);
    }
}

// Moved by the window manager, the window keeps its sheet over the whole of its content.
void theSheetFollowsItsWindow() {
    QWidget* window = contact()->window();
    const QPoint from = window->frameGeometry().topLeft();
    run("xdotool", {"windowmove", "--sync", hex(window->winId()), QString::number(from.x() + 40),
                    QString::number(from.y() + 30)});
    auto covers = [window] {
        return form() && form()->progressSheet() &&
               form()->progressSheet()->geometry() ==
                   QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
    };
    check(waitFor([&] { return window->frameGeometry().topLeft() != from && covers(); }),
          "the sheet follows its window when it is moved");
    screenshot("moved");
}

void floatsWhileActive(QMainWindow* main, const QString& when) {
    const WId window = contact()->window()->winId();
    check(waitFor([&] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }),
          "the program is active " + when);
    check(waitFor([&] { return above(window, main->winId()) && floats(window); }),
          "the contact window floats above the main window " + when);
    QWidget* progress = form() ? form()->progressSheet() : nullptr;
    check(progress && above(progress->winId(), main->winId()),
          "the progress sheet is above the main window " + when);
}

void sinksWhileAnotherProgramIsActive(QProcess& other) {
    const WId window = contact()->window()->winId();
    const QPoint at = contact()->window()->mapToGlobal(QPoint(40, 120));
    other.start("xmessage", {"-name", "otherProgram", "-geometry", QString("+%1+%2").arg(at.x()).arg(at.y()),
                             "Another program, active"});
    const QString found = run("xdotool", {"search", "--sync", "--classname", "^otherProgram$"}).trimmed();
    const WId otherWindow = found.section('\n', 0, 0).toULongLong();
    check(otherWindow != 0, "the other program's window is there");
    run("xdotool", {"windowactivate", "--sync", QString::number(otherWindow)});
    check(waitFor([] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }),
          "the program is no longer active");
    check(waitFor([&] { return !floats(window); }), "the contact window is at the normal level");
    check(waitFor([&] { return above(otherWindow, window); }), "the other program's window is above it");
    screenshot("other-program-active");
}

// The archive being sent lies in the program's temporary folder: what a cancel must remove.
// Inside the collector's own folder there.
bool archiveIsInTemp() {
    return waitFor([] {
        return QDirIterator(QDir::tempPath(), {"*.zip"}, QDir::Files, QDirIterator::Subdirectories).hasNext();
    });
}

// The window manager closes the progress sheet (Alt+F4), or the user presses Escape on it: the
// upload is cancelled as by the sheet's own cancel mark, its archive goes, and a new run starts.
void endingTheSheetCancelsTheUpload(const QString& key, const QString& shot) {
    check(archiveIsInTemp(), "the archive is in the temporary folder while it is sent");
    QWidget* window = contact()->window();
    QWidget* progress = form()->progressSheet();
    run("xdotool", {"windowactivate", "--sync", hex(progress->winId())});
    run("xdotool", {"key", key});
    check(waitFor([] { return form() && !form()->isShowingProgress(); }), key + " takes the sheet away");
    check(waitFor([] { return form() && form()->profiler() == nullptr; }), "the upload is cancelled");
    check(waitFor([] { return leftInTemp().isEmpty(); }),
          "the archive is removed: " + leftInTemp().join(", "));
    // A cancelled upload is reported as failed.
    if (waitFor([&] { return sheet(window) != nullptr; })) {
        QMessageBox* failed = sheet(window);
        check(failed->text() == "Upload Failed", "the cancelled upload is reported: " + failed->text());
        check(QTest::qWaitForWindowExposed(failed, shortWait), "the report is shown");
        screenshot(shot);
        run("xdotool", {"windowactivate", "--sync", hex(failed->winId())});
        run("xdotool", {"key", "Return"});
        check(waitFor([&] { return sheet(window) == nullptr; }), "the report takes Return");
    }
    CustomButton* newTicket = form()->newTicketButton();
    clickAt(newTicket, newTicket->rect().center());
    check(waitFor(uploading, longWait), "New Ticket starts a new run after " + key + " on the sheet");
    screenshot("new-run");
}

// The window manager closes the contact window mid-upload with its title bar's close button:
// the run is cancelled, its archive removed, the window closed.
void closingTheWindowCancelsTheUpload() {
    check(uploading(), "uploading when the window is closed");
    check(archiveIsInTemp(), "the archive is in the temporary folder before the window closes");
    QWidget* window = contact()->window();
    run("xdotool", {"windowactivate", "--sync", hex(window->winId())});
    // The close button sits at the right end of the title bar, above the window's content.
    const QRect frame = window->frameGeometry();
    const int titleBar = window->geometry().top() - frame.top();
    run("xdotool", {"mousemove", "--sync", QString::number(frame.right() - titleBar / 2 - 2),
                    QString::number(frame.top() + titleBar / 2), "click", "1"});
    check(waitFor([&] { return !window->isVisible(); }), "the close button closes the window mid-upload");
    check(waitFor([] { return leftInTemp().isEmpty(); }),
          "the archive is removed: " + leftInTemp().join(", "));
    // The run lets its collector go in a call queued after the files are removed.
    check(waitFor([] { return !form() || form()->profiler() == nullptr; }), "the upload is cancelled");
    screenshot("window-closed-mid-upload");
}

// Ctrl+Q from the contact window mid-upload ends the program; the shell script then checks that
// the temporary folder is empty.
void quitMidUploadWithTheQuitKey() {
    check(uploading(), "still uploading when the program quits");
    check(archiveIsInTemp(), "the archive is in the temporary folder before quitting");
    run("xdotool", {"windowactivate", "--sync", hex(contact()->window()->winId())});
    run("xdotool", {"key", "ctrl+q"});
}

// The desktop session ends mid-upload: the signal (kill -TERM, -HUP or -INT, as log-out, a closed
// session or Ctrl+C send it) ends the program through its Quit path; the shell script then
// checks its status and that the temporary folder is empty.
void endMidUploadBySignal(QMainWindow* main, const QString& name) {
    pointDefaultsAtTheFakes(QString::fromStdString(desk->baseURL()));
    const bool reached = startUpload(main);
    check(reached, "the contact window reaches a held upload");
    if (!reached) {
        QCoreApplication::quit();
        return;
    }
    check(archiveIsInTemp(), "the archive is in the temporary folder before SIG" + name);
    // "TERM+HUP": the session's end as systemd sends it, the second signal while the program
    // quits on the first.
    const QStringList signalNames = name.split('+');
    const QString pid = QString::number(QCoreApplication::applicationPid());
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [signalNames, pid] {
        for (const QString& later : signalNames.mid(1)) {
            QProcess::execute("kill", {"-" + later, pid});
        }
    });
    run("kill", {"-" + signalNames.first(), pid});
    QTimer::singleShot(shortWait * 2, qApp, [name] {
        check(false, "the program quits on SIG" + name);
        QCoreApplication::quit();
    });
}

void drive() {
    QMainWindow* main = mainWindow();
    check(main && QTest::qWaitForWindowExposed(main, shortWait), "the main window is shown");
    if (!main) {
        QCoreApplication::quit();
        return;
    }
    if (const QString name = qEnvironmentVariable("QRV_E2E_END_SIGNAL"); !name.isEmpty()) {
        endMidUploadBySignal(main, name);
        return;
    }
    pointDefaultsAtTheFakes(QString("http://127.0.0.1:%1").arg(closedPort()));
    check(waitFor([&] {
              return main->findChild<PresetsViewController*>()->tableView()->model()->rowCount() >= 2;
          }),
          "the presets are listed");
    errorAlertAboveTheContactWindow(main);
    aboutPanelAboveTheContactWindow(main);
    helpCenterWithoutABrowser(main);
    deleteWarningAboveTheContactWindow(main);
    pointDefaultsAtTheFakes(QString::fromStdString(desk->baseURL()));
    minimizedWindowComesBack(main);
    theKeyboardAlone(main);

    if (!startUpload(main)) {
        check(false, "the contact window reaches a held upload");
        QCoreApplication::quit();
        return;
    }
    check(true, "the contact window reaches a held upload");
    screenshot("uploading");
    windowsAreNamed("while uploading");
    floatsWhileActive(main, "after it opened");
    mainWindowAnswersDuringTheUpload(main);
    floatsWhileActive(main, "after a click on the main window");
    theSheetBlocksItsWindow();
    theSheetFollowsItsWindow();
    endingTheSheetCancelsTheUpload("alt+F4", "sheet-closed-upload-cancelled");
    endingTheSheetCancelsTheUpload("Escape", "sheet-escaped-upload-cancelled");

    QProcess other;
    sinksWhileAnotherProgramIsActive(other);
    clickAt(main->menuBar(), QPoint(main->menuBar()->width() - 10, main->menuBar()->height() / 2));
    floatsWhileActive(main, "when the program is active again");
    screenshot("active-again");
    other.kill();
    waitFor([&] { return other.state() == QProcess::NotRunning; });

    closingTheWindowCancelsTheUpload();
    check(startUpload(main), "a new window reaches a held upload");
    quitMidUploadWithTheQuitKey();
    // The program should be quitting now; if it does not, the run ends here as a failure.
    QTimer::singleShot(shortWait * 2, qApp, [] {
        check(false, "the program quits with Ctrl+Q");
        QCoreApplication::quit();
    });
}

void startDriver() {
    QTimer::singleShot(0, QCoreApplication::instance(), drive);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriver)

int main(int argc, char** argv) {
    qrv::test::FakeB2 fakeB2;
    // Every upload is held well past the checks; a cancel or quitting ends it.
    const auto held = qrv::test::B2Script::delayed(std::chrono::seconds(300));
    fakeB2.script("b2_upload_file", {held, held, held, held, held});
    qrv::test::FakeSupportDesk fakeDesk;
    b2 = &fakeB2;
    desk = &fakeDesk;
    const int status = runSendaro(argc, argv);
    std::printf("%s: %d failed checks, program status %d\n", failures ? "FAIL" : "passed", failures, status);
    return failures == 0 && status == 0 ? 0 : 1;
}
