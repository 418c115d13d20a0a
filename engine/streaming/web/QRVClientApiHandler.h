#pragma once

#include "QRVExport.h"
#include "QRVQueryHandler.h"

#include <mutex>
#include <optional>
#include <string>

// The common base of the platform API clients: a base address and the account's access token,
// which every call sends as "Authorization: Bearer <token>".
class QRV_EXPORT QRVClientApiHandler : public QRVQueryHandler {
public:
    QRVClientApiHandler() = default;

    std::string description() const override { return "QRVClientApiHandler"; }

    // The base versions answer nil at once, on the caller's thread.
    virtual void getUserInfosWithCompletionHandler(JSONCompletion completionHandler);
    virtual void getStreamInfosWithCompletionHandler(JSONCompletion completionHandler);
    virtual std::optional<std::string> browserBaseURLString() const { return std::nullopt; }

    std::string apiURLString() const;
    void setApiURLString(std::string value);
    std::optional<std::string> accessToken() const;
    void setAccessToken(std::optional<std::string> value);

protected:
    // The Authorization header, or none without a token.
    std::vector<std::string> authorizationHeaders(const char* scheme = "Bearer") const;

private:
    mutable std::mutex mutex_;
    std::string apiURLString_;
    std::optional<std::string> accessToken_;
};
