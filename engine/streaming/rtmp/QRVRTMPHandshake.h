#pragma once

#include "Bytes.h"
#include "QRVExport.h"

#include <cstddef>
#include <cstdint>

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
