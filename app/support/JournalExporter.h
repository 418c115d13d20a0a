#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

// Writes the system journal from a moment up to now into a file, through journalctl with an
// argument list. Users who may not read the whole journal (not root, not in "systemd-journal"
// or "adm") run it through pkexec, without its terminal agent so it can never wait for a
// password on a terminal; without a graphical agent pkexec then ends at once with 127.
class JournalExporter {
public:
    enum class Escalation {
        Automatic, // through pkexec only when the journal is not readable as we are
        Never,
        Always,
    };

    struct Options {
        QString journalProgram = QStringLiteral("/usr/bin/journalctl");
        // Added after ours, e.g. "--file" and a journal file.
        QStringList extraArguments;
        Escalation escalation = Escalation::Automatic;
        QString pkexecProgram = QStringLiteral("/usr/bin/pkexec");
        std::chrono::milliseconds limit = std::chrono::minutes(10);
        std::function<bool()> shouldStop;
    };

    struct Result {
        // The output file was written and should be kept (exit status 0, even with no output;
        // or another failure after some output).
        bool kept = false;
        bool escalated = false;
        bool started = false;
        bool stopped = false;
        // Stopped because it ran longer than the limit.
        bool timedOut = false;
        // The child's exit status; -1 when it did not start or did not exit normally.
        int exitStatus = -1;
        qint64 bytes = 0;
        QString errorText;
    };

    // "-q --no-pager -o short-iso-precise --since '<since in UTC> UTC'" and the extra arguments.
    static QStringList arguments(const QDateTime& since, const QStringList& extraArguments = {});
    // Root, or a member of a group that Debian's journal files grant read access to.
    static bool canReadWholeJournal();

    // Runs the export into outputFile (created or replaced). When the result is not kept, the
    // file is removed.
    static Result exportJournal(const QDateTime& since, const QString& outputFile, const Options& options);
};
