#pragma once

#include "AmazonUploader.h"
#include "AmazonUploaderController.h"
#include "AmazonUploaderControllerDelegateProtocol.h"
#include "S3Settings.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

namespace s3test {

// Runs the event loop until `done` holds or the bound passes; false when it passed.
inline bool waitFor(const std::function<bool()>& done, int milliseconds = 120000) {
    const QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Records what the controller tells its delegate; progress goes to its own list.
class RecordingDelegate : public AmazonUploaderControllerDelegateProtocol {
public:
    struct Progress {
        qint64 sent, total, expected;
    };
    QStringList events;
    std::vector<Progress> progress;
    // Called after each progress report is recorded.
    std::function<void(const Progress&)> onProgress;

    void amazonFileUploadedSuccessfully(const QString& objectUrl, const QUrl& fileUrl,
                                        const QString& bucketName) override {
        events << QStringLiteral("stored ") + objectUrl + u' ' + fileUrl.fileName() + u' ' + bucketName;
    }
    void amazonFileUploadError(const QString& text) override {
        events << QStringLiteral("fileError ") + text;
    }
    void amazonSegmentFileUploadError(const QString& text) override {
        events << QStringLiteral("segmentError ") + text;
    }
    void uploadDataReceived(qint64 sent, qint64 total, qint64 expected) override {
        progress.push_back({sent, total, expected});
        // A copy: the callback may replace itself.
        if (const auto callback = onProgress) {
            callback(progress.back());
        }
    }
    void cancelMultipartUploadSuccessfully() override { events << QStringLiteral("abortConfirmed"); }
    void cancelUpload() override { events << QStringLiteral("cancelUpload"); }

    bool ended() const {
        for (const QString& event : events) {
            if (!event.startsWith(u"cancelUpload")) {
                return true;
            }
        }
        return false;
    }
    // Waits for the next call that ends an upload or a step of it.
    bool waitForEnd() {
        return waitFor([this] { return ended(); });
    }
    void clear() {
        events.clear();
        progress.clear();
    }
};

// The with-s3rver server of this run: its settings, faults file, request list and objects.
class Peer {
public:
    static S3Settings settings() {
        return S3Settings{
            qEnvironmentVariable("QRV_S3_ENDPOINT"), qEnvironmentVariable("QRV_S3_ACCESS_KEY_ID"),
            qEnvironmentVariable("QRV_S3_SECRET_ACCESS_KEY"), qEnvironmentVariable("QRV_S3_BUCKET")};
    }
    static bool present() { return !qEnvironmentVariable("QRV_S3_ENDPOINT").isEmpty(); }

    // faults: a JSON list, see tests/support/s3/launch.js.
    static void setFaults(const QByteArray& json) {
        QSaveFile file(qEnvironmentVariable("QRV_S3_FAULTS"));
        file.open(QIODevice::WriteOnly);
        file.write(json);
        file.commit();
    }
    // The requests that arrived since the last call, as "operation part content-length". The
    // peer appends while this reads: the file is never emptied (a line written between a read and
    // a truncation would be lost), and a line counts once its line feed is there.
    static QStringList takeRequests() {
        QFile file(qEnvironmentVariable("QRV_S3_REQUESTS"));
        if (!file.open(QIODevice::ReadOnly) || !file.seek(requestsTaken())) {
            return {};
        }
        const QByteArray text = file.readAll();
        const qsizetype whole = text.lastIndexOf('\n') + 1;
        requestsTaken() += whole;
        return QString::fromUtf8(text.left(whole)).split(u'\n', Qt::SkipEmptyParts);
    }
    // Every request held by a "silent" fault whose client closed the connection, in order, as
    // "operation part". Read only, never emptied: the peer may be appending.
    static QStringList closed() {
        QFile file(qEnvironmentVariable("QRV_S3_CLOSED"));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // Creates the file that releases a "held" fault's request (see tests/support/s3/launch.js)
    // and waits until the peer has answered it, which removes the file.
    static bool releaseHeld(const QString& release) {
        QFile file(release);
        return file.open(QIODevice::WriteOnly) && waitFor([&release] { return !QFile::exists(release); });
    }
    // The object's bytes through the signed curl, or an empty optional when it is not there.
    static std::optional<QByteArray> object(const QString& key) {
        const QString path = QString::fromLatin1(
            u'/' + AmazonUploader::encodedObjectPath(qEnvironmentVariable("QRV_S3_BUCKET"), key));
        QProcess curl;
        curl.start(QStringLiteral("bash"), {qEnvironmentVariable("QRV_SOURCE_DIR") + "/tests/support/s3-curl",
                                            QStringLiteral("GET"), path, QString()});
        if (!curl.waitForFinished(60000) || curl.exitStatus() != QProcess::NormalExit ||
            curl.exitCode() != 0) {
            return std::nullopt;
        }
        return curl.readAllStandardOutput();
    }

private:
    // How much of the requests file has been taken.
    static qint64& requestsTaken() {
        static qint64 taken = 0;
        return taken;
    }
};

} // namespace s3test
