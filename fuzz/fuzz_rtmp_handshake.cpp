// The server's handshake answer cut into reads of fuzzer-chosen sizes: C2 comes once, only after
// 1537 bytes, and echoes S1; done comes only after 3073; no byte past S2 is taken.
#include "rtmp/QRVRTMPHandshake.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first bytes choose read sizes; the rest is the answer.
    const size_t cuts = data[0] % 16;
    if (size < 1 + cuts) {
        return 0;
    }
    const uint8_t* sizes = data + 1;
    const uint8_t* answer = data + 1 + cuts;
    const size_t length = size - 1 - cuts;

    QRVRTMPHandshakeReader reader;
    size_t offset = 0, taken = 0, c2Count = 0;
    bool done = false, failed = false;
    for (size_t i = 0; offset < length && !failed && !done; ++i) {
        size_t n = i < cuts ? size_t(sizes[i]) * 13 + 1 : length - offset;
        n = std::min(n, length - offset);
        const auto step = reader.feed(answer + offset, n, 42);
        if (step.used > n) {
            std::abort();
        }
        taken += step.used;
        offset += n;
        if (!step.error.empty()) {
            if (answer[0] == 3) {
                std::abort();
            }
            failed = true;
            continue;
        }
        if (step.c2) {
            ++c2Count;
            if (taken < 1537 || step.c2->size() != 1536 || std::memcmp(step.c2->data(), answer + 1, 4) != 0 ||
                std::memcmp(step.c2->data() + 8, answer + 9, 1528) != 0) {
                std::abort();
            }
        }
        done = step.done;
        if (done && taken != 3073) {
            std::abort();
        }
    }
    if (c2Count > 1 || (!failed && (taken >= 1537) != (c2Count == 1)) ||
        (!failed && !done && taken >= 3073) || taken > 3073) {
        std::abort();
    }
    return 0;
}
