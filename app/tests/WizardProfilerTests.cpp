// The wizard's collector: answers, text utilities, the system-log window, copies into a support
// folder, child processes and the journal, on real files in the test's temporary tree.
#include "ShellTestSupport.h"
#include "wizard/Profiler.h"

#include "Folders.h"
#include "LocalCrashReporter.h"
#include "QRVAlertUtilities.h"
#include "QuorvelServices.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>

#include <sys/stat.h>

namespace {

using wizard::Profiler;

// Turns a std::string path from the folders helpers into a QString.
QString dir(const std::string& path) {
    return QString::fromStdString(path);
}

// applicationInfo returns fixed answers; each callback only appends its own name to calls, so
// tests can check which ones came and how many times.
struct RecordingDelegate : wizard::ProfilerDelegate_Protocol {
    QVariantMap applicationInfo() override {
        return {{"bundleName", "Velloria"}, {"bundleVersion", "3.2.1"}, {"macOSVersionString", "12.0"}};
    }
    void deviceModelNameRetrieved() override { calls << QStringLiteral("deviceModelNameRetrieved"); }
    void systemProfileRetrieved() override { calls << QStringLiteral("systemProfileRetrieved"); }
    void logsCollected() override { calls << QStringLiteral("logsCollected"); }
    void retrieveLogsFailed() override { calls << QStringLiteral("retrieveLogsFailed"); }
    QStringList calls;
};

class WizardProfiler : public ::testing::Test {
protected:
    // The presenter that was installed before is kept so TearDown can put it back; the support
    // folder is created inside the test's temporary folder, which is removed with it.
    void SetUp() override {
        presenter = std::make_shared<shelltest::RecordingPresenter>();
        previous = QRVAlertUtilities::setPresenter(presenter);
        // A failed ASSERT in SetUp ends the test before its body runs.
        ASSERT_TRUE(work.isValid());
        support = work.filePath(QStringLiteral("support"));
        QDir().mkpath(support);
    }
    // What a test leaves in the shared folders goes with it, however the test ends.
    void TearDown() override {
        QRVAlertUtilities::setPresenter(previous);
        const QString logs = dir(qrv::folders::systemLogsDir());
        // The system logs folder is emptied, hidden entries included, but not removed, so later
        // tests can still write into it.
        for (const QString& name :
             QDir(logs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            QFileInfo(logs + u'/' + name).isDir() ? QDir(logs + u'/' + name).removeRecursively()
                                                  : QFile::remove(logs + u'/' + name);
        }
        QDir(LocalCrashReporter::defaultReportsFolder()).removeRecursively();
        QDir(dir(qrv::folders::join(qrv::folders::systemSupportDir(), "Quorvel"))).removeRecursively();
        const QString preferences = dir(qrv::folders::preferencesDir());
        QFile::remove(preferences + QStringLiteral("/com.quorvelmedia.Velloria.ini"));
        QFile::remove(preferences + QStringLiteral("/org.other.ini"));
    }

    // Members are built in this order: work exists before defaults takes a path inside it, and
    // defaults and delegate exist before services and profiler use them; they are destroyed in
    // reverse order, so profiler goes first.
    QTemporaryDir work;
    QString support;
    std::shared_ptr<shelltest::RecordingPresenter> presenter;
    std::shared_ptr<AlertPresenter> previous;
    UserDefaults defaults{work.filePath(QStringLiteral("prefs.ini"))};
    SendaroServices services{shelltest::bundleWith(), defaults};
    RecordingDelegate delegate;
    Profiler profiler{&delegate, services};
};

// Worked trace: the double quotes become single quotes, the backslash is dropped, the tab and both
// newlines become spaces and the carriage return stays, giving "say 'hi'now then next\r ". The
// description keeps the typed text as it is, spaces are removed from the email, and the occurred
// date is the epoch until one is set.
TEST_F(WizardProfiler, AnswersReadJsonSafeAndKeepTheDescription) {
    EXPECT_EQ(profiler.applicationName(), "Velloria");
    EXPECT_EQ(profiler.version(), "3.2.1");
    const QString typed = QStringLiteral("say \"hi\"\\now\tthen\nnext\r\n");
    profiler.setYourName(typed);
    profiler.setTitle(typed);
    profiler.setProblemDescription(typed);
    EXPECT_EQ(profiler.yourName(), "say 'hi'now then next\r ");
    EXPECT_EQ(profiler.title(), profiler.yourName());
    EXPECT_EQ(profiler.problemDescription(), typed);
    profiler.setEmail(QStringLiteral(" a b@c .com "));
    EXPECT_EQ(profiler.email(), "ab@c.com");
    EXPECT_EQ(profiler.yourCompany(), "");
    EXPECT_EQ(profiler.occuredDate(), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    EXPECT_FALSE(profiler.storedOccuredDate());
}

// The text after the marker, up to the delimiter or to the end of the text; nullopt when the
// marker is missing and an empty string when the delimiter follows it at once. Non-Latin
// characters pass through.
TEST(WizardProfilerText, StringBetween) {
    const QString line = QStringLiteral("Model Name: ");
    EXPECT_EQ(
        Profiler::stringBetween(line, QStringLiteral("a\n  Model Name: Studio Box\n  Chip: x\n"), u'\n'),
        "Studio Box");
    EXPECT_EQ(Profiler::stringBetween(line, QStringLiteral("Chip: x\n"), u'\n'), std::nullopt);
    EXPECT_EQ(Profiler::stringBetween(line, QStringLiteral("Model Name: Caméra Über"), u'\n'), "Caméra Über");
    EXPECT_EQ(Profiler::stringBetween(line, QStringLiteral("Model Name: \n"), u'\n'), "");
    // The scan stops at position 100,001 of the text.
    const QString longText = line + QString(200000, u'x');
    // The marker is 12 characters long, so the 200000 x's are cut to 100001 - 12 = 99989.
    EXPECT_EQ(Profiler::stringBetween(line, longText, u'\n')->size(), 100001 - line.size());
}

// Both ends count as inside; one millisecond beyond either end is outside.
TEST(WizardProfilerText, DateBoundsAreInclusive) {
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    const QDateTime end = QDateTime::fromSecsSinceEpoch(2000, Qt::UTC);
    EXPECT_TRUE(Profiler::date(start, start, end));
    EXPECT_TRUE(Profiler::date(end, start, end));
    EXPECT_FALSE(Profiler::date(start.addMSecs(-1), start, end));
    EXPECT_FALSE(Profiler::date(end.addMSecs(1), start, end));
}

// No window until a date is set. For an incident at 10:00 the window runs from midnight at the
// start of the day before to 10:00 the day after, and the archive is named after the day the
// window starts.
TEST_F(WizardProfiler, SystemLogWindowAndJournalName) {
    EXPECT_FALSE(profiler.systemLogWindow());
    const QDateTime incident = QDateTime::fromString(QStringLiteral("2026-03-10T10:00:00"), Qt::ISODate);
    profiler.setOccuredDate(incident);
    const auto window = profiler.systemLogWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->first, QDateTime::fromString(QStringLiteral("2026-03-09T00:00:00"), Qt::ISODate));
    EXPECT_EQ(window->second, QDateTime::fromString(QStringLiteral("2026-03-11T10:00:00"), Qt::ISODate));
    EXPECT_EQ(Profiler::logArchiveName(incident), "SystemLogs_2026-03-09.logarchive");
}

// The file has to be open before its modification time can be set. An ASSERT that fails here only
// returns from this helper; the calling test goes on.
void touch(const QString& path, const QDateTime& modified, const QByteArray& content = "log") {
    shelltest::writeFile(path, content);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// syslog lies exactly on the end of the window and syslog.1 exactly on its start, so both are
// copied; syslog.2.gz is one second before the start and syslog.3.gz one second after the end, so
// neither is copied. No alert is raised.
TEST_F(WizardProfiler, SystemLogsOfTheWindowAreCopiedBoundsIncluded) {
    const QString logs = dir(qrv::folders::systemLogsDir());
    const QDateTime incident = QDateTime::fromString(QStringLiteral("2026-03-10T10:00:00"), Qt::ISODate);
    profiler.setOccuredDate(incident);
    touch(logs + QStringLiteral("/syslog"), incident.addSecs(86400));
    touch(logs + QStringLiteral("/syslog.1"),
          QDateTime::fromString(QStringLiteral("2026-03-09T00:00:00"), Qt::ISODate));
    touch(logs + QStringLiteral("/syslog.2.gz"),
          QDateTime::fromString(QStringLiteral("2026-03-08T23:59:59"), Qt::ISODate));
    touch(logs + QStringLiteral("/syslog.3.gz"), incident.addSecs(86401));
    profiler.copySystemLogsToPath(support);
    EXPECT_EQ(QDir(support).entryList(QDir::Files, QDir::Name), (QStringList{"syslog", "syslog.1"}));
    EXPECT_TRUE(presenter->requests.empty());
}

TEST_F(WizardProfiler, FirstFailedSystemLogCopyWarnsOnceAndStops) {
    const QString logs = dir(qrv::folders::systemLogsDir());
    const QDateTime incident = QDateTime::fromString(QStringLiteral("2026-03-10T10:00:00"), Qt::ISODate);
    profiler.setOccuredDate(incident);
    profiler.setProblemDescription(QStringLiteral("It stops."));
    // Examined from the last candidate: syslog.9.gz fails (a folder in the way), syslog.1 is
    // never reached.
    touch(logs + QStringLiteral("/syslog.9.gz"), incident);
    touch(logs + QStringLiteral("/syslog.1"), incident);
    // A folder with the same name in the target makes the copy of syslog.9.gz fail.
    QDir().mkpath(support + QStringLiteral("/syslog.9.gz"));
    profiler.copySystemLogsToPath(support);
    ASSERT_EQ(presenter->requests.size(), 1u);
    EXPECT_EQ(presenter->requests[0].title, "Warning: Could not collect all logs");
    EXPECT_EQ(presenter->requests[0].buttonTitles, QStringList{"OK"});
    // The warning is added to the description after an empty line, so it is sent with the ticket.
    EXPECT_EQ(profiler.problemDescription(),
              "It stops.\n\n* WARNING * Logs submitted without admin privileges, some logs may be missing.");
    EXPECT_FALSE(QFileInfo::exists(support + QStringLiteral("/syslog.1")));
}

// Reports from nested folders are copied flat into one folder. When the user's folder and the
// machine's folder hold the same name, the user's content is the one that ends up in the copy.
TEST_F(WizardProfiler, CrashReportsFlatTheUsersCopyWins) {
    const QString user = LocalCrashReporter::defaultReportsFolder();
    const QString machine = dir(qrv::folders::join(qrv::folders::systemLogsDir(), "DiagnosticReports"));
    shelltest::writeFile(user + QStringLiteral("/Sendaro.crash"), "user's");
    shelltest::writeFile(user + QStringLiteral("/older/Sendaro-1.crash"), "older");
    shelltest::writeFile(machine + QStringLiteral("/Sendaro.crash"), "machine's");
    shelltest::writeFile(machine + QStringLiteral("/other.crash"), "other");
    profiler.copyCrashLogToPath(support);
    const QString reports = support + QStringLiteral("/Diagnostic Reports");
    EXPECT_EQ(shelltest::readAll(reports + QStringLiteral("/Sendaro.crash")), "user's");
    EXPECT_EQ(shelltest::readAll(reports + QStringLiteral("/Sendaro-1.crash")), "older");
    EXPECT_EQ(shelltest::readAll(reports + QStringLiteral("/other.crash")), "other");
}

// With nothing listed, no folder is made. A listed file that no longer exists is skipped, and a
// folder is copied with its content under its own name.
TEST_F(WizardProfiler, EmptyListsMakeNoFoldersAndAttachedFilesKeepTheirNames) {
    profiler.copyFilesInvolvedAtPath(support);
    profiler.copySupportFilesAtPath(support);
    EXPECT_TRUE(QDir(support).isEmpty());
    shelltest::writeFile(work.filePath(QStringLiteral("mine/notes.txt")), "n");
    shelltest::writeFile(work.filePath(QStringLiteral("mine/clip/a.mov")), "a");
    profiler.setFilesInvolved({work.filePath(QStringLiteral("mine/notes.txt")),
                               work.filePath(QStringLiteral("mine/clip")),
                               work.filePath(QStringLiteral("mine/gone.txt"))});
    profiler.copyFilesInvolvedAtPath(support);
    EXPECT_EQ(shelltest::readAll(support + QStringLiteral("/Files Involved/notes.txt")), "n");
    EXPECT_EQ(shelltest::readAll(support + QStringLiteral("/Files Involved/clip/a.mov")), "a");
}

// Each of the eight node app bundles is left out of the copy while the log beside them is kept; in
// the settings file the secret key line is removed and the other lines stay.
TEST_F(WizardProfiler, ApplicationsSupportFilesLoseNodeAppsAndSecrets) {
    const QString quorvel = dir(qrv::folders::join(qrv::folders::systemSupportDir(), "Quorvel"));
    for (int n = 1; n <= 8; ++n) {
        shelltest::writeFile(
            quorvel + QStringLiteral("/Kestrano Node/Node %1/Kestrano Node %1.app/Contents/x").arg(n), "bin");
    }
    shelltest::writeFile(quorvel + QStringLiteral("/Kestrano Node/Node 1/node.log"), "kept");
    shelltest::writeFile(quorvel + QStringLiteral("/settings.ini"),
                         "[General]\nS3SecretAccessKey=FIXTURE-SECRET\nvolume=3\n");
    profiler.copyQuorvelApplicationsSpecificFilesFolderToPath(support);
    const QString copy = support + QStringLiteral("/Applications Support Files");
    for (int n = 1; n <= 8; ++n) {
        EXPECT_FALSE(
            QFileInfo::exists(copy + QStringLiteral("/Kestrano Node/Node %1/Kestrano Node %1.app").arg(n)))
            << n;
    }
    EXPECT_EQ(shelltest::readAll(copy + QStringLiteral("/Kestrano Node/Node 1/node.log")), "kept");
    const QByteArray settings = shelltest::readAll(copy + QStringLiteral("/settings.ini"));
    EXPECT_TRUE(settings.contains("volume=3"));
    EXPECT_FALSE(settings.contains("FIXTURE-SECRET"));
    // A second copy onto the same name fails and leaves the first one alone.
    shelltest::writeFile(quorvel + QStringLiteral("/new.txt"), "new");
    profiler.copyQuorvelApplicationsSpecificFilesFolderToPath(support);
    EXPECT_FALSE(QFileInfo::exists(copy + QStringLiteral("/new.txt")));
}

// Only the file with the maker's prefix is copied, and the token line is removed from the copy.
TEST_F(WizardProfiler, UserPreferencesAreTheMakersOnlyFiltered) {
    const QString preferences = dir(qrv::folders::preferencesDir());
    shelltest::writeFile(preferences + QStringLiteral("/com.quorvelmedia.Velloria.ini"),
                         "[General]\nDeskAPIToken=FIXTURE-SECRET\ntechnicalLogLevel=2\n");
    shelltest::writeFile(preferences + QStringLiteral("/org.other.ini"), "x=1\n");
    profiler.copyUserQuorvelPreferencesFolderToPath(support);
    const QString copy = support + QStringLiteral("/User Preferences");
    EXPECT_EQ(QDir(copy).entryList(QDir::Files), QStringList{"com.quorvelmedia.Velloria.ini"});
    const QByteArray ini = shelltest::readAll(copy + QStringLiteral("/com.quorvelmedia.Velloria.ini"));
    EXPECT_TRUE(ini.contains("technicalLogLevel=2"));
    EXPECT_FALSE(ini.contains("FIXTURE-SECRET"));
}

TEST_F(WizardProfiler, ModelNameStaysUntilTheAnswerAndNoneWithoutTheLine) {
    // The system root comes from the build, so the lookup reads prepared files, not the running
    // machine.
    profiler.setSystemRoot(QStringLiteral(QRV_WIZARD_SYSROOT));
    profiler.getDeviceModelName();
    // Until the asynchronous answer arrives, the name stays at its placeholder.
    EXPECT_EQ(profiler.deviceModelName(), "unknown_device");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return delegate.calls.contains(QStringLiteral("deviceModelNameRetrieved")); }, 10000));
    EXPECT_EQ(profiler.deviceModelName(), "Orbis Workstation Z9");
    // An answer without the model-name line clears the name to nullopt; the earlier name is not
    // kept.
    profiler.deviceModelNameRetrieved(QStringLiteral("Hardware:\n      Chip: x\n"));
    EXPECT_EQ(profiler.deviceModelName(), std::nullopt);
}

TEST_F(WizardProfiler, SystemProfileArrivesAsAnArray) {
    profiler.setSystemRoot(QStringLiteral(QRV_WIZARD_SYSROOT));
    profiler.gatherXmlSystemProfileThread();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return delegate.calls.contains(QStringLiteral("systemProfileRetrieved")); }, 10000));
    ASSERT_TRUE(profiler.xmlSystemProfile());
    EXPECT_TRUE(profiler.xmlSystemProfile()->array());
    // A text that does not parse clears the profile, and the delegate still hears that a profile
    // was retrieved, which makes the second call checked below.
    profiler.systemProfilerRetrieved("not a property list");
    EXPECT_FALSE(profiler.xmlSystemProfile()) << "a bad profile leaves none, not the one before";
    EXPECT_EQ(delegate.calls.count(QStringLiteral("systemProfileRetrieved")), 2);
}

// status starts at -2, a value different from the 0 and -1 the tests expect, so a callback that
// never set it cannot pass.
struct CommandEnd {
    bool ended = false;
    QByteArray output;
    int status = -2;
};

// With standard input closed, head reaches end of input at once: empty output and status 0 rather
// than waiting for input.
TEST_F(WizardProfiler, CommandsRunWithoutShellStdinClosedAndFilesPrivate) {
    CommandEnd head;
    profiler.sendCommand(QStringLiteral("head"), {QStringLiteral("-c"), QStringLiteral("10")}, {},
                         [&](const QByteArray& out, int status) {
                             head = {true, out, status};
                         });
    ASSERT_TRUE(QTest::qWaitFor([&] { return head.ended; }, 10000));
    EXPECT_EQ(head.output, "");
    EXPECT_EQ(head.status, 0);

    CommandEnd touchEnd;
    // The quote, semicolon and hash would split this into two commands if a shell read it; passed
    // as one argument, it makes a file with exactly this name and no file called injected.
    const QString name = QStringLiteral("x'; touch injected #");
    profiler.sendCommand(QStringLiteral("touch"), {name}, support, [&](const QByteArray& out, int status) {
        touchEnd = {true, out, status};
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return touchEnd.ended; }, 10000));
    EXPECT_TRUE(QFileInfo::exists(support + u'/' + name));
    EXPECT_FALSE(QFileInfo::exists(support + QStringLiteral("/injected")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(support + u'/' + name).constData(), &st), 0);
    // Files created by the command can be read and written by their owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    CommandEnd missing;
    profiler.sendCommand(QStringLiteral("/nonexistent/program"), {}, {},
                         [&](const QByteArray& out, int status) {
                             missing = {true, out, status};
                         });
    ASSERT_TRUE(QTest::qWaitFor([&] { return missing.ended; }, 10000));
    EXPECT_EQ(missing.output, "");
    // A program that cannot be started gives status -1 and no output.
    EXPECT_EQ(missing.status, -1);
}

TEST_F(WizardProfiler, JournalOfTheIncidentOrAFailure) {
    QTemporaryDir journalDir;
    const QString journal = journalDir.filePath(QStringLiteral("eve.journal"));
    QProcess make;
    // The journal is built by a script, with paths the build supplies, before the profiler is
    // pointed at it.
    make.start(QStringLiteral("bash"),
               {QStringLiteral(QRV_MAKE_JOURNAL), QStringLiteral(QRV_JOURNAL_EXPORT), journal});
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    profiler.setJournalFile(journal);
    // Without a date nothing is exported, yet the delegate hears the end, so no caller waits for ever.
    profiler.collectLogsToPath(support);
    // The delegate is told later, from the event loop, and not inside collectLogsToPath.
    EXPECT_TRUE(delegate.calls.isEmpty()) << "told on the main thread, not inside the call";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate.calls.isEmpty(); }, 10000));
    EXPECT_EQ(delegate.calls, QStringList{"logsCollected"});
    EXPECT_TRUE(QDir(support).isEmpty());
    delegate.calls.clear();
    const QDateTime incident = QDateTime::fromString(QStringLiteral(QRV_JOURNAL_INCIDENT), Qt::ISODate);
    profiler.setOccuredDate(incident);
    profiler.collectLogsToPath(support);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate.calls.isEmpty(); }, 60000));
    EXPECT_EQ(delegate.calls, QStringList{"logsCollected"});
    const QString log = support + u'/' + Profiler::logArchiveName(incident) + QStringLiteral("/journal.log");
    EXPECT_FALSE(shelltest::readAll(log).isEmpty());

    delegate.calls.clear();
    profiler.setJournalFile(journalDir.filePath(QStringLiteral("missing.journal")));
    // The support folder is emptied and made again, so files from the run before cannot be counted
    // for this one.
    QDir(support).removeRecursively();
    QDir().mkpath(support);
    profiler.collectLogsToPath(support);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate.calls.isEmpty(); }, 60000));
    EXPECT_EQ(delegate.calls, QStringList{"retrieveLogsFailed"});
}

// Closing the window while its copies run must not hold the main thread: the collector goes at
// once, the worker copies from what it took, and its answer is dropped.
TEST(WizardProfilerLifetime, EndsAtOnceWhileItsCopiesWaitAndDropsTheirAnswer) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString attached = work.filePath(QStringLiteral("notes.txt"));
    shelltest::writeFile(attached, "attached");
    const QString support = work.filePath(QStringLiteral("support"));
    ASSERT_TRUE(QDir().mkpath(support));
    UserDefaults defaults{work.filePath(QStringLiteral("prefs.ini"))};
    SendaroServices services{shelltest::bundleWith(), defaults};
    RecordingDelegate delegate;

    // One pool thread, held by a task that waits for the test: the copies cannot start before the
    // collector is gone.
    QThreadPool* pool = QThreadPool::globalInstance();
    // The pool's thread count is saved so it can be restored after the test has run with only one
    // thread.
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore release;
    std::atomic<bool> released{false};
    // This task holds the only pool thread until the test releases it, for up to 60 seconds;
    // released is true only if the release came in time.
    pool->start([&] { released = release.tryAcquire(1, 60000); });

    bool answered = false;
    {
        auto profiler = std::make_unique<Profiler>(&delegate, services);
        profiler->setFilesInvolved({attached});
        profiler->copySupportFolderSources(support, true, {}, [&] { answered = true; });
        // The profiler is destroyed while its copy is still waiting for a thread.
        profiler.reset();
    }
    release.release();
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    // Delivers any answer queued from the worker, so answered being false shows that the answer
    // was dropped, not that it was still pending.
    QCoreApplication::processEvents();
    // If destroying the profiler had waited for its worker, the release would never have come and
    // the task would have timed out with released false.
    EXPECT_TRUE(released) << "the collector's end waited for its worker";
    EXPECT_EQ(shelltest::readAll(support + QStringLiteral("/Files Involved/notes.txt")), "attached");
    EXPECT_FALSE(answered);
    EXPECT_TRUE(delegate.calls.isEmpty());
}

} // namespace
