// Bytes as a VANC buffer: packets, caption data and SCTE-104 cue messages.
#include "QRVClosedCaptionsUtilities.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qrv;
    std::shared_ptr<SampleBuffer> buffer;
    // Wraps the whole input as a single closed-caption sample of the VANC codec, with one sample
    // size equal to the input size.
    SampleBuffer::create(BlockBuffer::create(data, size),
                         FormatDescription::create(mediatype::closedCaption, codectype::vanc), 1, {}, {size},
                         &buffer);
    for (const auto& packet : QRVVANCPacket::VANCPacketsWithCMSampleBuffer(buffer)) {
        const Bytes a53 = QRVCCUtilities::a53CCDataFromCCData(packet.packetData);
        // A non-empty A/53 result must be four leading bytes followed by whole three-byte groups:
        // for example, 10 bytes pass, because 10 - 4 = 6 divides by 3.
        if (!a53.empty() && (a53.size() - 4) % 3 != 0) {
            __builtin_trap();
        }
        // Each packet's data is also read as an SCTE-104 cue message.
        const QRVVANCPacket cue{4, packet.packetData};
        const Bytes section = QRVVANCPacket::SCTE35PacketDataWithSCTE104VANCPacket(cue, int64_t(size) * 3000);
        // A CRC-32 run over a section that ends in its own CRC comes out zero, so this requires
        // each built section to carry a matching CRC.
        if (mpeg2Crc32(section.data(), section.size()) != 0) {
            __builtin_trap();
        }
    }
    return 0;
}
