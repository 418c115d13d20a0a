#pragma once

#include "Error.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

// Reads the answers of the B2 native API. Qt Core only: no network, so every reader can be fed
// arbitrary bytes.
class B2Replies {
public:
    // What one API reply said.
    struct Reply {
        bool success = false;
        QJsonObject object;
        std::optional<qrv::Error> error;
    };

    static constexpr const char* errorDomain = "com.quorvel.upload";

    // The reply rule of the API calls: success only for HTTP 200 with a non-empty body that
    // parses as JSON; a body that does not parse fails with the parser's error; a reply that is
    // no HTTP reply fails with the transport's error; another HTTP status fails without one.
    static Reply read(std::optional<int> httpStatus, const QByteArray& body,
                      const std::optional<qrv::Error>& transportError);

    // A string value; absent, or of another type, reads as none.
    static std::optional<QString> string(const QJsonObject& object, const QString& key);
    // An integer value, exact past 2^53; absent, fractional or of another type reads as none.
    static std::optional<qint64> integer(const QJsonObject& object, const QString& key);
    // An address that may receive a token: https, or http to this machine only. Reads the key
    // into `url`, or answers why it cannot be used.
    static std::optional<qrv::Error> readServiceURL(const QJsonObject& object, const QString& key, QUrl& url);
    static bool isServiceURL(const QUrl& url);
    // A success reply without a usable value for `key`.
    static qrv::Error badReply(const QString& key);
    // An address that a token must not go to.
    static qrv::Error insecureAddress(const QString& key);

    // The error of a refused upload: code the HTTP status, the failure reason the reply's
    // compact JSON (empty when the body is not JSON).
    static qrv::Error serviceError(int httpStatus, const QByteArray& body);
    // The body as compact JSON, or none when it does not parse.
    static std::optional<QByteArray> compactJSON(const QByteArray& body);
};
