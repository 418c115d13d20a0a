#pragma once

#include "Bytes.h"
#include "QRVExport.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The simple (unsigned) RTMP handshake packets.
//
//   client (us)                                         server
//      |  C0: 1 byte, version 3                            |
//      |  C1: 1536 bytes: time (4), zero (4), random (1528)|
//      |-------------------------------------------------->|  reads C0's version
//      |                           S0: 1 byte, version 3   |
//      |     S1: 1536 bytes: time (4), zero (4), random    |
//      |                    S2: 1536 bytes, echo of C1     |
//      |<--------------------------------------------------|
//      |  checks S0's version (another one is an error);   |
//      |  once S0+S1 are in (1537 bytes):                  |
//      |  C2: 1536 bytes: S1's time, our time, S1's random |
//      |-------------------------------------------------->|  takes C2 in whole
//      |  done once S2 is in too (3073 bytes in all)       |
//
// In the simple form neither side checks the echoes' contents, only that whole packets
// arrive; nothing is signed. The random bytes of C1 range over 0 to 254, not 255: the protocol
// accepts any value there, and this client has always drawn them modulo 255, so its C1 stays
// the packet servers and recorded sessions have seen from it (the tests check the range).
class QRV_EXPORT QRVRTMPHandshake {
public:
    static constexpr size_t PacketSize = 1536;
    static constexpr uint8_t Version = 3;

    // C0 and C1: the version byte, the time, four zero bytes and 1528 random bytes (0 to 254).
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
