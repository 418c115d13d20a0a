#pragma once

#include "Error.h"

#include <QByteArray>
#include <QNetworkRequest>

#include <chrono>
#include <functional>
#include <optional>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QObject;

// One request to B2 on a task's network manager: no redirect is followed (a token must not
// travel to another origin), every transfer is bounded in time, and a time-out is told apart
// from an abort the task asked for.
class B2Exchange {
public:
    struct Request {
        QNetworkRequest request;
        QByteArray method = "POST";
        QByteArray body;
    };

    struct Result {
        // None when no HTTP reply arrived (refused, dropped, timed out or aborted).
        std::optional<int> httpStatus;
        QByteArray body;
        std::optional<qrv::Error> transportError;
        bool aborted = false;
    };

    using Handler = std::function<void(const Result&)>;

    // Sends `request` with its body, or with the bytes of `device` when given (the caller keeps
    // it open until the handler has run). The handler runs on `context`'s thread unless the
    // context is gone; the reply deletes itself afterwards.
    static QNetworkReply* send(QNetworkAccessManager& manager, const Request& request, QIODevice* device,
                               std::chrono::milliseconds timeout, QObject* context, Handler handler);
    // Ends the reply; its handler sees `aborted`.
    static void abort(QNetworkReply* reply);
};
