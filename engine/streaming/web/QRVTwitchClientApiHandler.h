#pragma once

#include "QRVClientApiHandler.h"
#include "QRVExport.h"

#include <string>

// Twitch's version-5 API: ingest servers, the user's channel and its title. Every request sends
// "Content-Type: application/json", "Accept" = oldApiAcceptHeader() and "Client-ID"; a failed
// transfer or any status but 200 logs "HTTP Error code: <code> with message: <text>" (warning)
// and completes with nil. Completions run on the request queue.
class QRV_EXPORT QRVTwitchClientApiHandler : public QRVClientApiHandler {
public:
    QRVTwitchClientApiHandler();
    std::string description() const override { return "QRVTwitchClientApiHandler"; }

    void getIngestServerListWithCompletionHandler(JSONCompletion completionHandler);
    // The answer's "_id" (a string or a number) becomes channelID().
    void getUserChannelWithCompletionHandler(JSONCompletion completionHandler);
    // `done` (optional) runs on the request queue when the answer has been handled.
    void updateChannelTitleWithName(const std::string& title, std::function<void()> done = {});

    std::string oldApiUrl() const;
    void setOldApiUrl(std::string value);
    std::string oldApiAcceptHeader() const;
    void setOldApiAcceptHeader(std::string value);
    std::string channelID() const;
    void setChannelID(std::string value);

    // The channel identifier of a channel answer, or nullopt.
    static std::optional<std::string> channelIDFromAnswer(const nlohmann::json& answer);

private:
    void send(const std::string& method, const std::string& url, const std::string& authorizationScheme,
              std::function<void(std::optional<nlohmann::json>)> completion);

    mutable std::mutex twitchMutex_;
    std::string oldApiUrl_;
    std::string oldApiAcceptHeader_ = "application/vnd.twitchtv.v5+json";
    std::string channelID_;
};
