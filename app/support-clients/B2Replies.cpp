/*
 * Turns the raw status, body and transport error of a B2 API call into a parsed JSON object or a
 * qrv::Error, and pulls typed values out of that object without trusting their types. The field
 * readers answer none on any mismatch. The address readers build on them, turning a none into
 * badReply and an address that fails ServiceAddress::mayCarrySecrets into insecureAddress.
 * serviceError and compactJSON build the error for a refused upload from the status and whatever
 * JSON the body holds.
 */
#include "B2Replies.h"

#include "ServiceAddress.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

namespace {

// Wraps a JSON parse failure in a Cocoa-style error, with Qt's parser message as the failure
// reason.
qrv::Error parserError(const QJsonParseError& parseError) {
    return qrv::Error{"NSCocoaErrorDomain", 3840,
                      "The data couldn’t be read because it isn’t in the correct format.",
                      parseError.errorString().toStdString()};
}

} // namespace

B2Replies::Reply B2Replies::read(std::optional<int> httpStatus, const QByteArray& body,
                                 const std::optional<qrv::Error>& transportError) {
    // No status means no HTTP reply: the transport's error is passed through as it is, and it may
    // itself be none.
    if (!httpStatus) {
        return {false, {}, transportError};
    }
    // Any other status, or an empty 200, fails with no error at all; a 401 with a JSON body, for
    // example, is not parsed here.
    if (*httpStatus != 200 || body.isEmpty()) {
        return {};
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // A top-level array parses without error, and document.object() then gives an empty object, so
    // every later lookup on such a reply reads none.
    if (parseError.error != QJsonParseError::NoError) {
        return {false, {}, parserError(parseError)};
    }
    return {true, document.object(), std::nullopt};
}

std::optional<QString> B2Replies::string(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    // Null, a number or a missing key all read as none, so callers need not tell absent from
    // mistyped.
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

std::optional<qint64> B2Replies::integer(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    // QJsonValue holds every JSON number as a double, so isDouble is the only type test; whole
    // numbers are told apart below.
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // toInteger answers its default for a fraction or a value out of range; two different
    // defaults tell a real value from that answer.
    const qint64 first = value.toInteger(0);
    const qint64 second = value.toInteger(1);
    // Example: 3.5 gives 0 and then 1 and reads as none, while 42 gives 42 both times.
    if (first != second) {
        return std::nullopt;
    }
    return first;
}

bool B2Replies::isServiceURL(const QUrl& url) {
    return ServiceAddress::mayCarrySecrets(url);
}

std::optional<qrv::Error> B2Replies::readServiceURL(const QJsonObject& object, const QString& key,
                                                    QUrl& url) {
    const auto text = string(object, key);
    if (!text) {
        return badReply(key);
    }
    // StrictMode leaves a malformed address invalid instead of repairing it, so it fails the check
    // below.
    url = QUrl(*text, QUrl::StrictMode);
    // An address without a host, such as a relative path, is rejected as well.
    if (!url.isValid() || url.host().isEmpty()) {
        return badReply(key);
    }
    if (!isServiceURL(url)) {
        return insecureAddress(key);
    }
    return std::nullopt;
}

std::optional<qrv::Error> B2Replies::readUploadAddress(const QJsonObject& object, QString& url,
                                                       QString& token) {
    QUrl address;
    // The address is checked first, so a reply missing both values reports uploadUrl.
    if (auto problem = readServiceURL(object, QStringLiteral("uploadUrl"), address)) {
        return problem;
    }
    const auto value = string(object, QStringLiteral("authorizationToken"));
    if (!value) {
        return badReply(QStringLiteral("authorizationToken"));
    }
    // The outputs are written only once both values are usable; on any failure url and token keep
    // what they held.
    url = address.toString();
    token = *value;
    return std::nullopt;
}

qrv::Error B2Replies::badReply(const QString& key) {
    return {"NSURLErrorDomain", -1011, "The server returned a bad response.",
            "No usable \"" + key.toStdString() + "\" in the reply."};
}

qrv::Error B2Replies::insecureAddress(const QString& key) {
    return {"NSURLErrorDomain", -1022,
            "The resource could not be loaded because a secure connection is required.",
            "The reply's \"" + key.toStdString() + "\" is not an https address."};
}

std::optional<QByteArray> B2Replies::compactJSON(const QByteArray& body) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || document.isNull()) {
        return std::nullopt;
    }
    // Re-serialising drops the body's whitespace, so the failure reason stays on one line.
    return document.toJson(QJsonDocument::Compact);
}

qrv::Error B2Replies::serviceError(int httpStatus, const QByteArray& body) {
    const auto json = compactJSON(body);
    // Example: a 403 reads "The operation couldn’t be completed. (" then errorDomain then " error
    // 403.)".
    const std::string description = "The operation couldn’t be completed. (" + std::string(errorDomain) +
                                    " error " + std::to_string(httpStatus) + ".)";
    // The status doubles as the error code; a body that is not JSON leaves the failure reason
    // empty instead of echoing raw bytes.
    return qrv::Error{errorDomain, httpStatus, description, json ? json->toStdString() : std::string()};
}
