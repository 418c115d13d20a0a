/*
 * Holds one live stream resource as plain fields with getters and setters. loadFromJSONDictionary
 * fills it from the API's JSON, and JSONObject or JSONData turn it back. A fresh object has every
 * string present except title, so its JSON carries id, description, format, ingestion type and the
 * ingestion info keys, but no title. The class keeps no lock.
 */
#pragma once

#include "QRVExport.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// A YouTube live stream: the ingestion point a broadcast is bound to.
class QRV_EXPORT LiveStream {
public:
    LiveStream() = default;
    LiveStream(std::optional<std::string> title, std::optional<std::string> ingestionType,
               std::optional<std::string> format);
    // Explicit, so a json value never converts silently into a LiveStream.
    explicit LiveStream(const nlohmann::json& dictionary);

    // Replaces all fields; values that are missing or of another type become nil or false.
    void loadFromJSONDictionary(const nlohmann::json& dictionary);
    std::string JSONData() const;
    nlohmann::json JSONObject() const;

    bool isReusable() const { return isReusable_; }
    void setIsReusable(bool v) { isReusable_ = v; }
    const std::optional<std::string>& ID() const { return ID_; }
    void setID(std::optional<std::string> v) { ID_ = std::move(v); }
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> v) { title_ = std::move(v); }
    const std::optional<std::string>& desc() const { return desc_; }
    void setDesc(std::optional<std::string> v) { desc_ = std::move(v); }
    const std::optional<std::string>& ingestionType() const { return ingestionType_; }
    void setIngestionType(std::optional<std::string> v) { ingestionType_ = std::move(v); }
    const std::optional<std::string>& format() const { return format_; }
    void setFormat(std::optional<std::string> v) { format_ = std::move(v); }
    const std::optional<std::string>& ingestionAddress() const { return ingestionAddress_; }
    void setIngestionAddress(std::optional<std::string> v) { ingestionAddress_ = std::move(v); }
    const std::optional<std::string>& backupIngestionAddress() const { return backupIngestionAddress_; }
    void setBackupIngestionAddress(std::optional<std::string> v) { backupIngestionAddress_ = std::move(v); }
    const std::optional<std::string>& streamName() const { return streamName_; }
    void setStreamName(std::optional<std::string> v) { streamName_ = std::move(v); }

private:
    bool isReusable_ = false;
    std::optional<std::string> ID_ = "";
    // The only string that starts nil. The three-argument constructor sets it together with
    // ingestion type and format.
    std::optional<std::string> title_;
    std::optional<std::string> desc_ = "";
    std::optional<std::string> ingestionType_ = "";
    std::optional<std::string> format_ = "";
    std::optional<std::string> ingestionAddress_ = "";
    std::optional<std::string> backupIngestionAddress_ = "";
    std::optional<std::string> streamName_ = "";
};
