/*
 * Runs journalctl as a child process and streams its output into a file, going through pkexec when
 * escalation is forced or the effective user cannot read the whole journal. exportJournal opens
 * the output file first, then builds the arguments, decides on escalation, runs the child, and
 * finally keeps or removes the file.
 */
#include "JournalExporter.h"

#include "SupportChildProcess.h"

#include <QFile>
#include <QLocale>

#include <grp.h>
#include <unistd.h>

#include <vector>

namespace {

bool inGroup(const char* name) {
    const group* entry = ::getgrnam(name);
    if (!entry) {
        return false;
    }
    // The effective group is checked first because the supplementary list from getgroups need not
    // include it.
    if (::getegid() == entry->gr_gid) {
        return true;
    }
    // The first call only counts the groups. The loop then trusts the second call's return, not
    // this count.
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<size_t>(i)] == entry->gr_gid) {
            return true;
        }
    }
    return false;
}

bool escalates(JournalExporter::Escalation escalation) {
    switch (escalation) {
    case JournalExporter::Escalation::Never:
        return false;
    case JournalExporter::Escalation::Always:
        return true;
    case JournalExporter::Escalation::Automatic:
        break;
    }
    // Automatic escalates only when the journal is not readable as the current user.
    return !JournalExporter::canReadWholeJournal();
}

} // namespace

QStringList JournalExporter::arguments(const QDateTime& since, const QStringList& extraArguments) {
    // The C locale and UTC, plus the " UTC" suffix, keep the text independent of the user's locale
    // and zone. For example, 14:30 at UTC+2 becomes "12:30:00 UTC".
    const QString start = QLocale::c().toString(since.toUTC(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QStringList{QStringLiteral("-q"),      QStringLiteral("--no-pager"),
                       QStringLiteral("-o"),      QStringLiteral("short-iso-precise"),
                       QStringLiteral("--since"), start + QStringLiteral(" UTC")} +
           extraArguments;
}

bool JournalExporter::canReadWholeJournal() {
    return ::geteuid() == 0 || inGroup("systemd-journal") || inGroup("adm");
}

JournalExporter::Result JournalExporter::exportJournal(const QDateTime& since, const QString& outputFile,
                                                       const Options& options) {
    Result result;
    QFile file(outputFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        result.errorText = file.errorString();
        return result;
    }
    SupportChildProcess::Options child;
    child.arguments = arguments(since, options.extraArguments);
    child.program = options.journalProgram;
    result.escalated = escalates(options.escalation);
    if (result.escalated) {
        // These prepends run in reverse, giving "--disable-internal-agent <journalctl> -q …".
        child.arguments.prepend(options.journalProgram);
        child.arguments.prepend(QStringLiteral("--disable-internal-agent"));
        child.program = options.pkexecProgram;
    }
    child.limit = options.limit;
    child.shouldStop = options.shouldStop;
    child.output = [&file](const char* data, qint64 size) { return file.write(data, size) == size; };
    const auto ran = SupportChildProcess::run(child);
    const bool flushed = file.flush();
    file.close();
    result.started = ran.started;
    result.stopped = ran.stopped;
    result.timedOut = ran.stopped && ran.timedOut;
    result.exitStatus = ran.exitStatus;
    result.bytes = ran.outputBytes;
    result.errorText = ran.errorText;
    // Under pkexec, 126 or 127 means the escalation was refused, so any output is not the journal.
    const bool escalationRefused = result.escalated && (ran.exitStatus == 126 || ran.exitStatus == 127);
    // A run that exits 1 after 500 bytes is kept, as is one that exits 0 with no output. A child
    // that never started is removed.
    result.kept =
        ran.started && flushed && !escalationRefused && (ran.exitStatus == 0 || ran.outputBytes > 0);
    if (!result.kept) {
        QFile::remove(outputFile);
    }
    return result;
}
