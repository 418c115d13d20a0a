/*
 * Builds the client's handshake packets and collects the server's S0 S1 S2 answer from reads of
 * any size. feed keeps up to the answer's 3073 bytes, rejects a wrong version byte, hands out C2
 * the first time S0 and S1 are complete, and reports done once S2 is in.
 */
#include "QRVRTMPHandshake.h"

#include <algorithm>
#include <random>

namespace {
void putU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
} // namespace

qrv::Bytes QRVRTMPHandshake::C0C1packetDataWithTimestamp(uint32_t timestamp) {
    qrv::Bytes out(1 + PacketSize, 0);
    out[0] = Version;
    putU32(&out[1], timestamp);
    thread_local std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> byte(0, 254);
    // Bytes 5 to 8 stay zero from the constructor; only the part from index 9 on gets random
    // bytes.
    for (size_t i = 9; i < out.size(); ++i) {
        out[i] = uint8_t(byte(rng));
    }
    return out;
}

qrv::Bytes QRVRTMPHandshake::C2packetDataWithData(const qrv::Bytes& s0s1, uint32_t timestamp) {
    if (s0s1.size() < 1 + PacketSize) {
        return {};
    }
    qrv::Bytes out(PacketSize, 0);
    std::copy(s0s1.begin() + 1, s0s1.begin() + 5, out.begin());
    putU32(&out[4], timestamp);
    std::copy(s0s1.begin() + 9, s0s1.begin() + 1 + PacketSize, out.begin() + 8);
    return out;
}

QRVRTMPHandshakeReader::Result QRVRTMPHandshakeReader::feed(const uint8_t* data, size_t size, uint32_t now) {
    Result result;
    // Takes no more than the answer still lacks: with 3000 bytes held and 200 read, used is 73 and
    // the other 127 are chunk data.
    result.used = std::min(size, ReplySize - reply_.size());
    reply_.insert(reply_.end(), data, data + result.used);
    if (!reply_.empty() && reply_[0] != QRVRTMPHandshake::Version) {
        result.error = "The server speaks RTMP version " + std::to_string(reply_[0]);
        return result;
    }
    if (!c2Given_ && reply_.size() >= 1 + QRVRTMPHandshake::PacketSize) {
        c2Given_ = true;
        result.c2 = QRVRTMPHandshake::C2packetDataWithData(reply_, now);
    }
    result.done = isDone();
    return result;
}

void QRVRTMPHandshakeReader::reset() {
    reply_ = {};
    c2Given_ = false;
}
