/*
 * Holds one live broadcast resource as plain fields with getters and setters, and converts it to
 * and from the API's JSON. A fresh object starts with ID, desc, channelID, scheduledStartTime and
 * boundStreamID present, but title, privacy status and life-cycle status nil. Its JSON therefore
 * carries id, description and scheduledStartTime but no title or privacyStatus. The class keeps no
 * lock, so concurrent use needs outside synchronization.
 */
#pragma once

#include "QRVExport.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

// A YouTube live broadcast (an event) as the live-streaming API describes it. Strings are nil
// when the answer lacks them; JSONData() leaves nil fields out.
class QRV_EXPORT LiveBroadcast {
public:
    LiveBroadcast() = default;
    // Sets only title, privacy status and scheduled start; every other field keeps its declared
    // default.
    LiveBroadcast(std::optional<std::string> title, std::optional<std::string> privacy,
                  std::optional<std::string> startDate);
    // Explicit, so a json value never converts silently into a LiveBroadcast.
    explicit LiveBroadcast(const nlohmann::json& dictionary);

    // Reads every field; a missing entry or one of the wrong type gives nil, NO or 0.
    void loadFromJSONDictionary(const nlohmann::json& dictionary);
    // The API resource (pretty-printed JSON text) and the same as a value.
    std::string JSONData() const;
    // Builds a new value on each call; JSONData formats the same result.
    nlohmann::json JSONObject() const;

    bool isDefaultBroadcast() const { return isDefaultBroadcast_; }
    void setIsDefaultBroadcast(bool v) { isDefaultBroadcast_ = v; }
    bool enableMonitorStream() const { return enableMonitorStream_; }
    void setEnableMonitorStream(bool v) { enableMonitorStream_ = v; }
    bool enableEmbed() const { return enableEmbed_; }
    void setEnableEmbed(bool v) { enableEmbed_ = v; }
    bool enableDvr() const { return enableDvr_; }
    void setEnableDvr(bool v) { enableDvr_ = v; }
    bool enableContentEncryption() const { return enableContentEncryption_; }
    void setEnableContentEncryption(bool v) { enableContentEncryption_ = v; }
    bool recordFromStart() const { return recordFromStart_; }
    void setRecordFromStart(bool v) { recordFromStart_ = v; }
    bool enableClosedCaptions() const { return enableClosedCaptions_; }
    void setEnableClosedCaptions(bool v) { enableClosedCaptions_ = v; }
    bool enableLowLatency() const { return enableLowLatency_; }
    void setEnableLowLatency(bool v) { enableLowLatency_ = v; }
    bool startWithSlate() const { return startWithSlate_; }
    void setStartWithSlate(bool v) { startWithSlate_ = v; }
    const std::optional<std::string>& ID() const { return ID_; }
    void setID(std::optional<std::string> v) { ID_ = std::move(v); }
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> v) { title_ = std::move(v); }
    const std::optional<std::string>& desc() const { return desc_; }
    void setDesc(std::optional<std::string> v) { desc_ = std::move(v); }
    const std::optional<std::string>& channelID() const { return channelID_; }
    void setChannelID(std::optional<std::string> v) { channelID_ = std::move(v); }
    const std::optional<std::string>& scheduledStartTime() const { return scheduledStartTime_; }
    void setScheduledStartTime(std::optional<std::string> v) { scheduledStartTime_ = std::move(v); }
    const std::optional<std::string>& privacyStatus() const { return privacyStatus_; }
    void setPrivacyStatus(std::optional<std::string> v) { privacyStatus_ = std::move(v); }
    const std::optional<std::string>& boundStreamID() const { return boundStreamID_; }
    void setBoundStreamID(std::optional<std::string> v) { boundStreamID_ = std::move(v); }
    // In milliseconds. It is loaded from contentDetails.monitorStream and written back there next
    // to enableMonitorStream.
    int64_t broadcastStreamDelayMs() const { return broadcastStreamDelayMs_; }
    void setBroadcastStreamDelayMs(int64_t v) { broadcastStreamDelayMs_ = v; }
    const std::optional<std::string>& lifeCycleStatus() const { return lifeCycleStatus_; }
    void setLifeCycleStatus(std::optional<std::string> v) { lifeCycleStatus_ = std::move(v); }

private:
    // Each flag also reads back false when its key is absent or not a boolean.
    bool isDefaultBroadcast_ = false;
    bool enableMonitorStream_ = false;
    bool enableEmbed_ = false;
    bool enableDvr_ = false;
    bool enableContentEncryption_ = false;
    bool recordFromStart_ = false;
    bool enableClosedCaptions_ = false;
    bool enableLowLatency_ = false;
    bool startWithSlate_ = false;
    // These start engaged, unlike title_, privacyStatus_ and lifeCycleStatus_. For ID, description
    // and scheduled start this decides whether JSONObject writes the key.
    std::optional<std::string> ID_ = "";
    std::optional<std::string> title_;
    std::optional<std::string> desc_ = "";
    std::optional<std::string> channelID_ = "";
    std::optional<std::string> scheduledStartTime_ = "";
    std::optional<std::string> privacyStatus_;
    std::optional<std::string> boundStreamID_ = "";
    int64_t broadcastStreamDelayMs_ = 0;
    std::optional<std::string> lifeCycleStatus_;
};
