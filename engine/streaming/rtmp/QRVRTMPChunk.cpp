/*
 * Builds and parses RTMP chunks: a basic header carrying the format in its top two bits and the
 * chunk stream ID in one to three bytes, a message header of 11, 7, 3 or 0 bytes by format, an
 * optional 4-byte extended timestamp, and payload bytes. Writing draws every field from the
 * QRVRTMPMessage held by the chunk. splittedChunkDataWithSize cuts a large payload into one full
 * chunk followed by format-3 continuations. initWithData parses one chunk, copying the fields it
 * lacks from the previous chunk and appending continuation bytes to that chunk's payload until the
 * message's total length is reached.
 */
#include "QRVRTMPChunk.h"

#include <algorithm>

namespace {
// Header fields are big-endian, except the message stream ID written in messageHeaderData.
void appendU24(qrv::Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void appendU32(qrv::Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    appendU24(out, v);
}
uint32_t readU24(const uint8_t* p) {
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}
uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | readU24(p + 1);
}
} // namespace

// A null message is replaced by an empty one, so message_ is never null for the members below.
QRVRTMPChunk::QRVRTMPChunk(int type, uint32_t streamID, std::shared_ptr<QRVRTMPMessage> message)
    : type_(type), streamID_(streamID),
      message_(message ? std::move(message) : std::make_shared<QRVRTMPMessage>()) {}

// Format 0 carries timestamp, length, type and stream ID; format 1 drops the stream ID; format 2
// keeps only the timestamp; format 3 and any other value have none.
size_t QRVRTMPChunk::messageHeaderSize(int type) {
    switch (type) {
    case 0:
        return 11;
    case 1:
        return 7;
    case 2:
        return 3;
    default:
        return 0;
    }
}

// IDs below 64 fit in the six low bits. IDs 64..319 use low bits 0 and one byte of ID-64. Higher
// IDs use low bits 1 and ID-64 low byte first: 400 gives f|1, 0x50, 0x01.
qrv::Bytes QRVRTMPChunk::basicHeaderDataForStreamID(uint32_t streamID, int type) {
    const uint8_t f = uint8_t((type & 3) << 6);
    if (streamID < 64) {
        return {uint8_t(f | streamID)};
    }
    if (streamID < 320) {
        return {f, uint8_t(streamID - 64)};
    }
    const uint32_t rest = streamID - 64;
    return {uint8_t(f | 1), uint8_t(rest & 0xFF), uint8_t((rest >> 8) & 0xFF)};
}

size_t QRVRTMPChunk::basicHeaderSizeForStreamID(uint32_t streamID, int) {
    return streamID < 64 ? 1 : streamID < 320 ? 2 : 3;
}

// Reverses the encoding above, with the format bits masked off; nullopt only when the extra bytes
// announced by the first byte are missing.
std::optional<uint32_t> QRVRTMPChunk::streamIDWithData(const uint8_t* data, size_t size) {
    if (size < 1) {
        return std::nullopt;
    }
    const uint32_t low = data[0] & 0x3F;
    if (low == 0) {
        if (size < 2) {
            return std::nullopt;
        }
        return data[1] + 64u;
    }
    if (low == 1) {
        if (size < 3) {
            return std::nullopt;
        }
        return (uint32_t(data[2]) << 8 | data[1]) + 64u;
    }
    return low;
}

qrv::Bytes QRVRTMPChunk::basicHeaderData() const {
    return basicHeaderDataForStreamID(streamID_, type_);
}

qrv::Bytes QRVRTMPChunk::messageHeaderData() const {
    qrv::Bytes out;
    // Format 3, like any value outside 0..2, has no message header.
    if (type_ < 0 || type_ > 2) {
        return out;
    }
    const uint32_t ts = message_->timestamp();
    // A timestamp at or above the mark is written here as the mark, and in full by
    // extendedTimestampData.
    appendU24(out, ts >= ExtendedTimestampMark ? ExtendedTimestampMark : ts);
    if (type_ <= 1) {
        appendU24(out, message_->totalLength());
        out.push_back(uint8_t(message_->type()));
    }
    if (type_ == 0) {
        // The one little-endian field: the low byte goes first.
        const uint32_t id = message_->streamID();
        out.push_back(uint8_t(id));
        out.push_back(uint8_t(id >> 8));
        out.push_back(uint8_t(id >> 16));
        out.push_back(uint8_t(id >> 24));
    }
    return out;
}

qrv::Bytes QRVRTMPChunk::extendedTimestampData() const {
    qrv::Bytes out;
    if (message_->timestamp() >= ExtendedTimestampMark) {
        appendU32(out, message_->timestamp());
    }
    return out;
}

size_t QRVRTMPChunk::headerSize() const {
    return basicHeaderSizeForStreamID(streamID_, type_) + messageHeaderSize(type_) +
           (message_->timestamp() >= ExtendedTimestampMark ? 4 : 0);
}

// True while the message holds fewer bytes than its declared length, meaning more continuation
// chunks are due.
bool QRVRTMPChunk::isFragmented() const {
    return message_->payload().size() < message_->totalLength();
}

// Puts the whole payload in one chunk whatever its size; splittedChunkDataWithSize applies a size
// limit.
qrv::Bytes QRVRTMPChunk::data() const {
    qrv::Bytes out = basicHeaderData();
    const auto mh = messageHeaderData();
    const auto ext = extendedTimestampData();
    const auto& payload = message_->payload();
    out.reserve(out.size() + mh.size() + ext.size() + payload.size());
    out.insert(out.end(), mh.begin(), mh.end());
    out.insert(out.end(), ext.begin(), ext.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<qrv::Bytes> QRVRTMPChunk::splittedChunkDataWithSize(size_t size) const {
    const auto& payload = message_->payload();
    // A size of 0 means no limit.
    if (size == 0 || payload.size() <= size) {
        return {data()};
    }
    std::vector<qrv::Bytes> pieces;
    qrv::Bytes first = basicHeaderData();
    const auto mh = messageHeaderData();
    const auto ext = extendedTimestampData();
    first.insert(first.end(), mh.begin(), mh.end());
    first.insert(first.end(), ext.begin(), ext.end());
    first.insert(first.end(), payload.begin(), payload.begin() + std::ptrdiff_t(size));
    pieces.push_back(std::move(first));
    // Continuations carry only a format-3 basic header, repeating the extended timestamp when
    // there is one. A 300-byte payload at size 128 gives pieces with 128, 128 and 44 payload
    // bytes.
    qrv::Bytes continuation = basicHeaderDataForStreamID(streamID_, 3);
    continuation.insert(continuation.end(), ext.begin(), ext.end());
    for (size_t offset = size; offset < payload.size(); offset += size) {
        const size_t n = std::min(size, payload.size() - offset);
        qrv::Bytes piece = continuation;
        piece.insert(piece.end(), payload.begin() + std::ptrdiff_t(offset),
                     payload.begin() + std::ptrdiff_t(offset + n));
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

std::optional<QRVRTMPChunk> QRVRTMPChunk::initWithData(const qrv::Bytes& data, const QRVRTMPChunk* previous,
                                                       std::string* errorDescription) {
    auto fail = [&](const char* text) -> std::optional<QRVRTMPChunk> {
        if (errorDescription) {
            *errorDescription = text;
        }
        return std::nullopt;
    };
    // Empty input yields an empty format-0 chunk on stream 0 instead of an error.
    if (data.empty()) {
        return QRVRTMPChunk(0, 0, std::make_shared<QRVRTMPMessage>());
    }
    const int format = data[0] >> 6;
    const auto csid = streamIDWithData(data.data(), data.size());
    if (!csid) {
        return fail("Chunk basic header is truncated");
    }
    // Formats 1 to 3 omit fields that must come from the previous chunk.
    if (format != 0 && !previous) {
        return fail("Previous chunk required to build message");
    }
    size_t pos = basicHeaderSizeForStreamID(*csid, format);
    const size_t mhSize = messageHeaderSize(format);
    if (data.size() < pos + mhSize) {
        return fail("Chunk message header is truncated");
    }
    auto message = std::make_shared<QRVRTMPMessage>();
    const QRVRTMPMessage* prev = previous ? previous->message().get() : nullptr;
    // The previous message is still being assembled while it holds fewer bytes than its total
    // length.
    const bool continuing = prev && prev->payload().size() < prev->totalLength();
    // Length, type, stream ID and timestamp are inherited; the payload is rebuilt below.
    if (prev) {
        *message = *prev;
        message->mutablePayload().clear();
    }
    const uint8_t* h = data.data() + pos;
    uint32_t tsField = 0;
    bool hasTsField = false;
    if (format <= 2) {
        tsField = readU24(h);
        hasTsField = true;
    }
    if (format <= 1) {
        message->setTotalLength(readU24(h + 3));
        message->setType(h[6]);
    }
    if (format == 0) {
        message->setStreamID(uint32_t(h[7]) | uint32_t(h[8]) << 8 | uint32_t(h[9]) << 16 |
                             uint32_t(h[10]) << 24);
    }
    pos += mhSize;
    // Format 3 has no timestamp field, so it has an extended timestamp exactly when the previous
    // message's timestamp needed one.
    const bool extended =
        hasTsField ? tsField == ExtendedTimestampMark : prev && prev->timestamp() >= ExtendedTimestampMark;
    if (extended) {
        if (data.size() < pos + 4) {
            return fail("Chunk extended timestamp is truncated");
        }
        tsField = readU32(data.data() + pos);
        pos += 4;
    }
    // Format 0 timestamps are absolute. Formats 1 and 2 carry a delta added to the previous
    // timestamp in unsigned 32-bit arithmetic. Format 3 keeps the copied timestamp.
    if (format == 0) {
        message->setTimestamp(tsField);
    } else if ((format == 1 || format == 2) && prev) {
        message->setTimestamp(prev->timestamp() + tsField);
    }
    message->setChannelID(*csid);
    qrv::Bytes payload;
    // Only a format-3 chunk after an unfinished message continues it; any other case starts a
    // fresh payload.
    if (continuing && format == 3) {
        payload = prev->payload();
    }
    // Takes no more than the message still needs, clamped at zero, and fewer when the data ends
    // early: a total of 300 with 128 already held accepts 172 bytes even if more follow.
    const size_t wanted = message->totalLength() - std::min<size_t>(payload.size(), message->totalLength());
    const size_t n = std::min(wanted, data.size() - pos);
    payload.insert(payload.end(), data.begin() + std::ptrdiff_t(pos), data.begin() + std::ptrdiff_t(pos + n));
    message->setPayload(std::move(payload));
    return QRVRTMPChunk(format, *csid, std::move(message));
}
