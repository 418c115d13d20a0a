#pragma once

#include "Bytes.h"
#include "QRVExport.h"
#include "QRVRTMPMessage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Turns the received byte stream into complete messages. Bytes may arrive in any split; a
// message may be cut into chunks that interleave with other chunk streams. Set-chunk-size and
// abort messages take effect here before the next chunk is read, and are handed on as well.
class QRV_EXPORT QRVRTMPChunkReader {
public:
    struct Limits {
        size_t maxChunkStreams = 64;
        // Payload bytes of unfinished messages, over all chunk streams.
        size_t maxPartialBytes = 16u << 20;
    };
    enum class Status { Message, NeedMore, Error };

    static constexpr uint32_t DefaultChunkSize = 128;
    // Larger sizes are equivalent: no message is longer than this.
    static constexpr uint32_t MaxChunkSize = 0xFFFFFF;

    QRVRTMPChunkReader() = default;
    explicit QRVRTMPChunkReader(Limits limits) : limits_(limits) {}

    void append(const uint8_t* data, size_t size);
    void append(const qrv::Bytes& data) { append(data.data(), data.size()); }
    // The next complete message, NeedMore until one is, or Error (for good: the stream is out of
    // step) with error() saying why.
    Status next(QRVRTMPMessage& message);

    const std::string& error() const { return error_; }
    uint32_t chunkSize() const { return chunkSize_; }
    // Accepts 1..0x7FFFFFFF (clamped to MaxChunkSize); refuses 0 and values with the top bit set.
    bool setChunkSize(uint32_t size);
    size_t bufferedBytes() const { return buffer_.size() - readPos_; }
    size_t partialBytes() const { return partialBytes_; }

private:
    struct ChunkStream {
        uint32_t id = 0;
        uint32_t timestamp = 0;
        uint32_t delta = 0;
        uint32_t length = 0;
        uint32_t type = 0;
        uint32_t streamID = 0;
        bool extended = false;
        qrv::Bytes payload;
    };
    ChunkStream* find(uint32_t id);
    Status fail(std::string text);
    void applyControl(const QRVRTMPMessage& message);

    Limits limits_;
    uint32_t chunkSize_ = DefaultChunkSize;
    std::vector<ChunkStream> streams_;
    qrv::Bytes buffer_;
    size_t readPos_ = 0;
    size_t partialBytes_ = 0;
    std::string error_;
};
