/*
 * Converts a live stream resource between JSON and LiveStream fields. Reading walks snippet, cdn
 * with its ingestionInfo, and contentDetails, and child supplies a null value for any missing
 * sub-object so those lookups yield nil or false. Writing rebuilds the same nesting for all nine
 * fields, leaves out nil strings, and always writes contentDetails.isReusable.
 */
#include "LiveStream.h"

#include "QRVWebJSON.h"

using nlohmann::json;
namespace wj = qrv::webjson;

namespace {

// Returns a static null json when the key is missing; the reference is valid for the whole run.
const json& child(const json& object, const char* key) {
    static const json none;
    const json* v = wj::object(object, key);
    return v != nullptr ? *v : none;
}

void put(json& object, const char* key, const std::optional<std::string>& value) {
    if (value) {
        object[key] = *value;
    }
}

} // namespace

LiveStream::LiveStream(std::optional<std::string> title, std::optional<std::string> ingestionType,
                       std::optional<std::string> format)
    : title_(std::move(title)), ingestionType_(std::move(ingestionType)), format_(std::move(format)) {}

LiveStream::LiveStream(const json& dictionary) {
    loadFromJSONDictionary(dictionary);
}

// Replaces every field. A missing cdn or ingestionInfo leaves ingestion type, format, addresses
// and stream name nil.
void LiveStream::loadFromJSONDictionary(const json& d) {
    const json& snippet = child(d, "snippet");
    const json& cdn = child(d, "cdn");
    const json& info = child(cdn, "ingestionInfo");
    isReusable_ = wj::boolean(child(d, "contentDetails"), "isReusable").value_or(false);
    ID_ = wj::string(d, "id");
    title_ = wj::string(snippet, "title");
    desc_ = wj::string(snippet, "description");
    ingestionType_ = wj::string(cdn, "ingestionType");
    format_ = wj::string(cdn, "format");
    ingestionAddress_ = wj::string(info, "ingestionAddress");
    backupIngestionAddress_ = wj::string(info, "backupIngestionAddress");
    streamName_ = wj::string(info, "streamName");
}

json LiveStream::JSONObject() const {
    json out = json::object();
    json snippet = json::object();
    put(snippet, "title", title_);
    put(snippet, "description", desc_);
    out["snippet"] = std::move(snippet);
    put(out, "id", ID_);
    json cdn = json::object();
    put(cdn, "format", format_);
    put(cdn, "ingestionType", ingestionType_);
    json info = json::object();
    put(info, "streamName", streamName_);
    put(info, "ingestionAddress", ingestionAddress_);
    put(info, "backupIngestionAddress", backupIngestionAddress_);
    // cdn and ingestionInfo are emitted even when all their strings are nil, as empty objects.
    cdn["ingestionInfo"] = std::move(info);
    out["cdn"] = std::move(cdn);
    out["contentDetails"] = {{"isReusable", isReusable_}};
    return out;
}

std::string LiveStream::JSONData() const {
    return wj::dump(JSONObject(), 2);
}
