#include "QRVTwitchClientApiHandler.h"

#include "QRVWebJSON.h"
#include "Url.h"

using nlohmann::json;
namespace wj = qrv::webjson;

QRVTwitchClientApiHandler::QRVTwitchClientApiHandler() {
    setApiURLString(webSettings().twitch.apiBaseURI);
    oldApiUrl_ = webSettings().twitchOldApiURI;
}

void QRVTwitchClientApiHandler::send(const std::string& method, const std::string& url,
                                     const std::string& authorizationScheme,
                                     std::function<void(std::optional<json>)> completion) {
    qrv::web::TransferRequest t;
    t.method = method;
    t.url = url;
    t.headers = {"Content-Type: application/json", "Accept: " + oldApiAcceptHeader(),
                 "Client-ID: " + webSettings().twitch.clientID};
    if (!authorizationScheme.empty()) {
        for (auto& h : authorizationHeaders(authorizationScheme.c_str())) {
            t.headers.push_back(std::move(h));
        }
    }
    const bool sent = sendTransfer(std::move(t), [this, completion](const qrv::web::TransferResult& r) {
        const long status = errorKindForTransfer(r) == QRVQueryErrorKind::none ? r.status : 0;
        if (status != 200) {
            logger().warnWithMessage("HTTP Error code: " + std::to_string(status) +
                                         " with message: " + localizedStringForStatusCode(status),
                                     description(), true);
            completion(std::nullopt);
            return;
        }
        completion(wj::parse(r.body));
    });
    if (!sent) {
        asyncOnQueue([this, completion] {
            logger().debugWithMessage("Invalid URL", description());
            completion(std::nullopt);
        });
    }
}

void QRVTwitchClientApiHandler::getIngestServerListWithCompletionHandler(JSONCompletion completionHandler) {
    send("GET", oldApiUrl() + "/ingests", "",
         [completionHandler = std::move(completionHandler)](std::optional<json> a) {
             if (completionHandler) {
                 completionHandler(std::move(a));
             }
         });
}

std::optional<std::string> QRVTwitchClientApiHandler::channelIDFromAnswer(const json& answer) {
    if (auto s = wj::string(answer, "_id")) {
        return s;
    }
    const json* v = wj::member(answer, "_id");
    if (v != nullptr && v->is_number_integer()) {
        return v->dump();
    }
    return std::nullopt;
}

void QRVTwitchClientApiHandler::getUserChannelWithCompletionHandler(JSONCompletion completionHandler) {
    send("GET", oldApiUrl() + "/channel", "Bearer",
         [this, completionHandler = std::move(completionHandler)](std::optional<json> a) {
             if (a) {
                 if (auto id = channelIDFromAnswer(*a)) {
                     setChannelID(*id);
                 }
             }
             if (completionHandler) {
                 completionHandler(std::move(a));
             }
         });
}

void QRVTwitchClientApiHandler::updateChannelTitleWithName(const std::string& title,
                                                           std::function<void()> done) {
    const std::string url = oldApiUrl() + "/channels/" + qrv::percentEncode(channelID()) + "?" +
                            QRVQueryHandler::encodeQueryItems({{"channel[status]", title}});
    send("PUT", url, "OAuth", [done = std::move(done)](std::optional<json>) {
        if (done) {
            done();
        }
    });
}

std::string QRVTwitchClientApiHandler::oldApiUrl() const {
    std::lock_guard lock(twitchMutex_);
    return oldApiUrl_;
}

void QRVTwitchClientApiHandler::setOldApiUrl(std::string value) {
    std::lock_guard lock(twitchMutex_);
    oldApiUrl_ = std::move(value);
}

std::string QRVTwitchClientApiHandler::oldApiAcceptHeader() const {
    std::lock_guard lock(twitchMutex_);
    return oldApiAcceptHeader_;
}

void QRVTwitchClientApiHandler::setOldApiAcceptHeader(std::string value) {
    std::lock_guard lock(twitchMutex_);
    oldApiAcceptHeader_ = std::move(value);
}

std::string QRVTwitchClientApiHandler::channelID() const {
    std::lock_guard lock(twitchMutex_);
    return channelID_;
}

void QRVTwitchClientApiHandler::setChannelID(std::string value) {
    std::lock_guard lock(twitchMutex_);
    channelID_ = std::move(value);
}
