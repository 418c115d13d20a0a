#pragma once

#include "Bytes.h"
#include "QRVExport.h"
#include "QRVRTMPMessage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A message framed as one RTMP chunk (basic header, message header, extended timestamp,
// payload), split into pieces at a chunk size for sending, or parsed back from bytes.
class QRV_EXPORT QRVRTMPChunk {
public:
    // Timestamps from this value on travel in the extended timestamp field.
    static constexpr uint32_t ExtendedTimestampMark = 0xFFFFFF;
    static constexpr uint32_t MinChunkStreamID = 2;
    static constexpr uint32_t MaxChunkStreamID = 65599;

    QRVRTMPChunk(int type, uint32_t streamID, std::shared_ptr<QRVRTMPMessage> message);

    int type() const { return type_; }
    uint32_t streamID() const { return streamID_; }
    const std::shared_ptr<QRVRTMPMessage>& message() const { return message_; }

    // Header pieces and the whole chunk with the message's payload.
    qrv::Bytes data() const;
    qrv::Bytes basicHeaderData() const;
    qrv::Bytes messageHeaderData() const;
    qrv::Bytes extendedTimestampData() const;
    // Basic header + message header + extended timestamp.
    size_t headerSize() const;
    // True while the payload holds less than the message's total length.
    bool isFragmented() const;
    // The chunk cut at `size` payload bytes: the first piece with the full header, every further
    // piece with a format-3 header (and the extended timestamp again when the message has one).
    std::vector<qrv::Bytes> splittedChunkDataWithSize(size_t size) const;

    static size_t messageHeaderSize(int type);
    static qrv::Bytes basicHeaderDataForStreamID(uint32_t streamID, int type);
    static size_t basicHeaderSizeForStreamID(uint32_t streamID, int type);
    // The chunk stream ID of a basic header; nullopt when `data` is too short for it.
    static std::optional<uint32_t> streamIDWithData(const uint8_t* data, size_t size);

    // Parses one chunk from the start of `data`. `previous` is the last chunk of the same chunk
    // stream (required for formats 1 to 3). The payload is the bytes after the header, at most
    // what the message still lacks; with an unfinished previous chunk it continues that
    // payload. Fails with a description for a missing previous chunk or too few header bytes.
    static std::optional<QRVRTMPChunk> initWithData(const qrv::Bytes& data, const QRVRTMPChunk* previous,
                                                    std::string* errorDescription);

private:
    int type_;
    uint32_t streamID_;
    std::shared_ptr<QRVRTMPMessage> message_;
};
