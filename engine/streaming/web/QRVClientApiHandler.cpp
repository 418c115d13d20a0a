/*
 * Keeps an API URL and an access token behind one mutex and builds an Authorization header from
 * the token. Both info requests call their handler at once with no data.
 */
#include "QRVClientApiHandler.h"

void QRVClientApiHandler::getUserInfosWithCompletionHandler(JSONCompletion completionHandler) {
    if (completionHandler) {
        completionHandler(std::nullopt);
    }
}

void QRVClientApiHandler::getStreamInfosWithCompletionHandler(JSONCompletion completionHandler) {
    if (completionHandler) {
        completionHandler(std::nullopt);
    }
}

std::string QRVClientApiHandler::apiURLString() const {
    std::lock_guard lock(mutex_);
    return apiURLString_;
}

void QRVClientApiHandler::setApiURLString(std::string value) {
    std::lock_guard lock(mutex_);
    apiURLString_ = std::move(value);
}

std::optional<std::string> QRVClientApiHandler::accessToken() const {
    std::lock_guard lock(mutex_);
    return accessToken_;
}

void QRVClientApiHandler::setAccessToken(std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    accessToken_ = std::move(value);
}

// Returns no header when the token is nil or empty. Otherwise it returns one line: scheme "Bearer"
// with token abc gives "Authorization: Bearer abc".
std::vector<std::string> QRVClientApiHandler::authorizationHeaders(const char* scheme) const {
    // Goes through accessToken(), so the token is copied under the lock.
    auto token = accessToken();
    if (!token || token->empty()) {
        return {};
    }
    return {std::string("Authorization: ") + scheme + " " + *token};
}
