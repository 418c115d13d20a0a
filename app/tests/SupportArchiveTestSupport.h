/*
 * Helpers for support-archive tests that build a Profiler::Environment pinned to fixtures, start a
 * profiler run, capture its callbacks and poll the Qt event loop until results or clean-ups
 * appear. Services supplies the services pointer that environment() stores. A LogLines, if given,
 * receives the environment's log calls, so both must outlive any run that uses that environment.
 * start() returns a shared Delivery that waitFor() and eventually() watch while processing events.
 * The zip, folder and /proc helpers then inspect what the run left on disk and in the process
 * table.
 */
#pragma once

#include "Profiler.h"
#include "QuorvelServices.h"
#include "ShellTestSupport.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

namespace supporttest {

// Empty when QRV_SOURCE_DIR is unset, so dataPath then yields a path rooted at /app/tests/data/.
inline QString sourceDir() {
    return qEnvironmentVariable("QRV_SOURCE_DIR");
}

inline QString dataPath(const QString& relative) {
    return sourceDir() + QStringLiteral("/app/tests/data/") + relative;
}

// The product's services (or the base class's) on a test bundle, with their own defaults.
class Services {
public:
    // dir_ is declared before defaults_, so the temporary folder exists when defaults_ is built on
    // prefs.ini inside it; with product false the base QuorvelServices is built instead of
    // SendaroServices.
    explicit Services(QVariantMap overrides = {}, bool product = true)
        : defaults_(dir_.filePath(QStringLiteral("prefs.ini"))) {
        auto bundle = shelltest::bundleWith(std::move(overrides));
        auto center = std::make_shared<shelltest::SilentCenter>();
        services_ = product ? std::make_unique<SendaroServices>(bundle, defaults_, center)
                            : std::make_unique<QuorvelServices>(bundle, defaults_, center);
    }
    const QuorvelServices* get() const { return services_.get(); }

private:
    QTemporaryDir dir_;
    UserDefaults defaults_;
    // Declared last, so it is destroyed before defaults_ and dir_.
    std::unique_ptr<QuorvelServices> services_;
};

// Log lines a collector wrote, by level.
struct LogLines {
    std::mutex mutex;
    std::vector<std::pair<int, QString>> lines;
    // The sink captures this, so the LogLines must outlive every environment holding the sink;
    // each call appends under the mutex, so several threads may call it.
    auto sink() {
        return [this](int level, const QString& message) {
            std::lock_guard lock(mutex);
            lines.emplace_back(level, message);
        };
    }
    // True when any recorded line has exactly this level and contains part; e.g. has(2, "zip")
    // matches a level-2 "zip failed" but not a level-3 one.
    bool has(int level, const QString& part) {
        std::lock_guard lock(mutex);
        for (const auto& [l, m] : lines) {
            if (l == level && m.contains(part)) {
                return true;
            }
        }
        return false;
    }
};

// A test environment: a fixed clock, UTC, the intel system root, a journal fixture that
// journalctl reads directly, and the real zip.
inline Profiler::Environment environment(const QuorvelServices* services, LogLines* log = nullptr) {
    Profiler::Environment env;
    // Fixed at 2024-06-10 12:00 UTC so names derived from the clock are predictable; tests replace
    // it for other times.
    env.clock = [] { return QDateTime(QDate(2024, 6, 10), QTime(12, 0), QTimeZone::utc()); };
    env.timeZone = QTimeZone::utc();
    env.locale = QLocale::c();
    env.services = services;
    env.systemRoot = dataPath(QStringLiteral("sysroot-intel"));
    env.escalation = JournalExporter::Escalation::Never;
    env.journalProgram = QStringLiteral("/bin/true");
    // Without a LogLines the log is a no-op lambda, so env.log is always callable.
    env.log = log ? std::function<void(int, const QString&)>(log->sink()) : [](int, const QString&) {};
    return env;
}

// Filled by start()'s callbacks; calls counts completions so a test can see a second one, and
// zippingCalls counts zipping notifications.
struct Delivery {
    bool done = false;
    int calls = 0;
    std::optional<QUrl> archive;
    std::optional<Profiler::FormFields> fields;
    bool cancelled = false;
    int zippingCalls = 0;
};

// Runs the event loop until the completion arrived, at most two minutes; then a little longer
// so a second delivery would show.
inline void waitFor(const std::shared_ptr<Delivery>& d, int settleMs = 50) {
    // Polls in 20 ms event batches with 5 ms sleeps; if the two-minute deadline passes, done stays
    // false and the caller's checks report it.
    QDeadlineTimer deadline(120000);
    while (!d->done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    // The settle phase runs even after done, so a duplicate completion in that window raises calls
    // to 2.
    QDeadlineTimer settle(settleMs);
    while (!settle.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

inline std::shared_ptr<Delivery> start(Profiler& profiler) {
    auto d = std::make_shared<Delivery>();
    // Both callbacks hold the shared Delivery, so it stays valid if a callback fires after the
    // test's own pointer is gone.
    profiler.run(
        [d] { ++d->zippingCalls; },
        [d](std::optional<QUrl> archive, std::optional<Profiler::FormFields> fields, bool cancelled) {
            ++d->calls;
            d->done = true;
            d->archive = archive;
            d->fields = fields;
            d->cancelled = cancelled;
        });
    return d;
}

// Waits (bounded) until a condition holds: clean-ups that run after a completion.
template <typename F> bool eventually(F condition, int ms = 20000) {
    // Returns false once ms elapse without the condition holding; events are processed between
    // checks so queued clean-ups get to run.
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return true;
}

inline QStringList zipEntries(const QString& archive) {
    QProcess unzip;
    // -Z1 lists one entry name per line; SkipEmptyParts drops the empty piece after the final
    // newline.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
    unzip.waitForFinished(60000);
    return QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

inline QByteArray zipContents(const QString& archive, const QString& entry = {}) {
    QProcess unzip;
    // Without an entry, -p writes every entry to stdout, one after another.
    QStringList args{QStringLiteral("-p"), archive};
    if (!entry.isEmpty()) {
        args << entry;
    }
    unzip.start(QStringLiteral("unzip"), args);
    unzip.waitForFinished(60000);
    return unzip.readAllStandardOutput();
}

inline QStringList entriesIn(const QString& folder) {
    // Hidden and system entries are listed too, so a dotfile left behind makes the folder
    // non-empty.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

inline void setModified(const QString& path, const QDateTime& when) {
    struct utimbuf times {};
    // Access and modification times both get the same whole-second value.
    times.actime = times.modtime = static_cast<time_t>(when.toSecsSinceEpoch());
    utime(path.toLocal8Bit().constData(), &times);
}

inline void write(const QString& path, const QByteArray& bytes) {
    shelltest::writeFile(path, bytes);
}

// An executable script in folder.
inline QString script(const QString& folder, const QString& name, const QByteArray& body) {
    const QString path = folder + u'/' + name;
    write(path, "#!/bin/sh\n" + body + "\n");
    // Owner-only read, write and execute; the body follows the shebang line and ends with a
    // newline.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// No process whose command line holds marker is left, and no child of ours, not even one
// that was never reaped.
inline bool noProcessLeft(const QString& marker) {
    const QByteArray ownPid = QByteArray::number(QCoreApplication::applicationPid());
    // Entries such as sys have no stat file and are skipped by the open check below.
    for (const auto& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmd.open(QIODevice::ReadOnly) && cmd.readAll().contains(marker.toUtf8())) {
            return false;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray line = stat.readAll();
        // The command name sits in parentheses and may hold spaces or ')', so parsing starts two
        // bytes after the last ')': fields[0] is the state and fields[1] the parent pid, which an
        // unreaped zombie child still carries.
        const auto fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == ownPid) {
            return false;
        }
    }
    return true;
}

} // namespace supporttest
