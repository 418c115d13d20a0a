// Support archive: the desktop session ends while a collection is at work. The program quits as
// File > Quit does, and nothing of the run stays in the temporary folder: no private folder, no
// support folder, no archive. The program is build/tests/quit_mid_collection, the collector in
// a program that quits on the signal as Sendaro does.
#include "SupportArchiveTestSupport.h"

#include <QDirIterator>
#include <QProcess>

#include <csignal>

using namespace supporttest;

namespace {

// Everything under folder, each path relative to it.
QStringList everythingIn(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << QDir(folder).relativeFilePath(it.next());
    }
    return found;
}

} // namespace

// Each row holds the run in one step with a child that says it started (a marker file outside
// the temporary folder) and then waits until it is stopped; the signal comes once it is there.
TEST(QuitMidCollection, TheSessionsEndLeavesNothingInTheTemporaryFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tools = dir.filePath("tools");
    const QString markers = dir.filePath("markers");
    QDir().mkpath(markers);
    const QString extra = dir.filePath("extra/note.txt");
    write(extra, "extra");
    const QString started = markers + "/started";
    const QString heldJournal =
        script(tools, "held-journal", "echo started >'" + started.toUtf8() + "'; exec sleep 42.5");
    const QString heldZip = script(
        tools, "held-zip", "/usr/bin/zip \"$@\"; echo started >'" + started.toUtf8() + "'; exec sleep 42.5");
    const struct {
        const char* name;
        int signal;
        QString journal;
        QString zip;
    } rows[] = {
        {"SIGTERM while the journal is exported", SIGTERM, heldJournal, "/usr/bin/zip"},
        {"SIGHUP while the journal is exported", SIGHUP, heldJournal, "/usr/bin/zip"},
        {"SIGINT while the journal is exported", SIGINT, heldJournal, "/usr/bin/zip"},
        {"SIGTERM while zip runs", SIGTERM, "/bin/true", heldZip},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(started);
        const QString temporary = dir.filePath(QString("tmp-%1").arg(++n));
        QDir().mkpath(temporary);
        QProcess program;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", temporary);
        program.setProcessEnvironment(environment);
        program.start(qEnvironmentVariable("QRV_BUILD_DIR") + "/tests/quit_mid_collection",
                      {dataPath("sysroot-intel"), row.journal, row.zip, extra});
        ASSERT_TRUE(program.waitForStarted());
        ASSERT_TRUE(eventually([&] { return QFileInfo::exists(started); }, 60000))
            << program.readAllStandardError().toStdString();
        // The run is under way: its private folder holds the support folder (and, with zip, the
        // archive being written), so there is something to leave behind.
        const QStringList before = everythingIn(temporary);
        ASSERT_EQ(entriesIn(temporary).size(), 1) << before.join(", ").toStdString();
        EXPECT_TRUE(entriesIn(temporary).first().startsWith("Quorvel-")) << before.join(", ").toStdString();
        EXPECT_GE(before.size(), 2) << before.join(", ").toStdString();

        ::kill(static_cast<pid_t>(program.processId()), row.signal);
        const bool ended = program.waitForFinished(60000);
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        ASSERT_TRUE(ended) << "the program quits on the signal";
        const QByteArray errors = program.readAllStandardError();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
        EXPECT_EQ(everythingIn(temporary), QStringList{}) << errors.toStdString();
        EXPECT_TRUE(eventually([] { return noProcessLeft("42.5"); }));
    }
}
