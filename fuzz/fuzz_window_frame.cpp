// Window frames read back from the user defaults: any text either fails or gives a frame of
// positive size whose own text reads back as the same frame.
#include "WindowFrameText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto frame = parseWindowFrame(text);
    if (!frame) {
        return 0;
    }
    if (frame->width() <= 0 || frame->height() <= 0) {
        std::abort();
    }
    const auto again = parseWindowFrame(windowFrameText(*frame));
    if (!again || *again != *frame) {
        std::abort();
    }
    return 0;
}
