/*
 * Wraps the Facebook Graph API on top of the base client. Each call joins the API base, a
 * percent-encoded node and a path, and sends the stored token as a bearer header. Fetching the
 * user asks "/me" first; only when that yields an id does it request groups, events and pages at
 * once, gather them into one result and cache them under facebookMutex_ for the three getters.
 * Live videos are created on a chosen node and ended by id, and their answers are passed through
 * unchecked.
 */
#include "QRVFacebookClientApiHandler.h"

#include "QRVWebJSON.h"
#include "Url.h"

using nlohmann::json;
namespace wj = qrv::webjson;

const char* const QRVFacebookIsAmbientStreamKey = "stream_type";
const char* const QRVFacebookPrivacyKey = "privacy";
const char* const QRVFacebookIsSavedForVODKey = "save_vod";
const char* const QRVFacebookTagsKey = "content_tags";

QRVFacebookClientApiHandler::QRVFacebookClientApiHandler() {
    setApiURLString(webSettings().facebook.apiBaseURI);
}

// Keeps only string values of the listed keys and drops items left with none. Example: data
// [{"id":"1","name":"A"},{"id":7}] with keys id and name gives [{"id":"1","name":"A"}], since the
// numeric id of the second item is not a string.
json QRVFacebookClientApiHandler::entriesFromDataAnswer(const json& answer,
                                                        const std::vector<std::string>& keys) {
    json out = json::array();
    const json* data = wj::array(answer, "data");
    if (data == nullptr) {
        return out;
    }
    for (const auto& item : *data) {
        json entry = json::object();
        for (const auto& k : keys) {
            if (auto v = wj::string(item, k)) {
                entry[k] = *v;
            }
        }
        if (!entry.empty()) {
            out.push_back(std::move(entry));
        }
    }
    return out;
}

void QRVFacebookClientApiHandler::getUserInfosWithCompletionHandler(JSONCompletion completionHandler) {
    QRVWebRequest me;
    me.url = apiURLString() + "/me";
    me.queryItems = {{"fields", "id,name,email"}};
    me.headers = authorizationHeaders();
    performRequest(
        std::move(me), [this, completionHandler = std::move(completionHandler)](const QRVQueryResult& res) {
            // Without a JSON answer, or with a missing or empty "id", the lists are never
            // requested and the caller gets nil.
            const auto id = res.json ? wj::string(*res.json, "id") : std::nullopt;
            if (!id || id->empty()) {
                if (completionHandler) {
                    completionHandler(std::nullopt);
                }
                return;
            }
            // The three lists are gathered on the request queue, where every answer arrives.
            struct Gathered {
                json groups = json::array(), events = json::array(), pages = json::array();
                // Counts the list answers still expected; the shared pointer keeps this state
                // alive until the last of the three callbacks has run.
                int pending = 3;
            };
            auto g = std::make_shared<Gathered>();
            json result = {{"user_id", *id}};
            if (auto name = wj::string(*res.json, "name")) {
                result["user_name"] = *name;
            }
            // Each list callback holds its own copy of this lambda and of result, but all copies
            // share g, so only the copy whose decrement reaches zero stores the lists and
            // completes, once.
            auto finish = [this, g, result, completionHandler]() mutable {
                if (--g->pending > 0) {
                    return;
                }
                {
                    std::lock_guard lock(facebookMutex_);
                    // The cache is replaced wholesale, so a list whose request failed overwrites
                    // any earlier cached entries with an empty array.
                    userGroups_ = g->groups;
                    userEvents_ = g->events;
                    userPages_ = g->pages;
                }
                // Groups are cached but not put in the result; callers reach them only through
                // userGroups().
                result["user_pages"] = g->pages;
                result["user_events"] = g->events;
                if (completionHandler) {
                    completionHandler(std::move(result));
                }
            };
            const std::string node = apiURLString() + "/" + qrv::percentEncode(*id);
            // Each row names the path, the Gathered member its answer fills (a pointer to member)
            // and the keys kept; pages also keep their "access_token".
            const struct {
                const char* path;
                json Gathered::*list;
                std::vector<std::string> keys;
            } lists[] = {{"/groups", &Gathered::groups, {"id", "name"}},
                         {"/events", &Gathered::events, {"id", "name"}},
                         {"/accounts", &Gathered::pages, {"id", "name", "access_token"}}};
            for (const auto& l : lists) {
                QRVWebRequest r;
                r.url = node + l.path;
                r.headers = authorizationHeaders();
                performRequest(std::move(r),
                               [g, list = l.list, keys = l.keys, finish](const QRVQueryResult& a) mutable {
                                   // A failed or non-JSON answer leaves that list an empty array
                                   // but still counts down, so one failed list does not hold back
                                   // the result.
                                   if (a.json) {
                                       (*g).*list = entriesFromDataAnswer(*a.json, keys);
                                   }
                                   finish();
                               });
            }
        });
}

// Example: event {"title":"T","fb_isContinious":true} with appID "42" gives status=LIVE_NOW,
// stop_on_delete_stream=true, attribution_app_id=42, title=T, stream_type=AMBIENT; an empty appID
// or an absent key leaves its item out.
std::vector<QRVQueryItem> QRVFacebookClientApiHandler::liveVideoQueryItems(const json& event,
                                                                           const std::string& appID) {
    std::vector<QRVQueryItem> items = {{"status", "LIVE_NOW"}, {"stop_on_delete_stream", "true"}};
    if (!appID.empty()) {
        items.push_back({"attribution_app_id", appID});
    }
    if (auto title = wj::string(event, "title")) {
        items.push_back({"title", *title});
    }
    if (auto description = wj::string(event, "description")) {
        items.push_back({"description", *description});
    }
    if (auto continuous = wj::boolean(event, "fb_isContinious")) {
        items.push_back({QRVFacebookIsAmbientStreamKey, *continuous ? "AMBIENT" : "REGULAR"});
    }
    return items;
}

void QRVFacebookClientApiHandler::startLiveStreamWithEventDictionary(const json& event,
                                                                     JSONCompletion completionHandler) {
    auto node = wj::string(event, "fb_postToID");
    if (!node || node->empty()) {
        node = "me";
    }
    QRVWebRequest r;
    r.url = apiURLString() + "/" + qrv::percentEncode(*node) + "/live_videos";
    r.method = "POST";
    r.queryItems = liveVideoQueryItems(event, webSettings().facebook.clientID);
    r.headers = authorizationHeaders();
    // The answer JSON, or its absence, goes to the caller unchanged; nothing here checks that it
    // holds an "id".
    performRequest(std::move(r),
                   [completionHandler = std::move(completionHandler)](const QRVQueryResult& res) {
                       if (completionHandler) {
                           completionHandler(res.json);
                       }
                   });
}

// Posts end_live_video=true to the video's own node; done runs whatever the answer, so it signals
// that the request finished, not that it succeeded.
void QRVFacebookClientApiHandler::endLiveStreamWithID(const std::string& liveVideoID,
                                                      std::function<void()> done) {
    QRVWebRequest r;
    r.url = apiURLString() + "/" + qrv::percentEncode(liveVideoID);
    r.method = "POST";
    r.queryItems = {{"end_live_video", "true"}};
    r.headers = authorizationHeaders();
    performRequest(std::move(r), [done = std::move(done)](const QRVQueryResult&) {
        if (done) {
            done();
        }
    });
}

// Copies are taken under the lock; before the first completed fetch these hold JSON null rather
// than empty arrays.
json QRVFacebookClientApiHandler::userGroups() const {
    std::lock_guard lock(facebookMutex_);
    return userGroups_;
}

json QRVFacebookClientApiHandler::userPages() const {
    std::lock_guard lock(facebookMutex_);
    return userPages_;
}

json QRVFacebookClientApiHandler::userEvents() const {
    std::lock_guard lock(facebookMutex_);
    return userEvents_;
}
