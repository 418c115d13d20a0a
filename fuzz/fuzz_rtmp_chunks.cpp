// Received RTMP bytes -> messages. The first input byte picks the chunk size; the rest is fed
// whole and again in two reads, which must give the same messages.
#include "rtmp/QRVRTMPChunkReader.h"

#include <cstdlib>
#include <vector>

namespace {

// One received message reduced to the fields compared between runs; the defaulted == compares
// channel, type, timestamp, stream and the payload bytes, so two runs match only if every message
// agrees exactly.
struct Seen {
    uint32_t channel, type, timestamp, stream;
    qrv::Bytes payload;
    bool operator==(const Seen&) const = default;
};

// Appends the first split bytes, drains, then appends the rest and drains again; with split equal
// to size the second append is empty, so that run reads the input whole. A reader error adds a
// marker entry with channel 0xFFFFFFFF, so a failure in only one of the two runs makes the results
// differ.
std::vector<Seen> readAll(uint32_t chunkSize, const uint8_t* data, size_t size, size_t split) {
    QRVRTMPChunkReader::Limits limits;
    // Caps buffered unfinished data at 1 << 20 = 1048576 bytes; drain checks the cap after each
    // read.
    limits.maxPartialBytes = 1 << 20;
    QRVRTMPChunkReader reader(limits);
    reader.setChunkSize(chunkSize);
    std::vector<Seen> out;
    QRVRTMPMessage m;
    auto drain = [&] {
        QRVRTMPChunkReader::Status s;
        while ((s = reader.next(m)) == QRVRTMPChunkReader::Status::Message) {
            // A message handed out must carry its whole declared length.
            if (m.payload().size() != m.totalLength()) {
                std::abort();
            }
            out.push_back({m.channelID(), m.type(), m.timestamp(), m.streamID(), m.payload()});
        }
        if (reader.partialBytes() > limits.maxPartialBytes) {
            std::abort();
        }
    };
    reader.append(data, split);
    drain();
    reader.append(data + split, size - split);
    drain();
    if (!reader.error().empty()) {
        out.push_back({0xFFFFFFFF, 0, 0, 0, {}});
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    static const uint32_t sizes[] = {128, 1, 2, 7, 64, 4096, 65536, 0xFFFFFF};
    // The chunk size comes from the first byte: for example 13 % 8 = 5 picks 4096, and 15 % 8 = 7
    // picks 0xFFFFFF.
    const uint32_t chunkSize = sizes[data[0] % 8];
    ++data;
    --size;
    const auto whole = readAll(chunkSize, data, size, size);
    const auto split = readAll(chunkSize, data, size, size / 2);
    if (whole != split) {
        std::abort();
    }
    return 0;
}
