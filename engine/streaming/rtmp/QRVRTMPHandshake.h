#pragma once

#include "Bytes.h"
#include "QRVExport.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The simple (unsigned) RTMP handshake packets.
class QRV_EXPORT QRVRTMPHandshake {
public:
    static constexpr size_t PacketSize = 1536;
    static constexpr uint8_t Version = 3;

    // C0 and C1: the version byte, the time, four zero bytes and 1528 random bytes.
    static qrv::Bytes C0C1packetDataWithTimestamp(uint32_t timestamp);
    // C2 from the server's S0 S1 (at least 1537 bytes; less gives an empty packet): S1's time,
    // our time, then S1's random bytes echoed whole.
    static qrv::Bytes C2packetDataWithData(const qrv::Bytes& s0s1, uint32_t timestamp);
};

// The server's answer (S0 S1 S2) as it arrives in reads of any size: C2 once S0 and S1 are in,
// done once S2 is. Bytes past S2 are chunk data and are left to the caller.
class QRV_EXPORT QRVRTMPHandshakeReader {
public:
    static constexpr size_t ReplySize = 1 + 2 * QRVRTMPHandshake::PacketSize;

    struct Result {
        size_t used = 0;              // input bytes that belong to the answer
        std::optional<qrv::Bytes> c2; // to send now (given once)
        bool done = false;            // S2 complete
        std::string error;            // S0 names another version
    };

    Result feed(const uint8_t* data, size_t size, uint32_t now);
    size_t received() const { return reply_.size(); }
    bool isDone() const { return reply_.size() == ReplySize; }
    void reset();

private:
    qrv::Bytes reply_;
    bool c2Given_ = false;
};
