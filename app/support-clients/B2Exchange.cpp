/*
 * Sends one request to B2 through a given network manager with redirects, caching and cookies
 * switched off and a transfer time-out set, then turns the finished reply into a Result that
 * separates an HTTP answer from a transport failure. abort() marks the reply with a dynamic
 * property before aborting, and the finish handler reads it back, so the caller can tell its own
 * abort from a time-out even though both produce the same time-out error.
 */
#include "B2Exchange.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

// Dynamic property written by abort() and read back by resultOf().
const char* const abortedProperty = "qrvAborted";

// The URL-loading system's codes, so that callers can tell the kinds of network failure apart.
qrv::Error networkError(QNetworkReply::NetworkError code, const QString& text) {
    switch (code) {
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        // Cancellation and time-out give the same error with no failure reason; the Result's
        // aborted flag is what separates them.
        return {"NSURLErrorDomain", -1001, "The request timed out.", {}};
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
        return {"NSURLErrorDomain", -1004, "Could not connect to the server.", text.toStdString()};
    case QNetworkReply::SslHandshakeFailedError:
        return {"NSURLErrorDomain", -1202, "The certificate for this server is invalid.", text.toStdString()};
    case QNetworkReply::RemoteHostClosedError:
        return {"NSURLErrorDomain", -1005, "The network connection was lost.", text.toStdString()};
    default:
        return {"NSURLErrorDomain", -1, "An unknown error occurred.", text.toStdString()};
    }
}

B2Exchange::Result resultOf(QNetworkReply* reply) {
    B2Exchange::Result result;
    const QNetworkReply::NetworkError code = reply->error();
    // Errors below 100 are the transport's (connection, TLS, time-out); above they come with an
    // HTTP status.
    const bool transportFailed = code != QNetworkReply::NoError && code < 100;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status there is no HTTP reply, so it is handled like a transport failure and the
    // body is not read.
    if (transportFailed || !status.isValid()) {
        // Only replies passed to abort() carry the property; any other reply reads false.
        result.aborted = reply->property(abortedProperty).toBool();
        result.transportError = networkError(code, reply->errorString());
        return result;
    }
    // Any HTTP status, an error status included, counts as an answer here and comes with its body;
    // judging the status is left to the handler.
    result.httpStatus = status.toInt();
    result.body = reply->readAll();
    return result;
}

} // namespace

QNetworkReply* B2Exchange::send(QNetworkAccessManager& manager, const Request& request, QIODevice* device,
                                std::chrono::milliseconds timeout, QObject* context, Handler handler) {
    QNetworkRequest req = request.request;
    // With the manual policy a 3xx comes back as a plain HTTP status instead of being followed.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Neither cache nor cookie jar takes part, so each call reaches the network and stores nothing
    // from the reply.
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // The milliseconds are narrowed to int; Qt ends a transfer that moves no bytes for that long.
    req.setTransferTimeout(static_cast<int>(timeout.count()));
    // With a device the body is streamed from it and request.body is ignored.
    QNetworkReply* reply = device != nullptr ? manager.sendCustomRequest(req, request.method, device)
                                             : manager.sendCustomRequest(req, request.method, request.body);
    // The Result is built before deleteLater and before the handler runs; deleteLater keeps the
    // reply alive until control is back in the event loop.
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, handler = std::move(handler)] {
        const Result result = resultOf(reply);
        reply->deleteLater();
        handler(result);
    });
    return reply;
}

void B2Exchange::abort(QNetworkReply* reply) {
    // A null reply is ignored, so a reply pointer that was never set can be passed.
    if (reply != nullptr) {
        // The property must be in place before abort(), since the finish handler reads it.
        reply->setProperty(abortedProperty, true);
        reply->abort();
    }
}
