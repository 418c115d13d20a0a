// Bytes as an Annex B frame through every conversion: out of place to AVCC, then to an
// elementary stream, and in place on a copy. No access past the input, and the source buffer
// keeps its bytes.
#include "QRVH264Utilities.h"
#include "QRVRecorderEngineCMSampleBufferUtilities.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qrv;
    static const auto format = [] {
        std::shared_ptr<const FormatDescription> f;
        FormatDescription::createH264FromParameterSets(
            {{0x67, 0x42, 0xC0, 0x1E, 0xDA}, {0x68, 0xCE, 0x3C, 0x80}}, &f);
        return f;
    }();
    const Bytes input(data, data + size);
    std::shared_ptr<SampleBuffer> source;
    SampleTimingInfo timing{CMTime::make(1, 30), CMTime::make(0, 30), CMTime::make(0, 30)};
    SampleBuffer::create(BlockBuffer::create(input), format, 1, {timing}, {size}, &source);
    std::string error;
    auto avcc = QRVRecorderEngineCMSampleBufferUtilities::avccSampleBufferFromAnnexBSampleBuffer(
        source, format, &error);
    if (source->dataBuffer()->bytes() != input) {
        std::abort();
    }
    if (avcc) {
        QRVRecorderEngineCMSampleBufferUtilities::appendAttachmentsIntoBuffer(avcc, size % 3);
        if (!QRVH264Utilities::elementaryStreamDataFromSampleBuffer(avcc, input)) {
            std::abort(); // our own AVCC output always walks cleanly
        }
    }
    (void)QRVH264Utilities::elementaryStreamDataFromSampleBuffer(source, {});
    Bytes copy = input;
    const size_t n = QRVRecorderEngineCMSampleBufferUtilities::convertAnnexBFrame(copy.data(), copy.size());
    if (n > size || (n == 0 && copy != input)) {
        std::abort();
    }
    return 0;
}
