// Feeds arbitrary bytes as a platform answer through the JSON reader, every model loader and
// every client's answer parsing: nothing may crash or throw, and the caps must hold.
#include "web/LiveBroadcast.h"
#include "web/LiveStream.h"
#include "web/QRVFacebookClientApiHandler.h"
#include "web/QRVOAuth2Handler.h"
#include "web/QRVTwitchClientApiHandler.h"
#include "web/QRVWebJSON.h"
#include "web/QRVYoutubeClientApiHandler.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Returns the nesting depth, counting a scalar or an empty container as 1 and adding one for each
// level of array or object; for example [[1]] gives 3: the outer array is at 1, the inner at 2 and
// the number at 3.
int depthOf(const nlohmann::json& v, int depth = 1) {
    int deepest = depth;
    if (v.is_structured()) {
        for (const auto& e : v) {
            deepest = std::max(deepest, depthOf(e, depth + 1));
        }
    }
    return deepest;
}

// Runs one JSON value through both model constructors and each client's answer parser, throwing
// away the results so only crashes and exceptions count. Each broadcast parsed from the answer is
// dumped and parsed again, so its own JSON must also load. Redaction runs on the dump of the
// redacted value.
void exercise(const nlohmann::json& doc) {
    LiveBroadcast b(doc);
    (void)b.JSONData();
    LiveStream s(doc);
    (void)s.JSONData();
    if (auto list = QRVYoutubeClientApiHandler::broadcastsFromAnswer(doc)) {
        for (const auto& item : *list) {
            (void)LiveBroadcast(nlohmann::json::parse(item->JSONData()));
        }
    }
    (void)QRVYoutubeClientApiHandler::streamsFromAnswer(doc);
    (void)QRVYoutubeClientApiHandler::apiErrorsFromAnswer(doc);
    (void)QRVTwitchClientApiHandler::channelIDFromAnswer(doc);
    (void)QRVFacebookClientApiHandler::entriesFromDataAnswer(doc, {"id", "name", "access_token"});
    (void)QRVFacebookClientApiHandler::liveVideoQueryItems(doc, "1");
    (void)qrv::webjson::redactText(qrv::webjson::dump(qrv::webjson::redacted(doc)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto doc = qrv::webjson::parse(text);
    (void)qrv::webjson::redactText(text);
    if (!doc) {
        return 0;
    }
    // The parser must reject any document nested deeper than kMaxDepth.
    if (depthOf(*doc) > qrv::webjson::kMaxDepth) {
        std::abort();
    }
    exercise(*doc);
    // Each top-level member is also fed in as the root, so nested payloads reach the parsers that
    // look only at the top level.
    if (doc->is_object()) {
        for (const auto& [key, value] : doc->items()) {
            exercise(value);
        }
    }
    auto handler = std::make_shared<QRVYoutubeOAuth2Handler>();
    (void)handler->applyTokenAnswer(*doc);
    return 0;
}
