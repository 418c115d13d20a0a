#pragma once

#include "Error.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

// Whether the support desk's web server answers: a HEAD request whose final answer (redirects
// followed) must be HTTP 200. Several checks may run at once; each completes once, on the main
// thread, unless the checker goes first: then its checks end unanswered.
class SupportDeskCheck : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(bool reachable, std::optional<qrv::Error> error)>;

    static constexpr int defaultTransferTimeoutMs = 60000;

    explicit SupportDeskCheck(QObject* parent = nullptr);
    ~SupportDeskCheck() override;

    void check(const QUrl& url, Completion completion);

    int transferTimeoutMs() const { return transferTimeoutMs_; }
    void setTransferTimeoutMs(int ms) { transferTimeoutMs_ = ms; }

    // "Invalid URL" 400: the desk's address cannot be formed.
    static qrv::Error invalidURLError();
    // "HTTPError" 500: an answer other than HTTP 200.
    static qrv::Error unexpectedResponseError();

private:
    QNetworkAccessManager* network_;
    int transferTimeoutMs_ = defaultTransferTimeoutMs;
};
