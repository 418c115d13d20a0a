#include "SupportDeskCheck.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

// A reply's outcome: an HTTP status is an answer, whatever Qt's error says about it; no status
// (or a redirect loop) is a transport failure.
std::pair<bool, std::optional<qrv::Error>> outcome(QNetworkReply* reply) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && reply->error() != QNetworkReply::TooManyRedirectsError) {
        if (status.toInt() == 200) {
            return {true, std::nullopt};
        }
        return {false, SupportDeskCheck::unexpectedResponseError()};
    }
    // We never abort a check ourselves: a cancelled reply is the transfer timeout.
    const QString text = reply->error() == QNetworkReply::OperationCanceledError
                             ? QStringLiteral("The request timed out.")
                             : reply->errorString();
    return {false, qrv::Error{"QNetworkReply", static_cast<int>(reply->error()), text.toStdString(), {}}};
}

} // namespace

SupportDeskCheck::SupportDeskCheck(QObject* parent)
    : QObject(parent), network_(new QNetworkAccessManager(this)) {}

SupportDeskCheck::~SupportDeskCheck() {
    // Unanswered checks end here without reaching their completions.
    for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>()) {
        reply->disconnect();
        reply->abort();
    }
}

qrv::Error SupportDeskCheck::invalidURLError() {
    return {"Invalid URL", 400, "The operation couldn’t be completed. (Invalid URL error 400.)", {}};
}

qrv::Error SupportDeskCheck::unexpectedResponseError() {
    return {"HTTPError", 500, "Unexpected server response.", {}};
}

void SupportDeskCheck::check(const QUrl& url, Completion completion) {
    if (!url.isValid() || url.host().isEmpty()) {
        QTimer::singleShot(0, this,
                           [completion = std::move(completion)] { completion(false, invalidURLError()); });
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeoutMs_);
    QNetworkReply* reply = network_->head(request);
    connect(reply, &QNetworkReply::finished, this, [reply, completion = std::move(completion)] {
        reply->deleteLater();
        const auto [reachable, error] = outcome(reply);
        completion(reachable, error);
    });
}
