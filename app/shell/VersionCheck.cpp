/*
 * Sends one GET to the release-notes service and turns the answer into an upgrade offer. start
 * keeps the reply in reply_ and wires two handlers: one aborts a body growing past
 * ReleaseNotes::maximumBodySize, and the other runs onFinished. onFinished clears reply_ and
 * passes only a clean HTTP 200 body to ReleaseNotes::chooseUpgrade. It then calls the completion
 * with the result or nothing, and emits finished.
 */
#include "VersionCheck.h"

#include "ReleaseNotes.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

VersionCheck::VersionCheck(QObject* parent) : QObject(parent), manager_(new QNetworkAccessManager(this)) {}

VersionCheck::~VersionCheck() {
    // Disconnected first, so the finished signal the abort may raise does not reach onFinished
    // while this object is being destroyed.
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

QUrl VersionCheck::requestURL(const QUrl& releaseNotesURL, const QString& productCode) {
    QUrl url = releaseNotesURL;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("product"), productCode);
    // setQuery replaces any query releaseNotesURL already carried.
    url.setQuery(query);
    return url;
}

void VersionCheck::start(const QUrl& releaseNotesURL, const QString& productCode, const VersionValue& running,
                         int systemVersion, Completion completion) {
    QNetworkRequest request(requestURL(releaseNotesURL, productCode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=utf-8"));
    request.setTransferTimeout(transferTimeoutMs_);
    auto* reply = manager_->get(request);
    reply_ = reply;
    // A body past the cap is refused whole: stop reading as soon as it is exceeded.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        if (received > ReleaseNotes::maximumBodySize) {
            // The mark makes onFinished refuse the body even if the reply then reports no error.
            reply->setProperty("qrvTooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, running, systemVersion, completion = std::move(completion)] {
                onFinished(running, systemVersion, completion);
            });
}

void VersionCheck::onFinished(VersionValue running, int systemVersion, Completion completion) {
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    if (!reply) {
        return;
    }
    reply->deleteLater();
    std::optional<VersionValue> upgrade;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status == 200 &&
        !reply->property("qrvTooLarge").toBool()) {
        // At most one byte past the cap is read.
        const auto body = reply->read(ReleaseNotes::maximumBodySize + 1);
        if (!body.isEmpty()) {
            upgrade = ReleaseNotes::chooseUpgrade(body, running, systemVersion);
        }
    }
    if (completion) {
        completion(upgrade);
    }
    emit finished();
}
