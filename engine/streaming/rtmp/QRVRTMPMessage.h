#pragma once

#include "Bytes.h"
#include "QRVExport.h"

#include <cstdint>

// One RTMP message: what a chunk stream carries once its pieces are joined.
class QRV_EXPORT QRVRTMPMessage {
public:
    // Message types this client sends or reads.
    enum Type : uint32_t {
        SetChunkSize = 1,
        Abort = 2,
        Acknowledgement = 3,
        UserControl = 4,
        WindowAcknowledgementSize = 5,
        SetPeerBandwidth = 6,
        Audio = 8,
        Video = 9,
        DataAMF3 = 15,
        SharedObjectAMF3 = 16,
        CommandAMF3 = 17,
        DataAMF0 = 18,
        SharedObjectAMF0 = 19,
        CommandAMF0 = 20,
    };

    QRVRTMPMessage() = default;
    QRVRTMPMessage(uint32_t streamID, uint32_t type, uint32_t channelID)
        : channelID_(channelID), type_(type), streamID_(streamID) {}
    virtual ~QRVRTMPMessage() = default;

    uint32_t channelID() const { return channelID_; }
    void setChannelID(uint32_t v) { channelID_ = v; }
    uint32_t type() const { return type_; }
    void setType(uint32_t v) { type_ = v; }
    uint32_t timestamp() const { return timestamp_; }
    void setTimestamp(uint32_t v) { timestamp_ = v; }
    const qrv::Bytes& payload() const { return payload_; }
    qrv::Bytes& mutablePayload() { return payload_; }
    void setPayload(qrv::Bytes v) { payload_ = std::move(v); }
    uint32_t streamID() const { return streamID_; }
    void setStreamID(uint32_t v) { streamID_ = v; }
    // The full payload length the header announces; the payload may hold less while the
    // message is still arriving.
    uint32_t totalLength() const { return totalLength_; }
    void setTotalLength(uint32_t v) { totalLength_ = v; }

private:
    uint32_t channelID_ = 2;
    uint32_t type_ = 4;
    uint32_t timestamp_ = 0;
    qrv::Bytes payload_;
    uint32_t streamID_ = 0;
    uint32_t totalLength_ = 0;
};
