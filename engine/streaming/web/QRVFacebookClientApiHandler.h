#pragma once

#include "QRVClientApiHandler.h"
#include "QRVExport.h"

#include <string>

// Keys of a live video's settings in a preset's event dictionary.
QRV_EXPORT extern const char* const QRVFacebookIsAmbientStreamKey; // "stream_type"
QRV_EXPORT extern const char* const QRVFacebookPrivacyKey;         // "privacy"
QRV_EXPORT extern const char* const QRVFacebookIsSavedForVODKey;   // "save_vod"
QRV_EXPORT extern const char* const QRVFacebookTagsKey;            // "content_tags"

// The Facebook Graph API: the user's identity, groups, events and pages, and live videos.
// Completions run on the request queue. Lists read only the first page of each "data" answer;
// further pages ("paging") are not followed.
class QRV_EXPORT QRVFacebookClientApiHandler : public QRVClientApiHandler {
public:
    QRVFacebookClientApiHandler();
    std::string description() const override { return "QRVFacebookClientApiHandler"; }

    // GET "/me", then its groups, events and pages at once. Completes with {"user_id",
    // "user_name", "user_pages", "user_events"}; nil when "/me" fails or has no "id". A failed
    // list is left empty. Pages carry their "access_token": the result is never logged.
    void getUserInfosWithCompletionHandler(JSONCompletion completionHandler) override;
    // Creates a live video on the event's "fb_postToID" node (the user, "me", when unset) with
    // the event's title, description and "fb_isContinious"; completes with the created video
    // ({"id", "stream_url", "secure_stream_url"}) or nil.
    void startLiveStreamWithEventDictionary(const nlohmann::json& event, JSONCompletion completionHandler);
    // `done` (optional) runs on the request queue when the answer has been handled.
    void endLiveStreamWithID(const std::string& liveVideoID, std::function<void()> done = {});
    std::optional<std::string> browserURL() const { return std::nullopt; }

    nlohmann::json userGroups() const;
    nlohmann::json userPages() const;
    nlohmann::json userEvents() const;

    // The entries of a "data" list answer, each with the given keys when they are strings;
    // an absent or malformed list gives none.
    static nlohmann::json entriesFromDataAnswer(const nlohmann::json& answer,
                                                const std::vector<std::string>& keys);
    // The query items of a live-video creation for `event`, in order.
    static std::vector<QRVQueryItem> liveVideoQueryItems(const nlohmann::json& event,
                                                         const std::string& appID);

private:
    mutable std::mutex facebookMutex_;
    nlohmann::json userGroups_;
    nlohmann::json userPages_;
    nlohmann::json userEvents_;
};
