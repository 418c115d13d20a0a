// Crash-reporting configuration and reports, and window frames kept in the defaults.
#include "CrashReportingSetup.h"
#include "LocalCrashReporter.h"
#include "QuorvelServices.h"
#include "ShellTestSupport.h"
#include "UserDefaults.h"
#include "WindowFrameAutosave.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

// The stage is read from letters in the version: "b" gives development, "t" gives testing, neither
// gives production. "2.1tb" holds both and still gives development, so a "b" outranks a "t". An
// empty version counts as production.
TEST(ReleaseStage, FollowsTheLettersOfTheVersion) {
    const std::pair<QString, QString> cases[] = {
        {"2.1b3", "development"}, {"2.1t1", "testing"}, {"2.1", "production"},
        {"2.1tb", "development"}, {"", "production"},
    };
    for (const auto& [version, stage] : cases) {
        EXPECT_EQ(CrashReportingSetup::releaseStageForVersion(version), stage) << version.toStdString();
    }
    // With no services object there is no version to read, and the stage falls back to production.
    EXPECT_EQ(CrashReportingSetup::configuration(nullptr).releaseStage, "production");
}

TEST(CrashReporterConfiguration, FromTheBundle) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.ini"));
    struct Case {
        QVariantMap info;
        QString apiKey;
        QString stage;
    };
    // The API key is taken only when "bugsnag" is a dictionary holding a string "apiKey". An empty
    // dictionary, a number for the key, or a plain string in place of the dictionary all leave the
    // key empty. The stage follows CFBundleShortVersionString, and its absence gives production.
    const Case cases[] = {
        {{{"bugsnag", QVariantMap{{"apiKey", "0123abcd"}}}, {"CFBundleShortVersionString", "3.0t2"}},
         "0123abcd",
         "testing"},
        {{{"CFBundleShortVersionString", "3.0b1"}}, "", "development"},
        {{{"bugsnag", QVariantMap{}}}, "", "production"},
        {{{"bugsnag", QVariantMap{{"apiKey", 12}}}}, "", "production"},
        {{{"bugsnag", "not a dictionary"}}, "", "production"},
    };
    for (const auto& c : cases) {
        // Each case builds its own services from its own bundle info over the one shared defaults
        // file.
        QuorvelServices services(Bundle(c.info), defaults);
        const auto config = CrashReportingSetup::configuration(&services);
        EXPECT_EQ(config.apiKey, c.apiKey);
        EXPECT_EQ(config.releaseStage, c.stage);
        // These values do not depend on the bundle: a 3000 ms launch window, background hang
        // reports on, and exactly one on-send block.
        EXPECT_EQ(config.launchDurationMillis, 3000);
        EXPECT_TRUE(config.reportBackgroundAppHangs);
        ASSERT_EQ(config.onSendErrorBlocks.size(), 1u);
        // No application object of ours in this process: the attachment is empty, the report goes.
        CrashReport report;
        EXPECT_TRUE(config.onSendErrorBlocks[0](report));
        EXPECT_EQ(report.metadata.value("attachment").value("log"), QVariant(QString()));
    }
}

// Supplies one two-line attachment and counts how often the reporter asks for it.
class LogAttachment : public CrashAnalyticsDelegate {
public:
    QList<ErrorAttachment> attachmentsWithCrashes() override {
        ++calls;
        return {{"Log", "line one\nline two"}};
    }
    int calls = 0;
};

// Reads each ".crash" file in name order as UTF-8 text. A folder that does not exist gives an
// empty list.
QStringList reportsIn(const QString& folder) {
    QStringList texts;
    for (const auto& name : QDir(folder).entryList({"*.crash"}, QDir::Files, QDir::Name)) {
        texts << QString::fromUtf8(shelltest::readAll(QDir(folder).filePath(name)));
    }
    return texts;
}

TEST(LocalCrashReporter, OneFilePerReportWithBreadcrumbsMetadataAndAttachment) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("DiagnosticReports");
    LocalCrashReporter reporter("Sendaro", folder);
    LogAttachment delegate;
    BugsnagConfiguration config;
    config.apiKey = "secret-key-not-in-reports";
    config.releaseStage = "testing";
    config.addOnSendError([](CrashReport& r) {
        r.addMetadata("kept", "note", "extra");
        return true;
    });
    // Both start overloads are used here. Neither the configuration's API key nor the app secret
    // given to the second may appear in any report, while services() returns the list passed in.
    reporter.start(config);
    reporter.start(QString("app-secret"), QStringList{"Analytics", "Crashes"});
    reporter.setDelegate(&delegate);
    reporter.leaveBreadcrumb("Opened the editor", {{"preset", "Studio"}}, 2);

    reporter.notify("std::runtime_error", "first");
    reporter.notify("std::runtime_error", "second");
    const QStringList reports = reportsIn(folder);
    ASSERT_EQ(reports.size(), 2) << "two reports in the same millisecond still get two files";
    const QString& text = reports.join("\n");
    EXPECT_TRUE(text.contains("Release Stage:   testing"));
    EXPECT_TRUE(text.contains("[type 2] Opened the editor preset=Studio"));
    // addMetadata takes the value, then the key, then the section, and the report prints them as
    // "extra.note: kept".
    EXPECT_TRUE(text.contains("extra.note: kept"));
    // Every attachment line after the first is indented by four spaces under its "Log:" label.
    EXPECT_TRUE(text.contains("Log: line one\n    line two"));
    EXPECT_FALSE(text.contains("secret-key-not-in-reports"));
    EXPECT_FALSE(text.contains("app-secret"));
    // The delegate is asked once for each written report, two here.
    EXPECT_EQ(delegate.calls, 2);
    EXPECT_EQ(reporter.services(), QStringList({"Analytics", "Crashes"}));

    // An on-send block that says no stops the report.
    BugsnagConfiguration veto;
    veto.addOnSendError([](CrashReport&) { return false; });
    reporter.start(veto);
    // An empty result from writeReport means no file was written, and the folder count below
    // confirms it.
    EXPECT_TRUE(reporter.writeReport("x", "vetoed").isEmpty());
    EXPECT_EQ(reportsIn(folder).size(), 2);
}

TEST(LocalCrashReporter, FolderInTheWayMeansNoReportAndNoCrash) {
    QTemporaryDir dir;
    // A plain file sits where the reports folder would go, so the folder cannot be made. The
    // reporter must give an empty result rather than throw or abort.
    shelltest::writeFile(dir.filePath("DiagnosticReports"), "a file where the folder should be");
    LocalCrashReporter reporter("Sendaro", dir.filePath("DiagnosticReports"));
    reporter.start(BugsnagConfiguration());
    EXPECT_TRUE(reporter.writeReport("std::runtime_error", "nowhere to go").isEmpty());
}

TEST(LocalCrashReporter, DefaultFolderIsTheUsersDiagnosticReports) {
    // Without an explicit folder, reports go under XDG_STATE_HOME, so the variable must be set
    // when the tests run.
    EXPECT_EQ(LocalCrashReporter::defaultReportsFolder(),
              qEnvironmentVariable("XDG_STATE_HOME") + "/DiagnosticReports");
}

TEST(LocalCrashReporterDeathTest, UncaughtExceptionIsWrittenBeforeTheProcessEnds) {
    QTemporaryDir dir;
    // EXPECT_DEATH runs the block in a child process. An exception escaping a std::thread calls
    // std::terminate, and the reporter must write its file before the child ends. The checks that
    // follow run in the parent and read the file the child left behind.
    EXPECT_DEATH(
        {
            LocalCrashReporter reporter("Sendaro", dir.path());
            reporter.start(BugsnagConfiguration());
            reporter.leaveBreadcrumb("before the end", {}, 1);
            std::thread([] { throw std::out_of_range("nobody caught this"); }).join();
        },
        "");
    const QStringList reports = reportsIn(dir.path());
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains("Exception Type:  std::out_of_range"));
    EXPECT_TRUE(reports[0].contains("nobody caught this"));
    EXPECT_TRUE(reports[0].contains("before the end"));
}

// Each test gets its own defaults file, so a frame saved by one test is never restored in another.
class FrameAutosave : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("frames.ini")};

    // Gives w the default 300 x 200 size, then keeps its frame under "Frame".
    WindowFrameAutosave* autosaved(QWidget& w) {
        w.resize(300, 200);
        return WindowFrameAutosave::setFrameAutosaveName(&w, "Frame", defaults);
    }

    // Gives the position a window of w's frame size has when centred on the primary screen's
    // available area, which is the fallback for any frame that cannot be restored.
    QPoint centredTopLeft(QWidget& w) {
        QRect frame = w.frameGeometry();
        frame.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
        return frame.topLeft();
    }
};

TEST_F(FrameAutosave, RestoresWhatItSaved) {
    {
        QWidget w;
        autosaved(w);
        w.show();
        w.move(40, 60);
        w.resize(320, 240);
        w.close();
    }
    // The frame is stored as "x y width height" in one string under the autosave name.
    EXPECT_EQ(defaults.stringForKey("Frame"), "40 60 320 240");
    QWidget again;
    auto* helper = WindowFrameAutosave::setFrameAutosaveName(&again, "Frame", defaults);
    EXPECT_TRUE(helper->restoredFromDefaults());
    again.show();
    EXPECT_EQ(again.pos(), QPoint(40, 60));
    EXPECT_EQ(again.size(), QSize(320, 240));

    // A window of fixed size takes the position only.
    QWidget fixed;
    // The fixed size outranks the stored 320 x 240, so only the stored position 40, 60 applies.
    fixed.setFixedSize(100, 80);
    WindowFrameAutosave::setFrameAutosaveName(&fixed, "Frame", defaults);
    fixed.show();
    EXPECT_EQ(fixed.pos(), QPoint(40, 60));
    EXPECT_EQ(fixed.size(), QSize(100, 80));
}

TEST_F(FrameAutosave, BrokenOrOffScreenFramesGiveACentredWindow) {
    // Each entry fails in its own way: it is empty, is not four numbers, has a zero or negative
    // width, or lies far outside the screen in either direction. Each must keep the 300 x 200 size
    // set by autosaved and the centred position.
    const QString cases[] = {"",
                             "garbage",
                             "1 2 3",
                             "10 10 0 100",
                             "10 10 -5 100",
                             "a b c d",
                             "100000 100000 300 200",
                             "-5000 -5000 300 200"};
    for (const auto& stored : cases) {
        defaults.setObject(stored, "Frame");
        QWidget w;
        auto* helper = autosaved(w);
        EXPECT_FALSE(helper->restoredFromDefaults()) << stored.toStdString();
        EXPECT_EQ(w.size(), QSize(300, 200));
        EXPECT_EQ(w.pos(), centredTopLeft(w)) << stored.toStdString();
    }
}

TEST_F(FrameAutosave, MovesAreSavedAfterAPause) {
    QWidget w;
    autosaved(w);
    w.show();
    w.move(70, 90);
    // The save is deferred, so right after the move the stored frame still holds the old position.
    EXPECT_FALSE(defaults.stringForKey("Frame").startsWith("70 90")) << "not at every step of a move";
    QElapsedTimer t;
    t.start();
    // Pumps events for at most 3 seconds, so the deferred save can run. The loop stops as soon as
    // "70 90" is stored.
    while (!defaults.stringForKey("Frame").startsWith("70 90") && t.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(defaults.stringForKey("Frame"), "70 90 300 200");
}

} // namespace
