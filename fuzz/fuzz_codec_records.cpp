// Bytes as avcC and hvcC records and as SPS/PPS input of a new avcC record.
#include "QRVH264Utilities.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qrv;
    const Bytes input(data, data + size);
    for (FourCC codec : {codectype::h264, codectype::hevc}) {
        std::shared_ptr<const FormatDescription> f;
        const char* atom = codec == codectype::h264 ? "avcC" : "hvcC";
        if (FormatDescription::createVideo(codec, 16, 16, {{atom, input}}, &f) == cmstatus::noErr) {
            (void)QRVH264Utilities::elementaryStreamDataFromFormatDescription(f);
        }
    }
    if (auto record = QRVH264Utilities::getAVCCDataFromBuffer(input.data(), input.size())) {
        // A record we build must read back.
        if (!FormatDescription::parseAvcC(record->data(), record->size())) {
            __builtin_trap();
        }
    }
    (void)QRVH264Utilities::copyVideoFormatWithSpsAndPps(input.data(), input.size(), 16, 16);
    return 0;
}
