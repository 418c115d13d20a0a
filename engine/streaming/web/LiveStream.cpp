#include "LiveStream.h"

#include "QRVWebJSON.h"

using nlohmann::json;
namespace wj = qrv::webjson;
using wj::objectOrNull;
using wj::putIfPresent;

LiveStream::LiveStream(std::optional<std::string> title, std::optional<std::string> ingestionType,
                       std::optional<std::string> format)
    : title_(std::move(title)), ingestionType_(std::move(ingestionType)), format_(std::move(format)) {}

LiveStream::LiveStream(const json& dictionary) {
    loadFromJSONDictionary(dictionary);
}

void LiveStream::loadFromJSONDictionary(const json& d) {
    const json& snippet = objectOrNull(d, "snippet");
    const json& cdn = objectOrNull(d, "cdn");
    const json& info = objectOrNull(cdn, "ingestionInfo");
    isReusable_ = wj::boolean(objectOrNull(d, "contentDetails"), "isReusable").value_or(false);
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
    putIfPresent(snippet, "title", title_);
    putIfPresent(snippet, "description", desc_);
    out["snippet"] = std::move(snippet);
    putIfPresent(out, "id", ID_);
    json cdn = json::object();
    putIfPresent(cdn, "format", format_);
    putIfPresent(cdn, "ingestionType", ingestionType_);
    json info = json::object();
    putIfPresent(info, "streamName", streamName_);
    putIfPresent(info, "ingestionAddress", ingestionAddress_);
    putIfPresent(info, "backupIngestionAddress", backupIngestionAddress_);
    cdn["ingestionInfo"] = std::move(info);
    out["cdn"] = std::move(cdn);
    out["contentDetails"] = {{"isReusable", isReusable_}};
    return out;
}

std::string LiveStream::JSONData() const {
    return wj::dump(JSONObject(), 2);
}
