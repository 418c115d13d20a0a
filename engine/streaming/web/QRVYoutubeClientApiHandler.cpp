#include "QRVYoutubeClientApiHandler.h"

#include "QRVWebJSON.h"

#include <ctime>

using nlohmann::json;
namespace wj = qrv::webjson;

namespace {

const char* const kStreamParts = "id,snippet,cdn,contentDetails,status";
const char* const kBroadcastParts = "id,snippet,contentDetails,status";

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

// A completion that only signals `done`.
QRVQueryHandler::ResultCompletion thenDone(QRVYoutubeClientApiHandler::Done done) {
    return [done = std::move(done)](const QRVQueryResult&) {
        if (done) {
            done();
        }
    };
}

// Takes the identifier the API gave a resource it created.
template <typename Model> void adoptID(Model& model, const QRVQueryResult& res) {
    if (res.json) {
        if (auto id = wj::string(*res.json, "id")) {
            model.setID(*id);
        }
    }
}

// A listing's query: the parts to answer with, then the caller's filters.
std::vector<QRVQueryItem> listingItems(const char* parts,
                                       const QRVYoutubeClientApiHandler::QueryParameters& parameters) {
    std::vector<QRVQueryItem> items = {{"part", parts}};
    for (const auto& [k, v] : parameters) {
        items.push_back({k, v});
    }
    return items;
}

} // namespace

QRVYoutubeClientApiHandler::QRVYoutubeClientApiHandler() {
    setApiURLString(webSettings().youtube.apiBaseURI);
}

QRVWebRequest QRVYoutubeClientApiHandler::apiRequest(const char* path, const char* method,
                                                     std::vector<QRVQueryItem> queryItems) const {
    QRVWebRequest r;
    r.url = apiURLString() + path;
    r.method = method;
    r.queryItems = std::move(queryItems);
    r.headers = requestHeaders();
    return r;
}

void QRVYoutubeClientApiHandler::getUserInfosWithCompletionHandler(JSONCompletion completionHandler) {
    performRequest(apiRequest("/oauth2/v1/userinfo", "GET", {{"fields", "id,name,email"}}),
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

void QRVYoutubeClientApiHandler::insertLiveStream(const std::shared_ptr<LiveStream>& stream, Done done) {
    QRVWebRequest r = apiRequest("/youtube/v3/liveStreams", "POST", {{"part", kStreamParts}});
    r.body = stream->JSONObject();
    performRequest(std::move(r), [stream, done = std::move(done)](const QRVQueryResult& res) {
        adoptID(*stream, res);
        if (done) {
            done();
        }
    });
}

bool QRVYoutubeClientApiHandler::isErrorAnswer(const json& answer) {
    return wj::member(answer, "error") != nullptr;
}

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

void QRVYoutubeClientApiHandler::getLiveStreamsWithQueryParameters(const QueryParameters& parameters,
                                                                   StreamsCompletion completionHandler) {
    performRequest(apiRequest("/youtube/v3/liveStreams", "GET", listingItems(kStreamParts, parameters)),
                   [this, completionHandler = std::move(completionHandler)](const QRVQueryResult& res) {
                       std::optional<std::vector<std::shared_ptr<LiveStream>>> out;
                       // An error answer is a failed listing, as for broadcasts.
                       if (res.json && !reportApiErrors(*res.json)) {
                           out = streamsFromAnswer(*res.json).value_or(
                               std::vector<std::shared_ptr<LiveStream>>{});
                       }
                       if (completionHandler) {
                           completionHandler(std::move(out));
                       }
                   });
}

void QRVYoutubeClientApiHandler::updateLiveStream(const std::shared_ptr<LiveStream>& stream, Done done) {
    QRVWebRequest r = apiRequest("/youtube/v3/liveStreams", "PUT", {{"part", kStreamParts}});
    r.body = stream->JSONObject();
    performRequest(std::move(r), thenDone(std::move(done)));
}

void QRVYoutubeClientApiHandler::deleteLiveStream(const std::shared_ptr<LiveStream>& stream, Done done) {
    performRequest(apiRequest("/youtube/v3/liveStreams", "DELETE", {{"id", stream->ID().value_or("")}}),
                   thenDone(std::move(done)));
}

void QRVYoutubeClientApiHandler::insertLiveBroadcast(const std::shared_ptr<LiveBroadcast>& broadcast,
                                                     JSONCompletion completionHandler) {
    QRVWebRequest r = apiRequest("/youtube/v3/liveBroadcasts", "POST", {{"part", kBroadcastParts}});
    r.body = broadcast->JSONObject();
    performRequest(std::move(r),
                   [broadcast, completionHandler = std::move(completionHandler)](const QRVQueryResult& res) {
                       adoptID(*broadcast, res);
                       if (completionHandler) {
                           completionHandler(res.json);
                       }
                   });
}

void QRVYoutubeClientApiHandler::getLiveBroadcastsWithQueryParameters(
    const QueryParameters& parameters, BroadcastsCompletion completionHandler) {
    performRequest(apiRequest("/youtube/v3/liveBroadcasts", "GET", listingItems(kBroadcastParts, parameters)),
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
    QRVWebRequest r = apiRequest("/youtube/v3/liveBroadcasts", "PUT", {{"part", kBroadcastParts}});
    r.body = broadcast->JSONObject();
    performRequest(std::move(r), thenDone(std::move(done)));
}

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
    performRequest(apiRequest("/youtube/v3/liveBroadcasts/bind", "POST",
                              {{"part", kBroadcastParts}, {"id", *broadcastID}, {"streamId", *streamID}}),
                   thenDone(std::move(done)));
}

std::optional<std::string> QRVYoutubeClientApiHandler::browserBaseURLString() const {
    const std::string& f = webSettings().youtubeWatchURLFormat;
    return f.empty() ? std::nullopt : std::optional<std::string>(f);
}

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

std::vector<std::shared_ptr<LiveStream>> QRVYoutubeClientApiHandler::availableStreams() const {
    std::lock_guard lock(fieldsMutex_);
    return availableStreams_;
}

void QRVYoutubeClientApiHandler::setAvailableStreams(std::vector<std::shared_ptr<LiveStream>> streams) {
    std::lock_guard lock(fieldsMutex_);
    availableStreams_ = std::move(streams);
}
