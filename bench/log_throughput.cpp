// Technical-log throughput: 200,000 distinct messages through the log with a delegate, timed
// to flush(), beside the two ways of writing the same bytes without the log: one buffered
// fwrite stream, and open/append/close for every line. Then the peak memory of a burst of
// 1,000,000 messages queued before the writer catches up.
#include "Bundle.h"
#include "QRVLogController.h"
#include "UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Nothing is overridden, so setting this delegate adds no work of its own to the timed runs.
class Delegate : public QRVLogControllerDelegate {};

double seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long peakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Both reference writers write these bytes: tab-separated fields ending in CRLF, with only the
// number changing from line to line.
QByteArray lineFor(int i) {
    return "\t2024-03-01\t10:00:00\tFriday\t\tbench message number " + QByteArray::number(i) + "\r\n";
}

void report(const char* name, int lines, double secs) {
    std::printf("%-40s %9d lines %8.3f s %12.0f lines/s\n", name, lines, secs, lines / secs);
}

} // namespace

int main(int argc, char** argv) {
    // Both counts can be given as arguments. atoi gives 0 for a non-number, and report then
    // divides 0 lines by the time.
    const int count = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int burst = argc > 2 ? std::atoi(argv[2]) : 1000000;
    QTemporaryDir tmp;
    const QString folder = tmp.filePath("logs");
    QDir().mkpath(folder);

    {
        const auto path = QFile::encodeName(tmp.filePath("fwrite.log"));
        const auto start = Clock::now();
        // A single stdio stream, so most fwrite calls only copy into its buffer.
        FILE* f = std::fopen(path.constData(), "ab");
        for (int i = 0; i < count; ++i) {
            const auto line = lineFor(i);
            std::fwrite(line.constData(), 1, line.size(), f);
        }
        std::fclose(f);
        report("reference: fwrite stream", count, seconds(start));
    }
    {
        const auto path = QFile::encodeName(tmp.filePath("append.log"));
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            const auto line = lineFor(i);
            // Each line costs an open, a write and a close system call; this per-line cost is the
            // second reference.
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0664);
            (void)!::write(fd, line.constData(), line.size());
            ::close(fd);
        }
        report("reference: open/append/close per line", count, seconds(start));
    }

    UserDefaults defaults(tmp.filePath("prefs.ini"));
    defaults.setObject(folder, "technicalLogFolderPath");
    Bundle bundle(QVariantMap{{"CFBundleName", "Sendaro"}});
    // The fixed clock given to the log makes every timestamp equal, so line lengths vary only with
    // the message number.
    const QDateTime fixed(QDate(2024, 3, 1), QTime(10, 0, 0), Qt::UTC);
    Delegate delegate;
    {
        QRVLogController log(bundle, defaults, nullptr, [fixed] { return fixed; });
        log.setLogDelegate(&delegate);
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            log.logMessage(QStringLiteral("bench message number %1").arg(i), 2, false);
        }
        // The timing stops after flush(), so the figure includes writing and not just queuing.
        log.flush();
        report("QRVLogController, logMessage to flush()", count, seconds(start));
    }

    // Emptying the folder lets the burst start without the first run's files.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    {
        QRVLogController log(bundle, defaults, nullptr, [fixed] { return fixed; });
        log.setLogDelegate(&delegate);
        // ru_maxrss is a high-water mark, so after minus before shows only how far the burst
        // raised the peak beyond what earlier runs reached. It is 0 if the burst never passed that
        // peak.
        const long before = peakRssKiB();
        const auto start = Clock::now();
        for (int i = 0; i < burst; ++i) {
            log.logMessage(QStringLiteral("burst message number %1").arg(i), 2, false);
        }
        // This is the time to hand every message over while the writer is still behind; the gap to
        // the flush figure is the time spent draining the backlog.
        const double queued = seconds(start);
        log.flush();
        report("burst, logMessage to flush()", burst, seconds(start));
        std::printf("burst of %d: queued in %.3f s; peak RSS %ld KiB before, %ld KiB after (+%ld KiB)\n",
                    burst, queued, before, peakRssKiB(), peakRssKiB() - before);
    }
    // Waits for all global-pool tasks, so none is still running when tmp removes its folder on
    // return.
    QThreadPool::globalInstance()->waitForDone();
    return 0;
}
