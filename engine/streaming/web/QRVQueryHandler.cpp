#include "QRVQueryHandler.h"

#include "QRVWebJSON.h"
#include "Url.h"

#include <curl/curl.h>

using nlohmann::json;

QRVQueryHandler::QRVQueryHandler()
    : settings_(QRVWebServiceSettings::shared()),
      requestQueue_(std::make_unique<qrv::SerialQueue>("com.quorvelmedia.requestQueue")) {
    logger_.setDelegate(this);
}

QRVQueryHandler::~QRVQueryHandler() {
    logger_.setDelegate(nullptr);
}

std::string QRVQueryHandler::localizedStringForStatusCode(long status) {
    switch (status) {
    case 401:
        return "unauthorized";
    case 403:
        return "forbidden";
    case 404:
        return "not found";
    case 500:
        return "internal server error";
    case 503:
        return "service unavailable";
    default:
        break;
    }
    if (status >= 500) {
        return "server error";
    }
    if (status >= 400) {
        return "client error";
    }
    if (status >= 300) {
        return "redirected";
    }
    if (status >= 200) {
        return "no error";
    }
    return "no response";
}

std::string QRVQueryHandler::encodeQueryItems(const std::vector<QRVQueryItem>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) {
            out += '&';
        }
        out += qrv::percentEncode(item.name);
        if (item.value) {
            out += '=';
            out += qrv::percentEncode(*item.value);
        }
    }
    return out;
}

void QRVQueryHandler::requestWithURL(const std::string& url, const std::string& method,
                                     const std::vector<QRVQueryItem>& queryItems, std::optional<json> body,
                                     JSONCompletion completionHandler) {
    requestResultWithURL(url, method, queryItems, std::move(body),
                         [completionHandler = std::move(completionHandler)](const QRVQueryResult& r) {
                             if (completionHandler) {
                                 completionHandler(r.json);
                             }
                         });
}

void QRVQueryHandler::requestResultWithURL(const std::string& url, const std::string& method,
                                           const std::vector<QRVQueryItem>& queryItems,
                                           std::optional<json> body, ResultCompletion completionHandler) {
    QRVWebRequest r;
    r.url = url;
    r.method = method;
    r.queryItems = queryItems;
    r.body = std::move(body);
    performRequest(std::move(r), std::move(completionHandler));
}

void QRVQueryHandler::requestFormWithURL(const std::string& url, const std::vector<QRVQueryItem>& items,
                                         JSONCompletion completionHandler) {
    requestFormResultWithURL(url, items,
                             [completionHandler = std::move(completionHandler)](const QRVQueryResult& r) {
                                 if (completionHandler) {
                                     completionHandler(r.json);
                                 }
                             });
}

void QRVQueryHandler::requestFormResultWithURL(const std::string& url, const std::vector<QRVQueryItem>& items,
                                               ResultCompletion completionHandler) {
    QRVWebRequest r;
    r.url = url;
    r.method = "POST";
    r.form = items;
    performRequest(std::move(r), std::move(completionHandler));
}

void QRVQueryHandler::performRequest(QRVWebRequest request, ResultCompletion completionHandler) {
    qrv::web::TransferRequest t;
    t.method = request.method;
    if (auto url = qrv::Url::parse(request.url)) {
        qrv::UrlComponents c = qrv::UrlComponents::from(*url);
        c.query.reset();
        if (!request.queryItems.empty()) {
            c.query = encodeQueryItems(request.queryItems);
        }
        t.url = c.string();
    }
    if (request.form) {
        t.headers.push_back("Content-Type: application/x-www-form-urlencoded");
        t.body = encodeQueryItems(*request.form);
        t.hasBody = true;
    } else {
        t.headers.push_back("Content-Type: application/json; charset=utf-8");
        if (request.body) {
            t.body = qrv::webjson::dump(*request.body, 2);
            t.hasBody = true;
        }
    }
    for (auto& h : request.headers) {
        t.headers.push_back(std::move(h));
    }
    auto completion = std::make_shared<ResultCompletion>(std::move(completionHandler));
    const bool sent = sendTransfer(std::move(t), [this, completion](const qrv::web::TransferResult& result) {
        handleAnswer(result, *completion);
    });
    if (!sent) {
        asyncOnQueue([this, completion] {
            logger_.debugWithMessage("Invalid URL", description());
            if (*completion) {
                (*completion)(QRVQueryResult{0, std::nullopt, QRVQueryErrorKind::badURL});
            }
        });
    }
}

QRVQueryErrorKind QRVQueryHandler::errorKindForTransfer(const qrv::web::TransferResult& r) {
    if (r.notAllowed) {
        return QRVQueryErrorKind::notAllowed;
    }
    if (r.tooLarge) {
        return QRVQueryErrorKind::tooLarge;
    }
    switch (r.curlCode) {
    case CURLE_OK:
        return QRVQueryErrorKind::none;
    case CURLE_OPERATION_TIMEDOUT:
        return QRVQueryErrorKind::timeout;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return QRVQueryErrorKind::tls;
    default:
        return QRVQueryErrorKind::transport;
    }
}

void QRVQueryHandler::handleAnswer(const qrv::web::TransferResult& result,
                                   const ResultCompletion& completion) {
    QRVQueryResult out;
    out.status = result.status;
    out.errorKind = errorKindForTransfer(result);
    if (out.errorKind != QRVQueryErrorKind::none) {
        logger_.debugWithMessage(out.errorKind == QRVQueryErrorKind::tooLarge ? "Response body exceeds 8 MiB"
                                                                              : "No data in response",
                                 description());
        out.status = 0;
        if (completion) {
            completion(out);
        }
        return;
    }
    auto parsed = qrv::webjson::parse(result.body);
    if (parsed && qrv::webjson::member(*parsed, "error") != nullptr) {
        logger_.debugWithMessage("Error in response: " + qrv::webjson::dump(qrv::webjson::redacted(*parsed)),
                                 description());
    }
    const bool success = result.status >= 200 && result.status < 300;
    if (success || result.status == 403) {
        out.json = std::move(parsed);
        if (!success) {
            out.errorKind = QRVQueryErrorKind::httpStatus;
        } else if (!out.json && !result.body.empty()) {
            out.errorKind = QRVQueryErrorKind::notJSON;
        }
    } else {
        logger_.warnWithMessage("HTTP Error code: " + std::to_string(result.status) +
                                    " with message: " + localizedStringForStatusCode(result.status),
                                description(), true);
        out.errorKind = QRVQueryErrorKind::httpStatus;
    }
    if (completion) {
        completion(out);
    }
}

bool QRVQueryHandler::sendTransfer(qrv::web::TransferRequest request,
                                   std::function<void(const qrv::web::TransferResult&)> done) {
    if (request.url.empty()) {
        return false;
    }
    request.caFile = settings_.caFile;
    request.connectTimeout = settings_.connectTimeout;
    request.totalTimeout = settings_.totalTimeout;
    auto self = shared_from_this();
    qrv::web::startTransfer(std::move(request), [self = std::move(self), done = std::move(done)](
                                                    qrv::web::TransferResult result) mutable {
        auto* queue = &self->requestQueue();
        queue->async(
            [self = std::move(self), done = std::move(done), result = std::move(result)] { done(result); });
    });
    return true;
}

void QRVQueryHandler::asyncOnQueue(std::function<void()> task) {
    requestQueue_->async([self = shared_from_this(), task = std::move(task)] { task(); });
}

void QRVQueryHandler::didLogWithMessage(const std::string& message, const std::string& caller, int level,
                                        bool show) {
    if (auto d = delegate()) {
        d->message(message, caller, level, show);
    }
}

std::shared_ptr<QRVQueryHandlerDelegate> QRVQueryHandler::delegate() const {
    std::lock_guard lock(delegateMutex_);
    return delegate_.lock();
}

void QRVQueryHandler::setDelegate(std::weak_ptr<QRVQueryHandlerDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}
