#pragma once

#include "B2Settings.h"
#include "FakeB2.h"
#include "QRVBackblazeUploadTask.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cloudtest {

// The part size of the end-to-end runs: B2's smallest, so that files of a few megabytes take
// the large road.
constexpr int64_t P = 5000000;
// Bound of every wait for an upload to end.
constexpr int waitLimitMs = 30000;
// The transfer time-out of the runs: far beyond what a busy machine's loopback takes to move a
// part, so that only a service that does not answer runs into it, and within waitLimitMs.
constexpr std::chrono::milliseconds transferTimeout{10000};
// The time-out of the runs whose service is scripted to stay silent, so that they end soon.
constexpr std::chrono::milliseconds silenceTimeout{2000};

// Runs the event loop until `done` holds or `limitMs` has passed; answers whether it holds. The
// loop runs without pauses, so transfers fed from the main thread go at full speed.
inline bool waitUntil(const std::function<bool()>& done, int limitMs = waitLimitMs) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    poll.start(5);
    loop.exec();
    return done();
}

// Runs the event loop for `ms`.
inline void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline B2Settings settingsFor(const qrv::test::FakeB2& fake,
                              std::chrono::milliseconds timeout = transferTimeout) {
    B2Settings settings;
    settings.authorizeURL = QString::fromStdString(fake.authorizeURL());
    settings.credential = QString::fromStdString(qrv::test::FakeB2::credential());
    settings.bucketID = QString::fromStdString(qrv::test::FakeB2::bucketID);
    settings.downloadBaseURL = QString::fromStdString(fake.downloadBaseURL());
    settings.transferTimeout = timeout;
    return settings;
}

// A file of `size` random bytes in `dir`; answers its path.
inline QString makeFile(const QTemporaryDir& dir, const QString& name, qint64 size) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < size; written += block.size()) {
        for (qsizetype i = 0; i < block.size(); i += 4) {
            const quint32 value = QRandomGenerator::global()->generate();
            std::memcpy(block.data() + i, &value, 4);
        }
        file.write(block.constData(), std::min<qint64>(block.size(), size - written));
    }
    return path;
}

inline QByteArray contents(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

inline std::string sha1Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().toStdString();
}

// What one upload did: its completions, the status texts and progress values it published.
struct Run {
    int completions = 0;
    bool success = false;
    std::optional<qrv::Error> error;
    std::vector<std::pair<int, QString>> statuses;
    std::vector<float> progress;

    bool ended() const { return completions > 0; }
    QString lastText() const { return statuses.empty() ? QString() : statuses.back().second; }
    int lastStatus() const { return statuses.empty() ? -1 : statuses.back().first; }
};

// Watches `task` and starts its upload of `path`.
inline std::shared_ptr<Run> start(const std::shared_ptr<QRVBackblazeUploadTask>& task, const QString& path,
                                  quint64 size) {
    auto run = std::make_shared<Run>();
    QObject::connect(
        task.get(), &QRVBaseTask::taskStatusStringChanged, task.get(),
        [run, t = task.get()](const QString& text) { run->statuses.emplace_back(t->taskStatus(), text); });
    QObject::connect(task.get(), &QRVBaseTask::taskProgressRatioChanged, task.get(),
                     [run](float ratio) { run->progress.push_back(ratio); });
    task->uploadZippedFileAtPath(path, size, [run](bool success, std::optional<qrv::Error> error) {
        ++run->completions;
        run->success = success;
        run->error = std::move(error);
    });
    return run;
}

inline std::shared_ptr<Run> upload(const std::shared_ptr<QRVBackblazeUploadTask>& task, const QString& path,
                                   quint64 size) {
    auto run = start(task, path, size);
    // A run that does not end shows as no completion.
    (void)waitUntil([&] { return run->ended(); }, waitLimitMs);
    // Whatever was queued with the completion (a second one would be a fault) runs now.
    pause(50);
    return run;
}

inline std::shared_ptr<QRVBackblazeUploadTask> newTask(const B2Settings& settings) {
    return std::make_shared<QRVBackblazeUploadTask>(QStringLiteral("Upload Task"), settings);
}

} // namespace cloudtest
