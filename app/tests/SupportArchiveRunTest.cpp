// Support archive: whole runs of the collector against the real zip, unzip, journalctl and
// pkexec, with cancel and release at awkward moments.
#include "Plist.h"
#include "SupportArchiveTestSupport.h"
#include "support/LinkPlanter.h"
#include "support/OtherUser.h"

#include <QRandomGenerator>

#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace supporttest;
namespace fs = std::filesystem;

namespace {

// The incident moment, noon UTC on 10 June 2024. The tests below expect the journal and system-log
// window to start at the beginning of the previous calendar day, 9 June, which is why the log
// archive names read "SystemLogs_2024-06-09".
const QDateTime kIncident(QDate(2024, 6, 10), QTime(12, 0), QTimeZone::utc());

// Each test gets a fresh temporary folder holding an out folder for archives and a var-log folder
// posing as the system log folder. Tests adjust env before calling make, and inspect log for the
// lines a run writes.
class RunTest : public ::testing::Test {
protected:
    // The variables are set before environment() builds env and before any collector exists.
    // TearDown clears them so a later test never sees folders of this test, which QTemporaryDir
    // deletes.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        out = dir.filePath("out");
        QDir().mkpath(out);
        logs = dir.filePath("var-log");
        QDir().mkpath(logs);
        qputenv("QRV_SYSTEM_LOG_DIR", logs.toUtf8());
        qputenv("XDG_CONFIG_DIRS", dir.filePath("etc-xdg").toUtf8());
        // Handing &log to the environment is what lets tests check collector messages with
        // log.has.
        env = environment(services.get(), &log);
    }
    void TearDown() override {
        qunsetenv("QRV_SYSTEM_LOG_DIR");
        qunsetenv("XDG_CONFIG_DIRS");
    }
    // Every collector made here puts its archive in out. Passing no date leaves out the
    // incident-bound items: RunMatrix shows no plist, log archive or profile without one.
    std::shared_ptr<Profiler> make(std::optional<QDateTime> date, QList<QUrl> files = {}) {
        return Profiler::create(date, std::move(files), QUrl::fromLocalFile(out), env);
    }
    // Builds a real journal file from the export fixture with the source tree's make-journal.sh,
    // allowing 60 s. A failing script is reported but the path is still returned, so the run goes
    // on and fails later on contents.
    QString journalFile() {
        const QString journal = dir.filePath("eve.journal");
        QProcess make;
        make.start(sourceDir() + "/tests/support/make-journal.sh", {dataPath("journal/eve.export"), journal});
        make.waitForFinished(60000);
        EXPECT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
        return journal;
    }
    // Writes bytes, "extra" by default, at extra/name inside the test folder and returns that
    // path, so several tests can hand additional files to a collector.
    QString extraFile(const QString& name, const QByteArray& bytes = "extra") {
        const QString path = dir.filePath("extra/" + name);
        write(path, bytes);
        return path;
    }

    QTemporaryDir dir;
    QString out, logs;
    Services services;
    LogLines log;
    // The collector environment each test changes field by field (journal program, zip program,
    // escalation, time zone, limit) before make reads it.
    Profiler::Environment env;
};

// These helpers build paths from variables set outside the test. If one is unset the result is "/"
// plus relative, a path at the root.
QString systemDir(const QString& relative) {
    return qEnvironmentVariable("QRV_SYSTEM_SUPPORT_DIR") + "/" + relative;
}

QString stateDir(const QString& relative) {
    return qEnvironmentVariable("XDG_STATE_HOME") + "/" + relative;
}

QString configDir(const QString& relative) {
    return qEnvironmentVariable("XDG_CONFIG_HOME") + "/" + relative;
}

QString dataDir(const QString& relative) {
    return qEnvironmentVariable("XDG_DATA_HOME") + "/" + relative;
}

} // namespace

// Covers all four combinations of incident date and additional files. Only the row with neither
// has nothing to pack, so it must not zip at all and yields no archive.
TEST_F(RunTest, RunMatrix) {
    const struct {
        bool date, files;
        QStringList entries; // empty: no archive
    } rows[] = {
        {false, false, {}},
        {false, true, {"note.txt"}},
        {true,
         false,
         {"Application Info.plist", "SystemLogs_2024-06-09.logarchive/",
          "SystemLogs_2024-06-09.logarchive/journal.log", "SystemProfile.spx"}},
        {true,
         true,
         {"Application Info.plist", "SystemLogs_2024-06-09.logarchive/",
          "SystemLogs_2024-06-09.logarchive/journal.log", "SystemProfile.spx", "note.txt"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(QStringLiteral("date %1 files %2").arg(row.date).arg(row.files).toStdString());
        auto profiler =
            make(row.date ? std::optional(kIncident) : std::nullopt,
                 row.files ? QList<QUrl>{QUrl::fromLocalFile(extraFile("note.txt"))} : QList<QUrl>{});
        // The delegate record d counts callbacks. Each run must call back once, not cancelled,
        // with fields present whether or not a date was given.
        auto d = start(*profiler);
        waitFor(d);
        ASSERT_TRUE(d->done);
        EXPECT_EQ(d->calls, 1);
        EXPECT_FALSE(d->cancelled);
        ASSERT_TRUE(d->fields);
        EXPECT_EQ(d->fields->value("tf_246855"), "velloria");
        EXPECT_EQ(d->zippingCalls, row.entries.isEmpty() ? 0 : 1);
        EXPECT_EQ(d->archive.has_value(), !row.entries.isEmpty());
        // The staging folder is gone after every run, whether or not an archive was made.
        EXPECT_FALSE(QFileInfo::exists(profiler->destinationFolderURL().toLocalFile()));
        if (d->archive) {
            EXPECT_EQ(*d->archive, profiler->archiveURL());
            auto entries = zipEntries(d->archive->toLocalFile());
            entries.sort();
            EXPECT_EQ(entries, row.entries);
        }
        // Removing the archive empties out before the next row, so each row checks only its own
        // files.
        profiler->deleteCollectedFiles();
        EXPECT_TRUE(entriesIn(out).isEmpty());
    }
}

TEST_F(RunTest, FullRun) {
    // The real journalctl reads the fixture journal file instead of the system journal, so the
    // exported lines are known in advance.
    env.journalProgram = "/usr/bin/journalctl";
    env.journalArguments = {"--file", journalFile()};
    // Machine-wide support folder: presets with secrets, the application's and the deck's folders.
    write(systemDir("Quorvel/Streaming Presets/Studio.plist"),
          shelltest::readAll(dataPath("presets/with-secrets.plist")));
    // Finder's .DS_Store in the presets folder is absent from the expected entries, so it is
    // dropped. The Velloria and StreamDeck folders are copied whole.
    write(systemDir("Quorvel/Streaming Presets/.DS_Store"), "finder");
    write(systemDir("Quorvel/Velloria/state.json"), "{}");
    write(systemDir("Quorvel/StreamDeck/profile.json"), "{}");
    // Crash reports: a subfolder with two reports and one report beside it.
    write(stateDir("DiagnosticReports/Retired/a.crash"), "a");
    write(stateDir("DiagnosticReports/Retired/b.crash"), "b");
    write(stateDir("DiagnosticReports/c.crash"), "c");
    // System logs around the incident's window (9 June, UTC).
    const QDateTime june9(QDate(2024, 6, 9), QTime(0, 0), QTimeZone::utc());
    const std::pair<const char*, QDateTime> syslogs[] = {
        {"syslog", kIncident},           {"syslog.1", june9.addSecs(86340)},
        {"syslog.2.gz", june9},          {"syslog.3.gz", june9.addSecs(-60)},
        {"messages", june9.addSecs(60)},
    };
    for (const auto& [name, when] : syslogs) {
        // Writing first and setting the time afterwards matters, since writing would reset the
        // modification time.
        write(logs + "/" + name, name);
        setModified(logs + "/" + name, when);
    }
    // Preferences: ours (filtered), one whose prefix differs in case, one the filter cannot read.
    write(configDir("com.quorvelmedia.Velloria.ini"),
          shelltest::readAll(dataPath("settings/com.quorvelmedia.Velloria.ini")));
    write(configDir("Com.quorvelmedia.Other.ini"), "x=1");
    write(configDir("com.quorvelmedia.cache.bin"), "FIXTURE-SECRET");
    write(configDir("unrelated.ini"), "y=2");
    // The keyring: a marker that must never reach the archive, even through a linked row.
    write(dataDir("keyrings/login.keyring"), "KEYRING-MARKER");
    // Kestrano Video/Actions is a directory link into the keyring folder. The expected list has no
    // Kestrano Video entry, and the marker check below shows nothing behind the link was read.
    fs::create_directories(systemDir("Quorvel/Kestrano Video").toStdString());
    fs::create_directory_symlink(dataDir("keyrings").toStdString(),
                                 systemDir("Quorvel/Kestrano Video/Actions").toStdString());
    // Additional files: a hidden name, Finder's file and a bundle.
    extraFile("Tool.app/Contents/binary");
    const QList<QUrl> files{
        QUrl::fromLocalFile(extraFile("note.txt")), QUrl::fromLocalFile(extraFile(".hidden.cfg", "cfg")),
        QUrl::fromLocalFile(extraFile(".DS_Store")), QUrl::fromLocalFile(dir.filePath("extra/Tool.app"))};

    auto profiler = make(kIncident, files);
    // The staging folder is prepared before start so its 0700 mode can be checked. The run then
    // uses it and removes it when done.
    profiler->prepareSupportFolder();
    struct stat st {};
    ASSERT_EQ(::stat(profiler->destinationFolderURL().toLocalFile().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto d = start(*profiler);
    waitFor(d);
    // Streaming d->cancelled tells a cancelled run apart from a failed one when this assertion
    // fails.
    ASSERT_TRUE(d->done && d->archive) << d->cancelled;
    const QString archive = d->archive->toLocalFile();
    auto entries = zipEntries(archive);
    entries.sort();
    const QStringList expected{
        "Additional files/",
        "Additional files/hidden.cfg",
        "Additional files/note.txt",
        "Application Info.plist",
        "Crash Logs/",
        "Crash Logs/Retired/",
        "Crash Logs/Retired/a.crash",
        "Crash Logs/Retired/b.crash",
        "Crash Logs/a.crash",
        "Crash Logs/b.crash",
        "Crash Logs/c.crash",
        "StreamDeck/",
        "StreamDeck/profile.json",
        "Streaming Presets/",
        "Streaming Presets/Studio.plist",
        "System Logs/",
        "System Logs/syslog.1",
        "System Logs/syslog.2.gz",
        "SystemLogs_2024-06-09.logarchive/",
        "SystemLogs_2024-06-09.logarchive/journal.log",
        "SystemProfile.spx",
        "User Preferences/",
        "User Preferences/com.quorvelmedia.Velloria.ini",
        "Velloria/",
        "Velloria/state.json",
    };
    EXPECT_EQ(entries, expected);
    // Only the fixture lines from 9 June 00:00 UTC onward are exported, in the short-iso-precise
    // format that JournalExporter::arguments asks for.
    EXPECT_EQ(zipContents(archive, "SystemLogs_2024-06-09.logarchive/journal.log"),
              "2024-06-09T00:00:00.000000+0000 studio fixture: eve-first-line\n"
              "2024-06-09T12:30:00.000000+0000 studio fixture: eve-midday\n"
              "2024-06-10T11:59:00.000000+0000 studio fixture: eve-incident\n");
    const QByteArray everything = zipContents(archive);
    EXPECT_FALSE(everything.contains("FIXTURE-SECRET"));
    EXPECT_FALSE(everything.contains("KEYRING-MARKER"));
    // Some plist in the archive names the application, while neither the cache secret nor the
    // keyring marker appears in any entry.
    EXPECT_TRUE(everything.contains("<string>Velloria</string>"));
    EXPECT_TRUE(log.has(1, "com.quorvelmedia.cache.bin"));
    EXPECT_FALSE(QFileInfo::exists(profiler->destinationFolderURL().toLocalFile()));
    ASSERT_EQ(::stat(archive.toLocal8Bit().constData(), &st), 0);
    // The finished archive is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(d->fields->value("tf_263331"), "orbis_workstation_z9_intel");
}

// The window is the whole calendar day before the incident's date in env.timeZone: from 00:00 of
// that day up to, but not including, 00:00 of the incident's day. In Berlin, 31 March 2024 has 23
// hours, so a 24-hour span would place its edges wrongly.
TEST_F(RunTest, SystemLogWindow) {
    const struct {
        const char* zone;
        QDateTime incident;
        QDateTime modified;
        bool kept;
    } rows[] = {
        {"UTC", kIncident, QDateTime(QDate(2024, 6, 9), QTime(23, 59), QTimeZone::utc()), true},
        {"UTC", kIncident, QDateTime(QDate(2024, 6, 10), QTime(0, 0), QTimeZone::utc()), false},
        {"UTC", kIncident, QDateTime(QDate(2024, 6, 9), QTime(0, 0), QTimeZone::utc()), true},
        {"UTC", kIncident, QDateTime(QDate(2024, 6, 8), QTime(23, 59), QTimeZone::utc()), false},
        // 31 March 2024 has 23 hours in Berlin: the window is the calendar day, not 24 hours.
        {"Europe/Berlin", QDateTime(QDate(2024, 4, 1), QTime(12, 0), QTimeZone("Europe/Berlin")),
         QDateTime(QDate(2024, 3, 31), QTime(23, 30), QTimeZone("Europe/Berlin")), true},
        {"Europe/Berlin", QDateTime(QDate(2024, 4, 1), QTime(12, 0), QTimeZone("Europe/Berlin")),
         QDateTime(QDate(2024, 4, 1), QTime(0, 30), QTimeZone("Europe/Berlin")), false},
        {"Europe/Berlin", QDateTime(QDate(2024, 3, 31), QTime(12, 0), QTimeZone("Europe/Berlin")),
         QDateTime(QDate(2024, 3, 30), QTime(0, 0), QTimeZone("Europe/Berlin")), true},
        {"Europe/Berlin", QDateTime(QDate(2024, 3, 31), QTime(12, 0), QTimeZone("Europe/Berlin")),
         QDateTime(QDate(2024, 3, 31), QTime(0, 0), QTimeZone("Europe/Berlin")), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.modified.toString(Qt::ISODate).toStdString());
        env.timeZone = QTimeZone(row.zone);
        // The same file is rewritten for each row with a new time, so the folder holds exactly one
        // candidate and the count is 0 or 1.
        write(logs + "/syslog.4.gz", "x");
        setModified(logs + "/syslog.4.gz", row.modified);
        const auto found = make(row.incident)->systemLogFileURLs();
        EXPECT_EQ(found.size(), row.kept ? 1u : 0u);
    }
    // Without an incident date no system logs are chosen at all.
    EXPECT_TRUE(make(std::nullopt)->systemLogFileURLs().empty());
}

// The start is 00:00 local time on the day before the incident, given to journalctl in UTC. The
// name uses the local date. Asia/Tokyo, UTC+9: an incident on 1 March 10:00 gives 29 February
// (2024 is a leap year) 00:00 local, which is 28 February 15:00 UTC.
TEST_F(RunTest, JournalStartAndName) {
    const struct {
        QDateTime incident;
        const char* zone;
        const char* since;
        const char* name;
    } rows[] = {
        {QDateTime(QDate(2024, 3, 1), QTime(10, 0), QTimeZone::utc()), "UTC", "2024-02-29 00:00:00 UTC",
         "SystemLogs_2024-02-29.logarchive"},
        {QDateTime(QDate(2025, 1, 1), QTime(0, 10), QTimeZone::utc()), "UTC", "2024-12-31 00:00:00 UTC",
         "SystemLogs_2024-12-31.logarchive"},
        {QDateTime(QDate(2024, 3, 1), QTime(10, 0), QTimeZone("Asia/Tokyo")), "Asia/Tokyo",
         "2024-02-28 15:00:00 UTC", "SystemLogs_2024-02-29.logarchive"},
        {QDateTime(QDate(2025, 1, 1), QTime(0, 10), QTimeZone("Asia/Tokyo")), "Asia/Tokyo",
         "2024-12-30 15:00:00 UTC", "SystemLogs_2024-12-31.logarchive"},
    };
    for (const auto& row : rows) {
        env.timeZone = QTimeZone(row.zone);
        auto profiler = make(row.incident);
        EXPECT_EQ(profiler->unifiedLogArchiveName(), row.name);
        // mid(4) skips the fixed "-q --no-pager -o short-iso-precise", leaving only the --since
        // pair. Extra arguments, as in the last check, follow it.
        EXPECT_EQ(JournalExporter::arguments(profiler->unifiedLogStartDate()).mid(4),
                  QStringList({"--since", row.since}));
    }
    EXPECT_EQ(JournalExporter::arguments(kIncident, {"--file", "j.journal"}),
              QStringList({"-q", "--no-pager", "-o", "short-iso-precise", "--since",
                           "2024-06-10 12:00:00 UTC", "--file", "j.journal"}));
}

TEST_F(RunTest, JournalOutcomes) {
    const QString tools = dir.filePath("tools");
    QDir().mkpath(tools);
    // This script prints its own arguments, so the journal file shows what the exporter passed.
    const QString journal = script(tools, "journal", "echo \"journal $*\"");
    // A stand-in for pkexec: refuses anything but the non-interactive form, then answers as told.
    const auto pkexec = [&](int status) {
        // Exits 99 unless the first argument is --disable-internal-agent. Status 0 runs the rest
        // of the command line; any other status is returned without running it.
        return script(tools, QStringLiteral("pkexec%1").arg(status),
                      QByteArray("[ \"$1\" = --disable-internal-agent ] || exit 99\nshift\n") +
                          (status == 0 ? "exec \"$@\"" : "exit " + QByteArray::number(status)));
    };
    const struct {
        const char* what;
        QString program;
        JournalExporter::Escalation escalation;
        QString pkexecProgram;
        bool kept;
    } rows[] = {
        {"direct", journal, JournalExporter::Escalation::Never, {}, true},
        {"pkexec 0", journal, JournalExporter::Escalation::Always, pkexec(0), true},
        {"pkexec 126", journal, JournalExporter::Escalation::Always, pkexec(126), false},
        {"pkexec 127", journal, JournalExporter::Escalation::Always, pkexec(127), false},
        {"no pkexec", journal, JournalExporter::Escalation::Always, tools + "/absent", false},
        {"no journalctl", tools + "/absent", JournalExporter::Escalation::Never, {}, false},
        {"exit 1 silent",
         script(tools, "fails", "echo broken >&2; exit 1"),
         JournalExporter::Escalation::Never,
         {},
         false},
        {"empty", script(tools, "empty", "exit 0"), JournalExporter::Escalation::Never, {}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        env.journalProgram = row.program;
        env.escalation = row.escalation;
        env.pkexecProgram = row.pkexecProgram;
        auto profiler = make(kIncident);
        profiler->prepareSupportFolder();
        profiler->collectUnifiedLogs();
        const QString file = profiler->destinationFolderURL().toLocalFile() + "/" +
                             profiler->unifiedLogArchiveName() + "/journal.log";
        EXPECT_EQ(QFileInfo::exists(file), row.kept);
        // When nothing is kept, the log archive folder itself must be gone as well, not left
        // empty.
        EXPECT_EQ(QFileInfo::exists(QFileInfo(file).path()), row.kept);
        if (row.kept && QFileInfo(row.program).fileName() == "journal") {
            EXPECT_TRUE(shelltest::readAll(file).startsWith("journal -q --no-pager"));
        }
        EXPECT_EQ(log.has(1, "was not collected"), !row.kept);
        // Clearing the lines makes log.has check only what this row wrote.
        log.lines.clear();
        profiler->deleteCollectedFiles();
    }
}

TEST_F(RunTest, RealPkexecEndsWithoutATerminal) {
    // Without a system bus there is no authentication agent: pkexec must end at once (127)
    // rather than ask for a password on a terminal.
    if (QFileInfo::exists("/run/dbus/system_bus_socket")) {
        GTEST_SKIP() << "a system bus runs here: an agent could answer";
    }
    env.journalProgram = "/usr/bin/journalctl";
    env.escalation = JournalExporter::Escalation::Always;
    auto profiler = make(kIncident);
    profiler->prepareSupportFolder();
    profiler->collectUnifiedLogs();
    EXPECT_FALSE(QFileInfo::exists(profiler->destinationFolderURL().toLocalFile() + "/" +
                                   profiler->unifiedLogArchiveName()));
    EXPECT_TRUE(log.has(1, "was not collected"));
    profiler->deleteCollectedFiles();
}

TEST_F(RunTest, HugeJournalKeepsMemoryFlat) {
    // Streams 1073741824 bytes (1 GiB) of zeros. Peak resident size, counted in kibibytes, may
    // grow by less than 64 MiB, which shows the output goes to the file in pieces rather than
    // through memory.
    env.journalProgram = script(dir.filePath("tools"), "huge", "exec head -c 1073741824 /dev/zero");
    auto profiler = make(kIncident);
    profiler->prepareSupportFolder();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    profiler->collectUnifiedLogs();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const QFileInfo file(profiler->destinationFolderURL().toLocalFile() + "/" +
                         profiler->unifiedLogArchiveName() + "/journal.log");
    EXPECT_EQ(file.size(), 1073741824);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024); // kibibytes
    profiler->deleteCollectedFiles();
}

TEST_F(RunTest, ZipOutcomes) {
    const QString tools = dir.filePath("tools");
    const struct {
        const char* what;
        QString zip;
        bool archive;
        const char* logged;
    } rows[] = {
        {"no zip", tools + "/absent", false, "zip failed"},
        {"zip 12",
         script(tools, "zip12", "eval \"archive=\\${$(($# - 1))}\"; echo partial > \"$archive\"; exit 12"),
         false, "zip failed"},
        {"zip 3", script(tools, "zip3", "exit 3"), false, "zip failed"},
        {"zip 18", script(tools, "zip18", "/usr/bin/zip \"$@\"; exit 18"), true, "could not be read"},
        {"zip 0 no file", script(tools, "zip0", "exit 0"), false, "zip failed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        env.zipProgram = row.zip;
        auto profiler = make(std::nullopt, {QUrl::fromLocalFile(extraFile("note.txt"))});
        auto d = start(*profiler);
        waitFor(d);
        ASSERT_TRUE(d->done);
        EXPECT_FALSE(d->cancelled);
        EXPECT_EQ(d->archive.has_value(), row.archive);
        EXPECT_EQ(QFileInfo::exists(profiler->archiveURL().toLocalFile()), row.archive);
        // The folder stays when there is no archive, so nothing collected is lost.
        EXPECT_EQ(QFileInfo::exists(profiler->destinationFolderURL().toLocalFile()), !row.archive);
        EXPECT_TRUE(log.has(1, row.logged));
        log.lines.clear();
        // Between rows, the folder left behind by a failed zip is removed here.
        profiler->deleteCollectedFiles();
    }
}

TEST_F(RunTest, UnusableTemporaryFolder) {
    const QString file = dir.filePath("a-file");
    write(file, "x");
    // TMPDIR names a missing folder, then a regular file. Either way the collector falls back to
    // /tmp, logs a line about the temporary folder, and still produces the archive.
    for (const QString& tmp : {dir.filePath("missing/tmp"), file}) {
        qputenv("TMPDIR", tmp.toUtf8());
        auto profiler =
            Profiler::create(std::nullopt, {QUrl::fromLocalFile(extraFile("note.txt"))}, std::nullopt, env);
        EXPECT_TRUE(profiler->destinationFolderURL().toLocalFile().startsWith("/tmp/"));
        auto d = start(*profiler);
        waitFor(d);
        EXPECT_TRUE(d->archive.has_value());
        profiler->deleteCollectedFiles();
        EXPECT_FALSE(QFileInfo::exists(profiler->archiveURL().toLocalFile()));
        EXPECT_TRUE(log.has(1, "temporary folder"));
    }
    // Clearing TMPDIR keeps the fallback case out of later tests.
    qunsetenv("TMPDIR");
}

// A folder that every user of the machine may write to, sticky as /tmp.
void makeShared(const QString& folder) {
    // Removing the folder first clears whatever the previous row left, including links the other
    // user planted. Mode 01777 lets everyone write but only owners remove, as in /tmp.
    fs::remove_all(folder.toStdString());
    QDir().mkpath(folder);
    ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), 01777), 0);
}

// The temporary folder is shared by every user; so may be the folder the user chooses. Another
// user who watches them and plants links at the names the collection uses gets nothing written
// where the links lead, and the collection succeeds. Where links in sticky folders are followed
// (fs.protected_symlinks=0), a write through such a link creates or overwrites the file it
// leads to; elsewhere it fails: either way the target stays as it was and the run must succeed.
TEST_F(RunTest, AnotherUserWatchingTheTemporaryFolderTakesNoName) {
    // The setting is printed so a log shows which of the two kernel behaviours the run met.
    std::printf("fs.protected_symlinks=%s\n",
                shelltest::readAll("/proc/sys/fs/protected_symlinks").constData());
    // QTemporaryDir creates its folder 0700. Opening it to 0755 lets the other user reach the
    // shared folders inside.
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
    // The chosen folder on another file system: the archive is copied there, not renamed.
    QTemporaryDir otherDevice("/dev/shm/support-archive-XXXXXX");
    ASSERT_TRUE(otherDevice.isValid());
    ASSERT_EQ(::chmod(otherDevice.path().toLocal8Bit().constData(), 0755), 0);
    const QString shared = dir.filePath("shared-tmp");
    const QString sharedElsewhere = otherDevice.filePath("shared");
    const QString victim = dir.filePath("victim");
    QDir().mkpath(victim);
    const QString existing = victim + "/existing";
    const QString created = victim + "/created";
    // The shared folder becomes the temporary folder for every row, so the collector's private
    // folder is always made in a watched place.
    qputenv("TMPDIR", shared.toUtf8());
    const struct {
        const char* what;
        QString chosen;
        QString target;
    } rows[] = {
        {"contact road, links to an existing file", {}, existing},
        {"contact road, links to a name not yet taken", {}, created},
        {"the shared temporary folder chosen, links to an existing file", shared, existing},
        {"the shared temporary folder chosen, links to a name not yet taken", shared, created},
        {"a shared folder on another file system chosen", sharedElsewhere, existing},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        write(existing, "UNCHANGED");
        // The temporary folder is always watched; a chosen folder is added only when it is a
        // different one.
        QStringList watched{shared};
        if (!row.chosen.isEmpty() && row.chosen != shared) {
            watched << row.chosen;
        }
        std::vector<std::unique_ptr<qrvtest::LinkPlanter>> planters;
        for (const QString& folder : watched) {
            makeShared(folder);
            planters.push_back(std::make_unique<qrvtest::LinkPlanter>(folder, row.target));
            // Each watcher must be running before the collector starts, or it could miss the first
            // names the run creates.
            ASSERT_TRUE(planters.back()->watching());
        }
        auto profiler = Profiler::create(
            kIncident, {QUrl::fromLocalFile(extraFile("note.txt"))},
            row.chosen.isEmpty() ? std::nullopt : std::optional(QUrl::fromLocalFile(row.chosen)), env);
        auto d = start(*profiler);
        waitFor(d);
        ASSERT_TRUE(d->done && d->archive) << d->cancelled;
        const QString archive = d->archive->toLocalFile();
        EXPECT_TRUE(zipEntries(archive).contains("note.txt"));
        // Of ours in the shared folders: one folder nobody else may enter, and the archive where
        // the user chose to put it.
        const auto ours = [&](const QString& folder) {
            QStringList found;
            for (const QString& name : entriesIn(folder)) {
                struct stat st {};
                const QString path = folder + "/" + name;
                if (::lstat(path.toLocal8Bit().constData(), &st) != 0 || st.st_uid != qrvtest::kOtherUser) {
                    found << path;
                }
            }
            return found;
        };
        for (const QString& folder : watched) {
            for (const QString& path : ours(folder)) {
                struct stat st {};
                ASSERT_EQ(::lstat(path.toLocal8Bit().constData(), &st), 0);
                // Ours may be only the 0700 private folder in the temporary folder and the 0600
                // archive. Any other file or folder fails the test.
                if (S_ISDIR(st.st_mode)) {
                    EXPECT_EQ(folder, shared);
                    EXPECT_EQ(st.st_mode & 07777, 0700u) << path.toStdString();
                } else {
                    EXPECT_EQ(path, archive);
                    EXPECT_EQ(st.st_mode & 07777, 0600u) << path.toStdString();
                }
            }
        }
        // With no chosen folder, the archive is removed here. A chosen folder keeps it, and the
        // check below then expects it to be the only thing of ours left in shared.
        if (row.chosen.isEmpty()) {
            profiler->deleteCollectedFiles();
        }
        // Releasing the collector is what removes its private folder, maybe after a delay, hence
        // the polling.
        profiler.reset();
        ASSERT_TRUE(eventually([&] {
            return ours(shared) == (row.chosen == shared ? QStringList{archive} : QStringList{});
        })) << "the private folder goes with the collector";
        for (auto& planter : planters) {
            // The control: the watcher did see a name of ours and planted a link at it.
            EXPECT_GE(planter->stop(), 1);
        }
        // Whatever the links led to is untouched: the existing file keeps its text, and no new
        // file appeared beside it.
        EXPECT_EQ(shelltest::readAll(existing), "UNCHANGED");
        EXPECT_FALSE(QFileInfo::exists(created));
        EXPECT_EQ(entriesIn(victim), QStringList{"existing"});
    }
    qunsetenv("TMPDIR");
}

// The archive's name in the chosen folder is known from the collector's start: another user
// who takes it first, with a link or a file of theirs, gets nothing written through it and
// nothing of theirs removed; the run ends without an archive and says why.
TEST_F(RunTest, AnArchiveNameTakenInTheChosenFolderIsNeitherFollowedNorReplaced) {
    // The chosen folders sit inside these opened parents, so the other user can reach them.
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
    QTemporaryDir otherDevice("/dev/shm/support-archive-XXXXXX");
    ASSERT_TRUE(otherDevice.isValid());
    ASSERT_EQ(::chmod(otherDevice.path().toLocal8Bit().constData(), 0755), 0);
    const QString victim = dir.filePath("victim");
    QDir().mkpath(victim);
    const QString existing = victim + "/existing";
    const struct {
        const char* what;
        QString chosen;
        bool link;
    } rows[] = {
        {"a link, the chosen folder on the temporary folder's file system", dir.filePath("chosen"), true},
        {"a link, the chosen folder on another file system", otherDevice.filePath("chosen"), true},
        {"a file of theirs, the chosen folder on the temporary folder's file system", dir.filePath("chosen"),
         false},
        {"a file of theirs, the chosen folder on another file system", otherDevice.filePath("chosen"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        makeShared(row.chosen);
        write(existing, "UNCHANGED");
        auto profiler = Profiler::create(kIncident, {QUrl::fromLocalFile(extraFile("note.txt"))},
                                         QUrl::fromLocalFile(row.chosen), env);
        // The archive path is read before the run starts, showing the name is fixed from creation
        // on.
        const std::string taken = profiler->archiveURL().toLocalFile().toStdString();
        const std::string target = existing.toStdString();
        // As the other user, either links the archive name to the victim file or creates it
        // exclusively with "THEIRS". The lambda returns 0 only when that fully succeeds.
        ASSERT_EQ(qrvtest::asOtherUser([&] {
                      if (row.link) {
                          return ::symlink(target.c_str(), taken.c_str()) == 0 ? 0 : 1;
                      }
                      const int fd = ::open(taken.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                      return fd >= 0 && ::write(fd, "THEIRS", 6) == 6 && ::close(fd) == 0 ? 0 : 1;
                  }),
                  0);
        auto d = start(*profiler);
        waitFor(d);
        ASSERT_TRUE(d->done);
        // The run ends without an archive, and the log names the chosen folder.
        EXPECT_FALSE(d->archive.has_value());
        EXPECT_TRUE(log.has(1, "could not be put in " + row.chosen));
        profiler->deleteCollectedFiles();
        profiler.reset();
        EXPECT_EQ(shelltest::readAll(existing), "UNCHANGED");
        EXPECT_EQ(entriesIn(victim), QStringList{"existing"});
        struct stat st {};
        // The other user's link or file is still there and still theirs: it was neither replaced
        // nor removed.
        ASSERT_EQ(::lstat(taken.c_str(), &st), 0) << "what the other user put there stays";
        EXPECT_EQ(st.st_uid, qrvtest::kOtherUser);
        if (!row.link) {
            EXPECT_EQ(shelltest::readAll(QString::fromStdString(taken)), "THEIRS");
        }
        // Nothing of the collector's is left beside it in the chosen folder.
        EXPECT_EQ(entriesIn(row.chosen).size(), 1);
        log.lines.clear();
    }
}

TEST_F(RunTest, CancelWhileTheJournalRuns) {
    env.journalProgram = script(dir.filePath("tools"), "slow", "exec sleep 31.5");
    // A second cancel must not cause a second callback: calls stays 1 in both passes.
    for (const int cancels : {1, 2}) {
        SCOPED_TRACE(cancels);
        auto profiler = make(kIncident);
        auto d = start(*profiler);
        // Waits until the sleep child exists, so the cancel lands while the journal runs. Each
        // test sleeps for its own odd length so its child can be told apart.
        ASSERT_TRUE(eventually([] { return !noProcessLeft("31.5"); }));
        for (int i = 0; i < cancels; ++i) {
            profiler->cancel();
        }
        waitFor(d, 200);
        EXPECT_EQ(d->calls, 1);
        EXPECT_TRUE(d->cancelled);
        EXPECT_FALSE(d->archive);
        EXPECT_EQ(d->zippingCalls, 0);
        EXPECT_TRUE(profiler->profilingCancelled());
        EXPECT_TRUE(eventually([] { return noProcessLeft("31.5"); }));
        // Cancelling removes everything the run had made in out.
        EXPECT_TRUE(entriesIn(out).isEmpty()) << entriesIn(out).join(", ").toStdString();
    }
}

TEST_F(RunTest, ReleasedDuringARun) {
    env.journalProgram = script(dir.filePath("tools"), "slow", "exec sleep 33.5");
    auto profiler = make(kIncident);
    auto d = start(*profiler);
    ASSERT_TRUE(eventually([] { return !noProcessLeft("33.5"); }));
    // Dropping the last reference mid-run ends it as a cancel: a single callback with no archive
    // and no fields, the child stopped, and out emptied.
    profiler.reset();
    waitFor(d, 200);
    EXPECT_EQ(d->calls, 1);
    EXPECT_TRUE(d->cancelled);
    EXPECT_FALSE(d->archive);
    EXPECT_FALSE(d->fields);
    EXPECT_TRUE(eventually([] { return noProcessLeft("33.5"); }));
    EXPECT_TRUE(eventually([this] { return entriesIn(out).isEmpty(); }));
}

TEST_F(RunTest, CancelDuringASlowZip) {
    // Real zip writes the archive, then the script sleeps. zippingCalls is 1, so the cancel
    // arrives after zipping began, yet no archive is reported or left in out.
    env.zipProgram = script(dir.filePath("tools"), "slowzip", "/usr/bin/zip \"$@\"; exec sleep 34.5");
    auto profiler = make(std::nullopt, {QUrl::fromLocalFile(extraFile("note.txt"))});
    auto d = start(*profiler);
    ASSERT_TRUE(eventually([] { return !noProcessLeft("34.5"); }));
    profiler->cancel();
    waitFor(d, 200);
    EXPECT_EQ(d->calls, 1);
    EXPECT_EQ(d->zippingCalls, 1);
    EXPECT_TRUE(d->cancelled);
    EXPECT_FALSE(d->archive);
    EXPECT_TRUE(eventually([] { return noProcessLeft("34.5"); }));
    EXPECT_TRUE(entriesIn(out).isEmpty()) << entriesIn(out).join(", ").toStdString();
}

TEST_F(RunTest, RaceOfRunsAndCancels) {
    const QList<QUrl> files{QUrl::fromLocalFile(extraFile("note.txt"))};
    // 200 runs, each cancelled after a random wait of up to 20000 µs, so the cancel falls at
    // varied stages. Any outcome may occur, but a cancelled run must have no archive.
    for (int i = 0; i < 200; ++i) {
        auto profiler = make(std::nullopt, files);
        auto d = start(*profiler);
        QThread::usleep(QRandomGenerator::global()->bounded(20000));
        profiler->cancel();
        waitFor(d, 0);
        ASSERT_EQ(d->calls, 1) << i;
        if (d->cancelled) {
            EXPECT_FALSE(d->archive) << i;
        }
        // Out must end up empty after the release even when the run finished with an archive
        // before the cancel.
        profiler.reset();
        ASSERT_TRUE(eventually([this] { return entriesIn(out).isEmpty(); }))
            << i << " cancelled " << d->cancelled << " archive " << d->archive.has_value() << ": "
            << entriesIn(out).join(", ").toStdString();
    }
}

TEST_F(RunTest, QuittingCancelsOnlyRunningCollectors) {
    auto finished = make(std::nullopt, {QUrl::fromLocalFile(extraFile("note.txt"))});
    auto done = start(*finished);
    waitFor(done);
    ASSERT_TRUE(done->archive);
    env.journalProgram = script(dir.filePath("tools"), "slow", "exec sleep 35.5");
    auto running = make(kIncident);
    auto d = start(*running);
    ASSERT_TRUE(eventually([] { return !noProcessLeft("35.5"); }));
    // Only the collector still running is cancelled. The finished one keeps its archive and does
    // not report itself cancelled.
    Profiler::cancelAllCollectors();
    waitFor(d, 200);
    EXPECT_TRUE(d->cancelled);
    EXPECT_TRUE(eventually([] { return noProcessLeft("35.5"); }));
    EXPECT_TRUE(QFileInfo::exists(done->archive->toLocalFile()));
    EXPECT_FALSE(finished->profilingCancelled());
    finished->deleteCollectedFiles();
}

TEST_F(RunTest, ApplicationInfoWithoutAVersion) {
    // Services built with an empty short version string. The plist still holds a Version key, with
    // empty text, next to the application name.
    Services unversioned({{"CFBundleShortVersionString", {}}});
    env.services = unversioned.get();
    auto profiler = make(kIncident);
    profiler->prepareSupportFolder();
    profiler->writeApplicationInfo();
    const auto info = qrv::plist::readFile(
        (profiler->destinationFolderURL().toLocalFile() + "/Application Info.plist").toStdString());
    ASSERT_TRUE(info && info->dict());
    EXPECT_EQ(*info->dict()->find("ApplicationName")->string(), "Velloria");
    EXPECT_EQ(*info->dict()->find("Version")->string(), "");
    profiler->deleteCollectedFiles();
}

TEST_F(RunTest, JournalTimeLimit) {
    // Some output, then silence: what came stays, and the child is stopped at the limit.
    env.journalProgram = script(dir.filePath("tools"), "stalls", "echo first line; exec sleep 36.5");
    env.journalLimit = std::chrono::milliseconds(500);
    auto profiler = make(kIncident);
    profiler->prepareSupportFolder();
    profiler->collectUnifiedLogs();
    EXPECT_TRUE(log.has(1, "took longer than 0.5 s"));
    EXPECT_EQ(shelltest::readAll(profiler->destinationFolderURL().toLocalFile() + "/" +
                                 profiler->unifiedLogArchiveName() + "/journal.log"),
              "first line\n");
    EXPECT_TRUE(eventually([] { return noProcessLeft("36.5"); }));
    profiler->deleteCollectedFiles();
}
