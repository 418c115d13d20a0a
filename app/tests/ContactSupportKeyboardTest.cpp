// The contact-support window from the keyboard alone, with real key events to the focused
// control: each screen gives the focus to its first control, Tab visits every control in the
// order of the screen (top to bottom, left to right) and each stop shows its focus; the window's
// close keys close it as the window manager's close does, and Escape does where no run is under
// way. No window of the flow is titled with the executable's name.
#include "AdditionalFilesView.h"
#include "ContactSupportTestSupport.h"
#include "ContactSupportView.h"
#include "ContactSupportWindowController.h"
#include "CustomButton.h"
#include "FakeB2.h"
#include "FocusOrder.h"
#include "IncidentInfoView.h"
#include "MainView.h"
#include "NextStepsView.h"
#include "ProgressSheet.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QImage>
#include <QListWidget>
#include <QTemporaryDir>

#include <algorithm>

namespace {

using supporttest::leftInTemp;

using qrv::test::FakeB2;

using focusorder::isStop;
using focusorder::names;
using focusorder::readingOrder;

class WindowKeys : public ::testing::Test {
protected:
    void SetUp() override {
        auto environment = supporttest::environmentFor(services.services, QUrl("https://desk.example"));
        environment.b2Settings.authorizeURL = QString::fromStdString(b2.authorizeURL());
        environment.b2Settings.credential = QString::fromStdString(FakeB2::credential());
        environment.b2Settings.bucketID = QString::fromStdString(FakeB2::bucketID);
        environment.b2Settings.downloadBaseURL = QString::fromStdString(b2.downloadBaseURL());
        environment.b2Settings.transferTimeout = std::chrono::milliseconds(2000);
        controller = ContactSupportWindowControllerObjCBridge::makeContactSupportWindowController(
            services.defaults, std::move(environment));
        controller->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
        supporttest::presenter().requests.clear();
    }
    void TearDown() override {
        controller.reset();
        EXPECT_TRUE(supporttest::waitFor([] { return leftInTemp().isEmpty(); }))
            << leftInTemp().join(", ").toStdString();
    }
    QWidget* window() const { return controller->window(); }
    MainView* main() const { return controller->mainView(); }
    IncidentInfoView* enter(SupportOption road) {
        main()->setSupportOption(road);
        main()->setSupportViewState(SupportViewState::incidentInfo);
        IncidentInfoView* form = main()->incidentInfoView();
        // As a person would: once the form has faded in.
        EXPECT_TRUE(supporttest::waitFor([form] { return form->graphicsEffect() == nullptr; }));
        return form;
    }
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << "a key with no control focused";
        QTest::keyClick(focused, key, modifiers);
    }
    QImage look() const { return window()->grab().toImage(); }

    // From the screen's first control, Tab visits its controls in reading order and comes back
    // to the first, Shift+Tab the other way round; every stop shows its focus.
    void checkKeyboardStops(QWidget* screen) {
        const QList<QWidget*> expected = readingOrder(screen);
        ASSERT_FALSE(expected.isEmpty());
        ASSERT_EQ(QApplication::focusWidget(), expected.first())
            << "first focus: " << names({QApplication::focusWidget()}).join("").toStdString();
        QWidget* first = expected.first();
        // What the screen looks like with no focus shown anywhere.
        first->clearFocus();
        const QImage unfocused = look();
        first->setFocus(Qt::TabFocusReason);
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            SCOPED_TRACE(key == Qt::Key_Tab ? "Tab" : "Shift+Tab");
            QList<QWidget*> visited{QApplication::focusWidget()};
            for (int presses = 0; presses < 4 * expected.size() + 8; ++presses) {
                EXPECT_NE(look(), unfocused)
                    << "an invisible stop at " << names({visited.last()}).join("").toStdString();
                press(key);
                QWidget* now = QApplication::focusWidget();
                ASSERT_TRUE(isStop(now)) << "a hidden or disabled stop";
                if (now == first && visited.size() > 1) {
                    break;
                }
                if (now != visited.last()) {
                    visited << now;
                }
            }
            QList<QWidget*> order = expected;
            if (key == Qt::Key_Backtab) {
                std::reverse(order.begin() + 1, order.end());
            }
            EXPECT_EQ(names(visited), names(order));
        }
    }

    supporttest::TestServices services;
    supporttest::UrlRecorder urls;
    FakeB2 b2;
    QTemporaryDir files{QDir::homePath() + "/files-XXXXXX"};
    std::unique_ptr<ContactSupportWindowController> controller;
};

TEST_F(WindowKeys, TheStartScreenFromTheKeyboard) {
    checkKeyboardStops(main()->contactSupportView());
    // Back from the form, the start screen gives its first control the focus again.
    enter(SupportOption::collectLogs);
    main()->incidentInfoView()->backButton()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    ASSERT_EQ(main()->supportViewState(), SupportViewState::contactSupport);
    ASSERT_TRUE(
        supporttest::waitFor([this] { return main()->contactSupportView()->graphicsEffect() == nullptr; }));
    checkKeyboardStops(main()->contactSupportView());
}

TEST_F(WindowKeys, TheIncidentFormFromTheKeyboard) {
    const struct {
        const char* name;
        SupportOption road;
        bool specificDateAndAFile;
    } rows[] = {
        {"the contact road, as it opens", SupportOption::contactSupport, false},
        {"the contact road, a date to pick and a file selected", SupportOption::contactSupport, true},
        {"the collect road, as it opens", SupportOption::collectLogs, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        main()->setSupportViewState(SupportViewState::contactSupport);
        IncidentInfoView* form = enter(row.road);
        if (row.specificDateAndAFile) {
            form->selectDateOption(DateOption::specificDate);
            const QString path = files.filePath("screen record.mov");
            shelltest::writeFile(path, "a screen record");
            form->additionalFilesView()->addFile(QUrl::fromLocalFile(path));
            auto* list = form->additionalFilesView()->findChild<QListWidget*>("fileList");
            ASSERT_NE(list, nullptr);
            list->setCurrentRow(0);
            readingOrder(form).first()->setFocus(Qt::TabFocusReason);
        }
        checkKeyboardStops(form);
    }
}

TEST_F(WindowKeys, TheNextStepsFromTheKeyboard) {
    IncidentInfoView* form = enter(SupportOption::contactSupport);
    form->collectLogsToggle()->setChecked(false);
    form->updateTicketButton()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    ASSERT_TRUE(form->isShowingNextSteps());
    checkKeyboardStops(form->nextStepsView());
}

// Ctrl+W closes the window as the window manager's close does, a run under way included, which
// it cancels; Escape closes it on every screen while no run is under way.
TEST_F(WindowKeys, TheCloseKeysCloseTheWindow) {
    enum Screen { start, form, nextSteps };
    const struct {
        const char* name;
        Screen screen;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } rows[] = {
        {"Ctrl+W on the start screen", start, Qt::Key_W, Qt::ControlModifier},
        {"Ctrl+W on the form", form, Qt::Key_W, Qt::ControlModifier},
        {"Escape on the start screen", start, Qt::Key_Escape, Qt::NoModifier},
        {"Escape on the form", form, Qt::Key_Escape, Qt::NoModifier},
        {"Escape on the next steps", nextSteps, Qt::Key_Escape, Qt::NoModifier},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        controller->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
        main()->setSupportViewState(SupportViewState::contactSupport);
        if (row.screen != start) {
            IncidentInfoView* incident = enter(SupportOption::contactSupport);
            if (row.screen == nextSteps) {
                incident->collectLogsToggle()->setChecked(false);
                incident->updateTicketButton()->click();
                ASSERT_TRUE(incident->isShowingNextSteps());
            }
        }
        ASSERT_TRUE(window()->isVisible());
        press(row.key, row.modifiers);
        EXPECT_FALSE(window()->isVisible());
    }
}

TEST_F(WindowKeys, CtrlWMidRunCancelsItAndEscapeLeavesItAlone) {
    const struct {
        const char* name;
        bool fromTheSheet;
    } rows[] = {{"Ctrl+W in the window", false}, {"Ctrl+W on its sheet", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        controller->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
        main()->setSupportViewState(SupportViewState::contactSupport);
        b2.setSilent(true);
        IncidentInfoView* form = enter(SupportOption::contactSupport);
        form->selectDateOption(DateOption::justNow);
        form->newTicketButton()->click();
        ASSERT_TRUE(form->isRunning());
        ASSERT_TRUE(supporttest::waitFor(supporttest::archiveInTemp))
            << "the run's archive, which the cancel must remove";
        // The window itself, not its sheet, has the keyboard: a click on its title bar, say.
        window()->activateWindow();
        ASSERT_TRUE(supporttest::waitFor([this] { return QApplication::activeWindow() == window(); }));
        QWidget* focus = window()->focusWidget() ? window()->focusWidget() : window();
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_TRUE(window()->isVisible()) << "Escape leaves a run alone";
        EXPECT_TRUE(form->isRunning());
        EXPECT_TRUE(form->isShowingProgress());
        // From the sheet, which has the keyboard while it is up, as from the window.
        if (row.fromTheSheet) {
            form->progressSheet()->activateWindow();
            ASSERT_TRUE(supporttest::waitFor(
                [form] { return QApplication::activeWindow() == form->progressSheet(); }));
            focus = QApplication::focusWidget() ? QApplication::focusWidget() : form->progressSheet();
        }
        QTest::keyClick(focus, Qt::Key_W, Qt::ControlModifier);
        EXPECT_FALSE(window()->isVisible());
        EXPECT_TRUE(supporttest::waitFor([form] { return !form->isRunning(); })) << "the run is cancelled";
        EXPECT_TRUE(supporttest::waitFor([] { return leftInTemp().isEmpty(); }))
            << leftInTemp().join(", ").toStdString();
        b2.setSilent(false);
    }
}

// Every window of the flow, sheets and alerts included, carries a title of its own: an empty one
// is shown as the executable's name.
TEST_F(WindowKeys, NoWindowIsTitledWithTheExecutablesName) {
    QStringList seen;
    auto checkTitles = [&seen](const char* when) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible()) {
                continue;
            }
            const QString title = widget->windowTitle();
            seen << title;
            EXPECT_FALSE(title.isEmpty()) << when << ": " << widget->metaObject()->className();
            EXPECT_NE(title.compare("sendaro", Qt::CaseInsensitive), 0) << when;
        }
    };
    checkTitles("the start screen");
    main()->contactSupportView()->collectLogsLocally();
    ASSERT_NE(supporttest::sheetOn(window()), nullptr);
    checkTitles("the warning");
    supporttest::clickSheetButton(window(), "Cancel");
    b2.setSilent(true);
    IncidentInfoView* form = enter(SupportOption::contactSupport);
    form->selectDateOption(DateOption::justNow);
    form->newTicketButton()->click();
    ASSERT_NE(form->progressSheet(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->progressSheet()));
    checkTitles("the progress sheet");
    form->progressSheet()->reject();
    ASSERT_TRUE(supporttest::waitFor([form] { return !form->isRunning(); }));
    if (supporttest::sheetOn(window())) {
        checkTitles("the failed upload");
        supporttest::sheetOn(window())->buttons().first()->click();
    }
    b2.setSilent(false);
    EXPECT_TRUE(seen.contains("Contact Quorvel Support")) << seen.join(", ").toStdString();
}

} // namespace

int main(int argc, char** argv) {
    return supporttest::runTests(argc, argv);
}
