/*
 * Maps a live broadcast between its nested JSON form and the flat fields of LiveBroadcast. Reading
 * pulls values from the snippet, contentDetails (with its monitorStream) and status sub-objects
 * through child, so a missing sub-object just makes its lookups come back empty. Writing rebuilds
 * the same nesting for only part of the fields. lifeCycleStatus, channelId, boundStreamId,
 * isDefaultBroadcast and enableLowLatency are read but never written.
 */
#include "LiveBroadcast.h"

#include "QRVWebJSON.h"

using nlohmann::json;
namespace wj = qrv::webjson;

namespace {

// When wj::object finds nothing, this returns a function-local static null value, so lookups can
// be chained without null checks. The reference stays valid for the life of the program.
const json& child(const json& object, const char* key) {
    static const json none;
    const json* v = wj::object(object, key);
    return v != nullptr ? *v : none;
}

// A nil value leaves no key at all rather than a JSON null.
void put(json& object, const char* key, const std::optional<std::string>& value) {
    if (value) {
        object[key] = *value;
    }
}

} // namespace

LiveBroadcast::LiveBroadcast(std::optional<std::string> title, std::optional<std::string> privacy,
                             std::optional<std::string> startDate)
    : title_(std::move(title)), scheduledStartTime_(std::move(startDate)),
      privacyStatus_(std::move(privacy)) {}

LiveBroadcast::LiveBroadcast(const json& dictionary) {
    loadFromJSONDictionary(dictionary);
}

// Overwrites every field, so reloading drops earlier values, including the defaults a fresh object
// starts with.
void LiveBroadcast::loadFromJSONDictionary(const json& d) {
    const json& snippet = child(d, "snippet");
    const json& details = child(d, "contentDetails");
    const json& monitor = child(details, "monitorStream");
    const json& status = child(d, "status");
    isDefaultBroadcast_ = wj::boolean(snippet, "isDefaultBroadcast").value_or(false);
    enableMonitorStream_ = wj::boolean(monitor, "enableMonitorStream").value_or(false);
    enableEmbed_ = wj::boolean(details, "enableEmbed").value_or(false);
    enableDvr_ = wj::boolean(details, "enableDvr").value_or(false);
    enableContentEncryption_ = wj::boolean(details, "enableContentEncryption").value_or(false);
    recordFromStart_ = wj::boolean(details, "recordFromStart").value_or(false);
    enableClosedCaptions_ = wj::boolean(details, "enableClosedCaptions").value_or(false);
    enableLowLatency_ = wj::boolean(details, "enableLowLatency").value_or(false);
    startWithSlate_ = wj::boolean(details, "startWithSlate").value_or(false);
    ID_ = wj::string(d, "id");
    title_ = wj::string(snippet, "title");
    desc_ = wj::string(snippet, "description");
    channelID_ = wj::string(snippet, "channelId");
    scheduledStartTime_ = wj::string(snippet, "scheduledStartTime");
    privacyStatus_ = wj::string(status, "privacyStatus");
    boundStreamID_ = wj::string(details, "boundStreamId");
    // Taken from monitorStream, not from contentDetails directly, and 0 when missing.
    broadcastStreamDelayMs_ = wj::integer(monitor, "broadcastStreamDelayMs").value_or(0);
    lifeCycleStatus_ = wj::string(status, "lifeCycleStatus");
}

json LiveBroadcast::JSONObject() const {
    json out = json::object();
    put(out, "id", ID_);
    json status = json::object();
    put(status, "privacyStatus", privacyStatus_);
    out["status"] = std::move(status);
    json snippet = json::object();
    put(snippet, "title", title_);
    put(snippet, "description", desc_);
    put(snippet, "scheduledStartTime", scheduledStartTime_);
    out["snippet"] = std::move(snippet);
    json details = json::object();
    // monitorStream is always written, even when both values are at their defaults.
    details["monitorStream"] = {{"enableMonitorStream", enableMonitorStream_},
                                {"broadcastStreamDelayMs", broadcastStreamDelayMs_}};
    details["enableDvr"] = enableDvr_;
    details["enableContentEncryption"] = enableContentEncryption_;
    details["enableEmbed"] = enableEmbed_;
    details["recordFromStart"] = recordFromStart_;
    details["enableClosedCaptions"] = enableClosedCaptions_;
    details["startWithSlate"] = startWithSlate_;
    out["contentDetails"] = std::move(details);
    return out;
}

std::string LiveBroadcast::JSONData() const {
    // Indents by 2 spaces.
    return wj::dump(JSONObject(), 2);
}
