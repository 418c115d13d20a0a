// The contact-support window under a real window manager: build/tests/contact_support_wm_e2e is
// the program itself (its own start-up, main window and quitting) with a driver that runs inside
// its event loop. Run by tests/e2e/contact-support-window-manager.sh on Xvfb with openbox.
//
// The window is led to an upload that the fake B2 service holds; then, with real input from
// xdotool: the main window's File menu opens (click and Alt+F) and the presets list takes a
// selection while the progress sheet is up, which still takes the clicks on its own window; the
// window manager's stacking keeps the contact window above the main window while the program is
// active and drops it when another program is; File > Close quits mid-upload. Screenshots go to
// QRV_E2E_SHOTS; each check prints "ok:" or "FAIL:".
#include "ContactSupportWindowController.h"
#include "CustomButton.h"
#include "FakeB2.h"
#include "FakeSupportDesk.h"
#include "IncidentInfoView.h"
#include "LogsSubmissionProgressView.h"
#include "MainView.h"
#include "PresetsViewController.h"
#include "QuorvelApplication.h"
#include "SendaroMain.h"
#include "UploadProgressView.h"
#include "UserDefaults.h"

#include <QAbstractButton>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>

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

// A real click: the pointer moves there and the button goes down and up.
void clickAt(QWidget* widget, QPoint local) {
    const QPoint at = widget->mapToGlobal(local);
    run("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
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

void pointDefaultsAtTheFakes() {
    UserDefaults& defaults = SendaroApplication::instance()->services().userDefaults();
    defaults.setObject(QString::fromStdString(b2->authorizeURL()), "B2AuthorizeURL");
    defaults.setObject(QString::fromStdString(qrv::test::FakeB2::credential()), "B2Credential");
    defaults.setObject(QString::fromStdString(qrv::test::FakeB2::bucketID), "B2BucketID");
    defaults.setObject(QString::fromStdString(b2->downloadBaseURL()), "B2DownloadBaseURL");
    defaults.setObject(QString::fromStdString(desk->baseURL()), "DeskBaseURL");
}

// Through the start screen to the incident form, "Just Now", "New Ticket": the upload is held.
bool startUpload(QMainWindow* main) {
    main->findChild<QAction*>("contactSupport")->trigger();
    QWidget* window = contact()->window();
    if (!QTest::qWaitForWindowExposed(window, shortWait)) {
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

    // The row's end that the floating contact window leaves uncovered.
    QTableView* table = main->findChild<PresetsViewController*>()->tableView();
    const QRect row = table->visualRect(table->model()->index(1, 0));
    const QRect covered = contact()->window()->frameGeometry();
    const QPoint left(row.left() + 10, row.center().y());
    const bool leftFree = !covered.contains(table->viewport()->mapToGlobal(left));
    clickAt(table->viewport(), leftFree ? left : QPoint(row.right() - 10, row.center().y()));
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

void quitMidUpload(QMainWindow* main, QProcess& other) {
    other.kill();
    waitFor([&] { return other.state() == QProcess::NotRunning; });
    check(uploading(), "still uploading when the program quits");
    QMenuBar* bar = main->menuBar();
    auto* file = main->findChild<QMenu*>("fileMenu");
    clickAt(bar, bar->actionGeometry(file->menuAction()).center());
    if (!waitFor([&] { return file->isVisible(); })) {
        check(false, "the File menu opens to quit");
        return;
    }
    QAction* close = main->findChild<QAction*>("closeWindow");
    clickAt(file, file->actionGeometry(close).center());
}

void drive() {
    QMainWindow* main = mainWindow();
    check(main && QTest::qWaitForWindowExposed(main, shortWait), "the main window is shown");
    if (!main) {
        QCoreApplication::quit();
        return;
    }
    pointDefaultsAtTheFakes();
    check(waitFor([&] {
              return main->findChild<PresetsViewController*>()->tableView()->model()->rowCount() >= 2;
          }),
          "the presets are listed");
    if (!startUpload(main)) {
        check(false, "the contact window reaches a held upload");
        QCoreApplication::quit();
        return;
    }
    check(true, "the contact window reaches a held upload");
    screenshot("uploading");
    floatsWhileActive(main, "after it opened");
    mainWindowAnswersDuringTheUpload(main);
    floatsWhileActive(main, "after a click on the main window");
    theSheetBlocksItsWindow();
    theSheetFollowsItsWindow();

    QProcess other;
    sinksWhileAnotherProgramIsActive(other);
    clickAt(main->menuBar(), QPoint(main->menuBar()->width() - 10, main->menuBar()->height() / 2));
    floatsWhileActive(main, "when the program is active again");
    screenshot("active-again");

    quitMidUpload(main, other);
    // The program should be quitting now; if it does not, the run ends here as a failure.
    QTimer::singleShot(longWait, qApp, [] {
        check(false, "the program quits from its File menu");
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
    // Every upload is held well past the checks; quitting cancels it.
    fakeB2.script("b2_upload_file", {qrv::test::B2Script::delayed(std::chrono::seconds(300))});
    qrv::test::FakeSupportDesk fakeDesk;
    b2 = &fakeB2;
    desk = &fakeDesk;
    const int status = runSendaro(argc, argv);
    std::printf("%s: %d failed checks, program status %d\n", failures ? "FAIL" : "passed", failures, status);
    return failures == 0 && status == 0 ? 0 : 1;
}
