#pragma once

#include "Bytes.h"
#include "QRVExport.h"
#include "SampleBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

// Ancillary data of video frames: captions and cue messages carried as VANC packets.

// One ancillary packet. Types: 1 CEA-708 caption distribution packet, 2 CEA-608 caption data,
// 4 SCTE-104 cue message; 0 any other packet.
struct QRV_EXPORT QRVVANCPacket {
    int packetType = 0;
    qrv::Bytes packetData;

    // The packets of a 'VANC' sample buffer, whose data is a run of [DID][SDID][DC][DC bytes].
    // A packet that runs past the end ends the run; other buffers give none.
    static std::vector<QRVVANCPacket>
    VANCPacketsWithCMSampleBuffer(const std::shared_ptr<qrv::SampleBuffer>& buf);
    // The SCTE-35 splice_info_section for a SCTE-104 packet: a splice_request becomes a
    // splice_insert at intendedPTS plus its pre-roll (90 kHz units), anything else a splice_null.
    // Empty for a packet of another type.
    static qrv::Bytes SCTE35PacketDataWithSCTE104VANCPacket(const QRVVANCPacket& packet, int64_t intendedPTS);
};

class QRV_EXPORT QRVCCUtilities {
public:
    // A/53 cc_data for the caption data of a VANC packet: 0x03, 0x40 | cc_count, 0xFF, the
    // cc triplets (at most 31), 0xFF. A caption distribution packet (0x96 0x69 ...) gives its
    // cc_data triplets; other data is read as CEA-608 line/cc1/cc2 triplets. Empty when there
    // is no triplet.
    static qrv::Bytes a53CCDataFromCCData(const qrv::Bytes& data);
};

namespace qrv {
// CRC-32 of MPEG-2 sections (polynomial 0x04C11DB7, initial value all ones, no reflection).
QRV_EXPORT uint32_t mpeg2Crc32(const uint8_t* data, size_t size);
} // namespace qrv
