/*
 * Builds the YouTube Data API requests that read the signed-in user's identity and that insert,
 * list, update, delete and bind live streams and live broadcasts. It turns the answers into
 * LiveStream and LiveBroadcast models. Each request is a QRVWebRequest on the API base set at
 * construction, carrying requestHeaders(), and is handed to performRequest, whose callback reads
 * the optional JSON answer. The listings pass error answers to reportApiErrors, which forwards
 * each error to the delegate; the inserts copy the new id onto the model. The delegate and the
 * stream list are shared fields guarded by fieldsMutex_.
 */
#include "QRVYoutubeClientApiHandler.h"

#include "QRVWebJSON.h"

#include <ctime>

using nlohmann::json;
namespace wj = qrv::webjson;

namespace {

const char* const kStreamParts = "id,snippet,cdn,contentDetails,status";
const char* const kBroadcastParts = "id,snippet,contentDetails,status";

// An absent or non-array items member gives nullopt, while an empty array gives an empty vector.
// Entries that are not objects are skipped, so items [{…}, 3, {…}] yields two models.
template <typename Model>
std::optional<std::vector<std::shared_ptr<Model>>> modelsFromItems(const json& answer) {
    const json* items = wj::array(answer, "items");
    if (items == nullptr) {
        return std::nullopt;
    }
    std::vector<std::shared_ptr<Model>> out;
    for (const auto& item : *items) {
        if (item.is_object()) {
            out.push_back(std::make_shared<Model>(item));
        }
    }
    return out;
}

} // namespace

QRVYoutubeClientApiHandler::QRVYoutubeClientApiHandler() {
    setApiURLString(webSettings().youtube.apiBaseURI);
}

// The completion gets nullopt when there is no JSON answer or no string id. Otherwise it gets an
// object with user_id, plus user_name only when name is a string, so {"id":"7"} becomes
// {"user_id":"7"}. The callback logs through this, so the handler must outlive the request.
void QRVYoutubeClientApiHandler::getUserInfosWithCompletionHandler(JSONCompletion completionHandler) {
    QRVWebRequest r;
    r.url = apiURLString() + "/oauth2/v1/userinfo";
    r.queryItems = {{"fields", "id,name,email"}};
    r.headers = requestHeaders();
    performRequest(std::move(r),
                   [this, completionHandler = std::move(completionHandler)](const QRVQueryResult& res) {
                       const auto id = res.json ? wj::string(*res.json, "id") : std::nullopt;
                       if (!id) {
                           logger().warnWithMessage("Failed to get user infos", description(), true);
                           if (completionHandler) {
                               completionHandler(std::nullopt);
                           }
                           return;
                       }
                       json info = {{"user_id", *id}};
                       if (auto name = wj::string(*res.json, "name")) {
                           info["user_name"] = *name;
                       }
                       if (completionHandler) {
                           completionHandler(std::move(info));
                       }
                   });
}

// The model's id changes only when the answer carries a string id; an error answer or a failed
// exchange leaves it as it was. done runs in every case and carries no result.
void QRVYoutubeClientApiHandler::insertLiveStream(const std::shared_ptr<LiveStream>& stream, Done done) {
    QRVWebRequest r;
    r.url = apiURLString() + "/youtube/v3/liveStreams";
    r.method = "POST";
    r.queryItems = {{"part", kStreamParts}};
    r.body = stream->JSONObject();
    r.headers = requestHeaders();
    performRequest(std::move(r), [stream, done = std::move(done)](const QRVQueryResult& res) {
        if (res.json) {
            if (auto id = wj::string(*res.json, "id")) {
                stream->setID(*id);
            }
        }
        if (done) {
            done();
        }
    });
}

// Any member named error counts, whatever its type.
bool QRVYoutubeClientApiHandler::isErrorAnswer(const json& answer) {
    return wj::member(answer, "error") != nullptr;
}

// Only the object entries of error.errors are returned. When error is not an object or has no
// errors array the list is empty, so reportApiErrors can return true without telling the delegate
// anything.
std::vector<json> QRVYoutubeClientApiHandler::apiErrorsFromAnswer(const json& answer) {
    std::vector<json> out;
    const json* error = wj::object(answer, "error");
    const json* errors = error != nullptr ? wj::array(*error, "errors") : nullptr;
    if (errors == nullptr) {
        return out;
    }
    for (const auto& e : *errors) {
        if (e.is_object()) {
            out.push_back(e);
        }
    }
    return out;
}

// Returns true for every error answer, which the listings treat as failure. The delegate is
// fetched once for the whole list, and each error is also logged with its message, or an empty one
// when it has none.
bool QRVYoutubeClientApiHandler::reportApiErrors(const json& answer) {
    if (!isErrorAnswer(answer)) {
        return false;
    }
    auto d = youtubeClientDelegate();
    for (const auto& e : apiErrorsFromAnswer(answer)) {
        if (d) {
            d->didFindApiError(e);
        }
        logger().debugWithMessage(wj::string(e, "message").value_or(""), description());
    }
    return true;
}

std::optional<std::vector<std::shared_ptr<LiveBroadcast>>>
QRVYoutubeClientApiHandler::broadcastsFromAnswer(const json& answer) {
    return modelsFromItems<LiveBroadcast>(answer);
}

std::optional<std::vector<std::shared_ptr<LiveStream>>>
QRVYoutubeClientApiHandler::streamsFromAnswer(const json& answer) {
    return modelsFromItems<LiveStream>(answer);
}

// Caller parameters are appended after part, so a part entry among them is sent in addition to
// kStreamParts, not in place of it.
void QRVYoutubeClientApiHandler::getLiveStreamsWithQueryParameters(const QueryParameters& parameters,
                                                                   StreamsCompletion completionHandler) {
    QRVWebRequest r;
    r.url = apiURLString() + "/youtube/v3/liveStreams";
    r.queryItems = {{"part", kStreamParts}};
    for (const auto& [k, v] : parameters) {
        r.queryItems.push_back({k, v});
    }
    r.headers = requestHeaders();
    performRequest(
        std::move(r), [this, completionHandler = std::move(completionHandler)](const QRVQueryResult& res) {
            std::optional<std::vector<std::shared_ptr<LiveStream>>> out;
            // An error answer is a failed listing, as for broadcasts.
            if (res.json && !reportApiErrors(*res.json)) {
                // A successful answer without items counts as an empty listing, not a failure.
                out = streamsFromAnswer(*res.json).value_or(std::vector<std::shared_ptr<LiveStream>>{});
            }
            if (completionHandler) {
                completionHandler(std::move(out));
            }
        });
}

// The answer is ignored, so done cannot tell success from failure.
void QRVYoutubeClientApiHandler::updateLiveStream(const std::shared_ptr<LiveStream>& stream, Done done) {
    QRVWebRequest r;
    r.url = apiURLString() + "/youtube/v3/liveStreams";
    r.method = "PUT";
    r.queryItems = {{"part", kStreamParts}};
    r.body = stream->JSONObject();
    r.headers = requestHeaders();
    performRequest(std::move(r), [done = std::move(done)](const QRVQueryResult&) {
        if (done) {
            done();
        }
    });
}

void QRVYoutubeClientApiHandler::deleteLiveStream(const std::shared_ptr<LiveStream>& stream, Done done) {
    QRVWebRequest r;
    r.url = apiURLString() + "/youtube/v3/liveStreams";
    r.method = "DELETE";
    // A stream without an ID is sent with an empty id value.
    r.queryItems = {{"id", stream->ID().value_or("")}};
    r.headers = requestHeaders();
    performRequest(std::move(r), [done = std::move(done)](const QRVQueryResult&) {
        if (done) {
            done();
        }
    });
}

// Unlike insertLiveStream, the completion gets the raw answer, error answers included, or nullopt
// when none was parsed, so the caller decides what failed.
void QRVYoutubeClientApiHandler::insertLiveBroadcast(const std::shared_ptr<LiveBroadcast>& broadcast,
                                                     JSONCompletion completionHandler) {
    QRVWebRequest r;
    r.url = apiURLString() + "/youtube/v3/liveBroadcasts";
    r.method = "POST";
    r.queryItems = {{"part", kBroadcastParts}};
    r.body = broadcast->JSONObject();
    r.headers = requestHeaders();
    performRequest(std::move(r),
                   [broadcast, completionHandler = std::move(completionHandler)](const QRVQueryResult& res) {
                       if (res.json) {
                           if (auto id = wj::string(*res.json, "id")) {
                               broadcast->setID(*id);
                           }
                       }
                       if (completionHandler) {
                           completionHandler(res.json);
                       }
                   });
}

// Same rules as the stream listing, except that a missing items member is logged before it becomes
// an empty vector.
void QRVYoutubeClientApiHandler::getLiveBroadcastsWithQueryParameters(
    const QueryParameters& parameters, BroadcastsCompletion completionHandler) {
    QRVWebRequest r;
    r.url = apiURLString() + "/youtube/v3/liveBroadcasts";
    r.queryItems = {{"part", kBroadcastParts}};
    for (const auto& [k, v] : parameters) {
        r.queryItems.push_back({k, v});
    }
    r.headers = requestHeaders();
    performRequest(std::move(r),
                   [this, completionHandler = std::move(completionHandler)](const QRVQueryResult& res) {
                       std::optional<std::vector<std::shared_ptr<LiveBroadcast>>> out;
                       if (res.json && !reportApiErrors(*res.json)) {
                           out = broadcastsFromAnswer(*res.json);
                           if (!out) {
                               logger().debugWithMessage("No broadcast items", description());
                               out.emplace();
                           }
                       }
                       if (completionHandler) {
                           completionHandler(std::move(out));
                       }
                   });
}

void QRVYoutubeClientApiHandler::updateLiveBroadcast(const std::shared_ptr<LiveBroadcast>& broadcast,
                                                     Done done) {
    QRVWebRequest r;
    r.url = apiURLString() + "/youtube/v3/liveBroadcasts";
    r.method = "PUT";
    r.queryItems = {{"part", kBroadcastParts}};
    r.body = broadcast->JSONObject();
    r.headers = requestHeaders();
    performRequest(std::move(r), [done = std::move(done)](const QRVQueryResult&) {
        if (done) {
            done();
        }
    });
}

// Either pointer may be null. Unless both IDs are present and non-empty, no request is made, and
// the log line and done are handed to asyncOnQueue instead of running here.
void QRVYoutubeClientApiHandler::bindLiveBroadcast(const std::shared_ptr<LiveBroadcast>& broadcast,
                                                   const std::shared_ptr<LiveStream>& stream, Done done) {
    const auto broadcastID = broadcast ? broadcast->ID() : std::nullopt;
    const auto streamID = stream ? stream->ID() : std::nullopt;
    if (!broadcastID || broadcastID->empty() || !streamID || streamID->empty()) {
        asyncOnQueue([this, done = std::move(done)] {
            logger().debugWithMessage("Broadcast ID or Stream ID not set", description());
            if (done) {
                done();
            }
        });
        return;
    }
    // The API's bind call: the broadcast and the stream named in the query.
    QRVWebRequest r;
    r.url = apiURLString() + "/youtube/v3/liveBroadcasts/bind";
    r.method = "POST";
    r.queryItems = {{"part", kBroadcastParts}, {"id", *broadcastID}, {"streamId", *streamID}};
    r.headers = requestHeaders();
    performRequest(std::move(r), [done = std::move(done)](const QRVQueryResult&) {
        if (done) {
            done();
        }
    });
}

// The format is returned as stored, with %@ still in it; an empty format reads as no browser
// address.
std::optional<std::string> QRVYoutubeClientApiHandler::browserBaseURLString() const {
    const std::string& f = webSettings().youtubeWatchURLFormat;
    return f.empty() ? std::nullopt : std::optional<std::string>(f);
}

// Writes local time with its UTC offset, dropping any seconds of the offset. An offset of 19800 s
// gives 19800/3600 = 5 hours and (19800%3600)/60 = 30 minutes, so "+05:30"; -18000 gives "-05:00";
// zero gives a trailing Z. localtime_r and tm_gmtoff are POSIX-side extensions, not standard C++.
std::string
QRVYoutubeClientApiHandler::iso8601DateStringFromDate(std::chrono::system_clock::time_point date) {
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = local.tm_gmtoff;
    if (offset == 0) {
        return std::string(text) + "Z";
    }
    const long a = offset < 0 ? -offset : offset;
    char zone[40];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', a / 3600, (a % 3600) / 60);
    return std::string(text) + zone;
}

// The delegate is held weakly; once it is destroyed this returns null and reportApiErrors skips
// the delegate call.
std::shared_ptr<QRVYoutubeClientApiHandlerDelegate>
QRVYoutubeClientApiHandler::youtubeClientDelegate() const {
    std::lock_guard lock(fieldsMutex_);
    return youtubeClientDelegate_.lock();
}

void QRVYoutubeClientApiHandler::setYoutubeClientDelegate(
    std::weak_ptr<QRVYoutubeClientApiHandlerDelegate> delegate) {
    std::lock_guard lock(fieldsMutex_);
    youtubeClientDelegate_ = std::move(delegate);
}

// Copies the vector under the lock; the LiveStream objects themselves stay shared with the
// handler.
std::vector<std::shared_ptr<LiveStream>> QRVYoutubeClientApiHandler::availableStreams() const {
    std::lock_guard lock(fieldsMutex_);
    return availableStreams_;
}

void QRVYoutubeClientApiHandler::setAvailableStreams(std::vector<std::shared_ptr<LiveStream>> streams) {
    std::lock_guard lock(fieldsMutex_);
    availableStreams_ = std::move(streams);
}
