#pragma once

#include "VersionValue.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// One request to the release-notes service: GET <releaseNotesURL>?product=<code>. Lives on the
// main thread; the answer is read there, capped in size and bounded in time.
class VersionCheck : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(std::optional<VersionValue> upgrade)>;

    explicit VersionCheck(QObject* parent = nullptr);
    ~VersionCheck() override;

    // 30 s unless set otherwise.
    void setTransferTimeout(int milliseconds) { transferTimeoutMs_ = milliseconds; }
    // Runs on the main thread with the version to offer, or nothing after any failure.
    void start(const QUrl& releaseNotesURL, const QString& productCode, const VersionValue& running,
               int systemVersion, Completion completion);
    bool isRunning() const { return !reply_.isNull(); }

    static QUrl requestURL(const QUrl& releaseNotesURL, const QString& productCode);

signals:
    void finished();

private:
    void onFinished(VersionValue running, int systemVersion, Completion completion);

    QNetworkAccessManager* manager_;
    QPointer<QNetworkReply> reply_;
    int transferTimeoutMs_ = 30000;
};
