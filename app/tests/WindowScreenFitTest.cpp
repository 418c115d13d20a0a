// Windows on a screen smaller than they are: the screen and the scale come from the test's
// environment (the offscreen platform's screen description, QT_SCALE_FACTOR), one run per row.
#include "WindowScreenFit.h"
#include "ShellTestSupport.h"
#include "UserDefaults.h"
#include "WindowFrameAutosave.h"
#include "WindowFrameText.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

QRect available() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

QSize marginsSize(const QWidget& w) {
    return w.frameGeometry().size() - w.size();
}

std::string text(const QRect& r) {
    return windowFrameText(r).toStdString();
}

TEST(WindowScreenFit, FramesComeIntoTheAreaAndShrinkDownToTheirSmallestSize) {
    const QRect area(0, 30, 1000, 700); // a panel of 30 at the top
    const QMargins margins(2, 24, 2, 2);
    struct Row {
        QRect frame;
        QSize smallest;
        QRect fitted;
    };
    const Row rows[] = {
        {{100, 100, 400, 300}, {100, 100}, {100, 100, 400, 300}},   // inside: unchanged
        {{100, -16, 400, 300}, {100, 100}, {100, 30, 400, 300}},    // above: down under the panel
        {{800, 600, 400, 300}, {100, 100}, {600, 430, 400, 300}},   // past the corner: back in
        {{-50, 10, 1200, 900}, {100, 100}, {0, 30, 1000, 700}},     // too large: as large as the area
        {{-50, 10, 1200, 900}, {1100, 800}, {0, 30, 1104, 826}},    // smallest too large: top left
        {{5000, 5000, 300, 200}, {100, 100}, {700, 530, 300, 200}}, // far away: back in the corner
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(text(row.frame));
        EXPECT_EQ(WindowScreenFit::fittedFrame(row.frame, margins, row.smallest, area), row.fitted);
    }
}

class SmallScreen : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("frames.ini")};

    // The main window's proportions: 560 x 560, no smaller than 420 x 300.
    void makeMainLike(QWidget& w) {
        w.setMinimumSize(420, 300);
        w.resize(560, 560);
    }
    // The size a window gets: its own where the screen has room, else what the screen leaves
    // beside the frame, never below its minimum.
    static int expectedSide(int wanted, int minimum, int screen, int margins) {
        return std::max(minimum, std::min(wanted, screen - margins));
    }
    void expectInside(const QWidget& w) {
        EXPECT_TRUE(available().contains(w.frameGeometry()))
            << text(w.frameGeometry()) << " on " << text(available());
    }
};

TEST_F(SmallScreen, AWindowOpensInsideKeepingItsSizeWhereItFits) {
    QWidget w;
    makeMainLike(w);
    WindowFrameAutosave::setFrameAutosaveName(&w, "Frame", defaults);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    expectInside(w);
    const QSize margins = marginsSize(w);
    EXPECT_EQ(w.width(), expectedSide(560, 420, available().width(), margins.width()));
    EXPECT_EQ(w.height(), expectedSide(560, 300, available().height(), margins.height()));
}

TEST_F(SmallScreen, ASavedFrameOutsideTheScreenComesBackInsideAndIsSavedInside) {
    const QString saved[] = {"0 -16 560 560", "-200 -300 1120 1120", "900 700 560 560", "30 500 560 560"};
    for (const QString& stored : saved) {
        SCOPED_TRACE(stored.toStdString());
        defaults.setObject(stored, "Frame");
        {
            QWidget w;
            makeMainLike(w);
            WindowFrameAutosave::setFrameAutosaveName(&w, "Frame", defaults);
            w.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
            expectInside(w);
            w.close();
        }
        const auto kept = parseWindowFrame(defaults.stringForKey("Frame"));
        ASSERT_TRUE(kept);
        // The stored position is the frame's, the stored size the content's.
        EXPECT_TRUE(available().contains(QRect(kept->topLeft(), kept->size())))
            << defaults.stringForKey("Frame").toStdString();
    }
}

TEST_F(SmallScreen, AFixedWindowTallerThanTheScreenOpensAtItsTopAndShorter) {
    defaults.setObject("40 200 460 570", "Frame");
    QWidget w;
    w.setFixedSize(460, 570);
    WindowFrameAutosave::setFrameAutosaveName(&w, "Frame", defaults);
    WindowScreenFit::keepInside(&w, QSize(460, 160), QSize(15, 15));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    expectInside(w);
    const QSize margins = marginsSize(w);
    if (570 + margins.height() <= available().height()) {
        EXPECT_EQ(w.size(), QSize(460, 570));
        return;
    }
    EXPECT_EQ(w.frameGeometry().top(), available().top());
    EXPECT_EQ(w.height(), available().height() - margins.height());
    EXPECT_EQ(w.width(), 460 + 15) << "room for the scroll bar beside the content";
    EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "still of fixed size";
}

// xprop with these arguments on the test's display; its exit status.
int xprop(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xprop"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return process.exitCode();
}

// An X11 window manager tells the size of a window's frame as a property of the window, at a
// time of its own: here after the window has shown and been exposed at the top of the screen
// with no frame yet, and with no move or exposure after it. Run on an X server of its own
// without a window manager (shell.cmake), the test sets the properties as a window manager would.
TEST(WindowScreenFitOnX11, AFrameToldAfterTheWindowShowedComesIntoTheScreen) {
    if (QGuiApplication::platformName() != u"xcb") {
        GTEST_SKIP() << "needs an X server of its own, see shell.cmake";
    }
    // The window manager's word that it tells frames: Qt reads a window's frame only then.
    ASSERT_EQ(xprop({"-root", "-f", "_NET_SUPPORTED", "32a", "-set", "_NET_SUPPORTED", "_NET_FRAME_EXTENTS"}),
              0);
    QWidget window;
    window.setGeometry(100, 0, 400, 300);
    WindowScreenFit::keepInside(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(window.frameGeometry(), QRect(100, 0, 400, 300)) << "no frame yet";
    // Left, right, top and bottom: a title bar of 30 above the window.
    ASSERT_EQ(xprop({"-id", QString::number(window.winId()), "-f", "_NET_FRAME_EXTENTS", "32c", "-set",
                     "_NET_FRAME_EXTENTS", "2,2,30,2"}),
              0);
    const QRect inside(98, 0, 404, 332);
    EXPECT_TRUE(QTest::qWaitFor([&window, inside] { return window.frameGeometry() == inside; }, 60000))
        << text(window.frameGeometry());
}

} // namespace
