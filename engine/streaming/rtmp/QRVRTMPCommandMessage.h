#pragma once

#include "QRVAMF0Serializer.h"
#include "QRVExport.h"
#include "QRVRTMPMessage.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// An RTMP command: name, transaction ID, command object and further arguments, carried in an
// AMF0 command message on chunk stream 3.
class QRV_EXPORT QRVRTMPCommandMessage : public QRVRTMPMessage {
public:
    using ResponseBlock = std::function<void(const std::shared_ptr<QRVRTMPCommandMessage>& response)>;

    QRVRTMPCommandMessage(uint32_t streamID, std::string commandName, uint32_t transactionID,
                          std::optional<AMF0Object> commandObject, std::vector<AMF0Value> arguments,
                          int objectEncoding = 0);
    // Parses a received payload; nullopt with a description when it is not AMF0 this client reads.
    static std::shared_ptr<QRVRTMPCommandMessage> initWithStreamID(uint32_t streamID,
                                                                   const qrv::Bytes& payloadData,
                                                                   int objectEncoding, std::string* error);

    // The encoded payload (name, transaction ID, object or null, arguments); nullopt when a text
    // is too long for AMF0.
    std::optional<qrv::Bytes> payloadData() const;
    // Parses `payload` into the fields; false with a description for undecodable bytes.
    bool parsePayload(const qrv::Bytes& payload, std::string* error);

    int objectEncoding() const;
    const std::string& commandName() const { return commandName_; }
    uint32_t transactionID() const { return transactionID_; }
    void setTransactionID(uint32_t v) { transactionID_ = v; }
    const std::optional<AMF0Object>& commandObject() const { return commandObject_; }
    const std::vector<AMF0Value>& arguments() const { return arguments_; }
    const ResponseBlock& responseBlock() const { return responseBlock_; }
    void setResponseBlock(ResponseBlock block) { responseBlock_ = std::move(block); }

private:
    QRVRTMPCommandMessage() = default;

    std::string commandName_;
    uint32_t transactionID_ = 0;
    std::optional<AMF0Object> commandObject_;
    std::vector<AMF0Value> arguments_;
    ResponseBlock responseBlock_;
};
