#pragma once

#include "LiveBroadcast.h"
#include "LiveStream.h"
#include "QRVClientApiHandler.h"
#include "QRVExport.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QRV_EXPORT QRVYoutubeClientApiHandlerDelegate {
public:
    virtual ~QRVYoutubeClientApiHandlerDelegate() = default;
    // One entry of an API error answer's "errors" list.
    virtual void didFindApiError(const nlohmann::json& error) = 0;
};

// The YouTube live-streaming API (version 3): broadcasts, streams and the account's identity.
// Completions and delegate calls run on the request queue.
class QRV_EXPORT QRVYoutubeClientApiHandler : public QRVClientApiHandler {
public:
    using QueryParameters = std::vector<std::pair<std::string, std::string>>;
    using BroadcastsCompletion =
        std::function<void(std::optional<std::vector<std::shared_ptr<LiveBroadcast>>>)>;
    using StreamsCompletion = std::function<void(std::optional<std::vector<std::shared_ptr<LiveStream>>>)>;
    using Done = std::function<void()>;

    QRVYoutubeClientApiHandler();
    std::string description() const override { return "QRVYoutubeClientApiHandler"; }

    // {"user_id", "user_name"}, or nil after the shown warning "Failed to get user infos".
    void getUserInfosWithCompletionHandler(JSONCompletion completionHandler) override;

    // The operations without a result take an optional `done`, run on the request queue once
    // the answer has been handled (or the request has failed).
    void insertLiveStream(const std::shared_ptr<LiveStream>& stream, Done done = {});
    void getLiveStreamsWithQueryParameters(const QueryParameters& parameters,
                                           StreamsCompletion completionHandler);
    void updateLiveStream(const std::shared_ptr<LiveStream>& stream, Done done = {});
    void deleteLiveStream(const std::shared_ptr<LiveStream>& stream, Done done = {});
    void insertLiveBroadcast(const std::shared_ptr<LiveBroadcast>& broadcast,
                             JSONCompletion completionHandler);
    void getLiveBroadcastsWithQueryParameters(const QueryParameters& parameters,
                                              BroadcastsCompletion completionHandler);
    void updateLiveBroadcast(const std::shared_ptr<LiveBroadcast>& broadcast, Done done = {});
    void deleteLiveBroadcast(const std::shared_ptr<LiveBroadcast>&) {}
    void bindLiveBroadcast(const std::shared_ptr<LiveBroadcast>& broadcast,
                           const std::shared_ptr<LiveStream>& stream, Done done = {});

    // The public watch page with "%@" in place of the video identifier.
    std::optional<std::string> browserBaseURLString() const override;
    // "2026-03-01T18:30:00+01:00" in the system's time zone ("Z" for UTC).
    static std::string iso8601DateStringFromDate(std::chrono::system_clock::time_point date);

    std::shared_ptr<QRVYoutubeClientApiHandlerDelegate> youtubeClientDelegate() const;
    void setYoutubeClientDelegate(std::weak_ptr<QRVYoutubeClientApiHandlerDelegate> delegate);
    std::vector<std::shared_ptr<LiveStream>> availableStreams() const;
    void setAvailableStreams(std::vector<std::shared_ptr<LiveStream>> streams);

    // Reading a listing answer: the "errors" of an error answer (empty when it is none), and one
    // model per object in "items" (nullopt when "items" is absent or no array).
    static std::vector<nlohmann::json> apiErrorsFromAnswer(const nlohmann::json& answer);
    static bool isErrorAnswer(const nlohmann::json& answer);
    static std::optional<std::vector<std::shared_ptr<LiveBroadcast>>>
    broadcastsFromAnswer(const nlohmann::json& answer);
    static std::optional<std::vector<std::shared_ptr<LiveStream>>>
    streamsFromAnswer(const nlohmann::json& answer);

private:
    std::vector<std::string> requestHeaders() const { return authorizationHeaders(); }
    // Reports an error answer's entries to the delegate and the log; true when it was one.
    bool reportApiErrors(const nlohmann::json& answer);

    mutable std::mutex fieldsMutex_;
    std::weak_ptr<QRVYoutubeClientApiHandlerDelegate> youtubeClientDelegate_;
    std::vector<std::shared_ptr<LiveStream>> availableStreams_;
};
