// Where the program's windows, alerts and panels stand: a floating window and the dialogs of
// the other windows, alerts that belong to the window the user works in, the folder a file
// panel opens in.
#include "FileDialogPanel.h"
#include "FilePanelStartingFolder.h"
#include "FloatingWindowLevel.h"
#include "QRVAlertUtilities.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

bool floats(const QWidget& window) {
    return window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
}

void setActive(bool active) {
    emit qApp->applicationStateChanged(active ? Qt::ApplicationActive : Qt::ApplicationInactive);
}

TEST(FloatingWindowLevel, FloatsWhileActiveUnlessAnotherWindowOfTheProgramIsUp) {
    QWidget main;
    main.show();
    QWidget window;
    FloatingWindowLevel::keepFloating(&window);
    setActive(true);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << "set before the first show";
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(floats(window));

    enum Owner { mainWindow, floatingWindow, none };
    enum Kind { alert, panel, plainWindow };
    const struct {
        const char* name;
        Owner owner;
        Kind kind;
        Qt::WindowModality modality;
        bool floatsWhileUp;
    } rows[] = {
        {"the main window's sheet", mainWindow, alert, Qt::WindowModal, false},
        {"an alert of the main window", mainWindow, alert, Qt::ApplicationModal, false},
        {"an alert of no window", none, alert, Qt::ApplicationModal, false},
        {"the floating window's own sheet", floatingWindow, alert, Qt::WindowModal, true},
        {"the floating window's own alert", floatingWindow, alert, Qt::ApplicationModal, true},
        {"a dialog of the main window that blocks nothing", mainWindow, alert, Qt::NonModal, false},
        // About: a panel of no window that blocks nothing.
        {"a panel of no window that blocks nothing", none, panel, Qt::NonModal, false},
        {"the floating window's own panel that blocks nothing", floatingWindow, panel, Qt::NonModal, true},
        // The program's main windows stand beside each other: the floating window stays above.
        {"another main window", none, plainWindow, Qt::NonModal, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget* parent = row.owner == mainWindow ? &main : row.owner == floatingWindow ? &window : nullptr;
        std::unique_ptr<QWidget> dialog;
        if (row.kind == alert) {
            dialog = std::make_unique<QMessageBox>(parent);
        } else {
            dialog = std::make_unique<QWidget>(parent, row.kind == panel ? Qt::Dialog : Qt::Window);
            dialog->resize(200, 100);
        }
        dialog->setWindowModality(row.modality);
        dialog->show();
        EXPECT_EQ(floats(window), row.floatsWhileUp);
        // The program's state changes while the dialog is up: the dialog still decides.
        setActive(false);
        EXPECT_FALSE(floats(window));
        setActive(true);
        EXPECT_EQ(floats(window), row.floatsWhileUp);
        dialog->hide();
        EXPECT_TRUE(floats(window)) << "floats again once the dialog is gone";
        dialog->show();
        EXPECT_EQ(floats(window), row.floatsWhileUp);
        dialog.reset();
        EXPECT_TRUE(floats(window)) << "floats again once the dialog is destroyed";
    }
    setActive(false);
    EXPECT_FALSE(floats(window));
    EXPECT_TRUE(window.isVisible()) << "switching the level does not hide the window";
    setActive(true);
}

// Runs an alert for the whole program; inspect sees it up, then it is answered with Escape (and
// with its first button if Escape left it up, so that a failing run still ends).
int runAnsweredWithEscape(const QStringList& titles, const std::function<void(QMessageBox&)>& inspect) {
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            ADD_FAILURE() << "no alert is shown";
            return;
        }
        inspect(*box);
        QTest::keyClick(box, Qt::Key_Escape);
        if (box->isVisible()) {
            box->buttons().first()->click();
        }
    });
    return QRVAlertUtilities::runWarningAlertPanelWithTitle("Warning !", "Really?", titles);
}

TEST(Alerts, BelongToTheWindowTheUserWorksInAndEscapeAnswersCancel) {
    QWidget working;
    working.setWindowTitle("working");
    working.show();
    const struct {
        QStringList titles;
        int escapeAnswer;
    } rows[] = {
        {{"Delete", "Cancel"}, 1001},
        {{"Cancel", "OK", "Help"}, 1000},
        {{"OK"}, 1000},
        // Nothing to cancel: Escape leaves it up, and the first button answers.
        {{"OK", "No", "Later"}, 1000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.titles.join(",").toStdString());
        working.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&working));
        const QWindow* transientParent = nullptr;
        Qt::WindowModality modality = Qt::NonModal;
        QWidget* owner = &working;
        const int answer = runAnsweredWithEscape(row.titles, [&](QMessageBox& box) {
            transientParent = box.windowHandle() ? box.windowHandle()->transientParent() : nullptr;
            modality = box.windowModality();
            owner = box.parentWidget();
        });
        EXPECT_EQ(answer, row.escapeAnswer);
        EXPECT_EQ(transientParent, working.windowHandle());
        EXPECT_EQ(modality, Qt::ApplicationModal);
        EXPECT_EQ(owner, nullptr) << "the window may go while its alert is up";
    }
}

TEST(Alerts, WithNoActiveWindowStandAlone) {
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    const QWindow* transientParent = nullptr;
    runAnsweredWithEscape({"OK"}, [&](QMessageBox& box) {
        transientParent = box.windowHandle() ? box.windowHandle()->transientParent() : nullptr;
    });
    EXPECT_EQ(transientParent, nullptr);
}

TEST(FileDialogPanel, OpensAtHomeThenWhereItWasLastConfirmed) {
    FileDialogPanel panel;
    filepaneltest::expectHomeThenLastConfirmedFolder(panel);
}

TEST(FileDialogPanel, OpensWhereATypedChoiceWasMade) {
    FileDialogPanel panel;
    filepaneltest::expectFolderOfTypedChoiceRemembered(panel);
}

} // namespace
