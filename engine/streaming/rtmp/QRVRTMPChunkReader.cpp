/*
 * Reassembles RTMP messages from received bytes. append() adds bytes to one buffer with a read
 * position, and next() parses chunk after chunk from that position. For each chunk stream it keeps
 * the last header fields and the unfinished payload. A chunk is consumed only once all of its
 * bytes are present, so NeedMore leaves every field untouched and the same chunk is parsed again
 * after more append() calls. The first error is kept, and every later call returns Error.
 */
#include "QRVRTMPChunkReader.h"

#include "QRVRTMPChunk.h"

#include <algorithm>

namespace {
// Big-endian 24-bit read: bytes 01 02 03 give 0x010203.
uint32_t readU24(const uint8_t* p) {
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}
uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | readU24(p + 1);
}
} // namespace

// The buffer is emptied once everything has been read. Otherwise it is compacted only when at
// least 64 KiB and at least half of it is consumed, so the erase cost stays spread over many
// appends.
void QRVRTMPChunkReader::append(const uint8_t* data, size_t size) {
    if (readPos_ == buffer_.size()) {
        buffer_.clear();
        readPos_ = 0;
    } else if (readPos_ >= 65536 && readPos_ * 2 >= buffer_.size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(readPos_));
        readPos_ = 0;
    }
    buffer_.insert(buffer_.end(), data, data + size);
}

// Values above MaxChunkSize are clamped rather than refused: 0x01000000 becomes 0xFFFFFF.
bool QRVRTMPChunkReader::setChunkSize(uint32_t size) {
    if (size == 0 || (size & 0x80000000u)) {
        return false;
    }
    chunkSize_ = std::min(size, MaxChunkSize);
    return true;
}

// Linear search; the list never grows past limits_.maxChunkStreams.
QRVRTMPChunkReader::ChunkStream* QRVRTMPChunkReader::find(uint32_t id) {
    for (auto& s : streams_) {
        if (s.id == id) {
            return &s;
        }
    }
    return nullptr;
}

QRVRTMPChunkReader::Status QRVRTMPChunkReader::fail(std::string text) {
    error_ = std::move(text);
    return Status::Error;
}

// An abort names a chunk stream by a big-endian 32-bit ID. Its unfinished payload is dropped and
// released from the memory budget, but its header fields stay for later formats 1 to 3.
void QRVRTMPChunkReader::applyControl(const QRVRTMPMessage& message) {
    if (message.type() == QRVRTMPMessage::Abort && message.payload().size() >= 4) {
        if (auto* s = find(readU32(message.payload().data()))) {
            partialBytes_ -= s->payload.size();
            s->payload.clear();
        }
    }
}

QRVRTMPChunkReader::Status QRVRTMPChunkReader::next(QRVRTMPMessage& message) {
    if (!error_.empty()) {
        return Status::Error;
    }
    for (;;) {
        const uint8_t* p = buffer_.data() + readPos_;
        const size_t avail = buffer_.size() - readPos_;
        const auto csid = QRVRTMPChunk::streamIDWithData(p, avail);
        if (!csid) {
            return Status::NeedMore;
        }
        // The top two bits of the first byte select the header format; format 0 is the full
        // message header and format 3 has none.
        const int format = p[0] >> 6;
        size_t pos = QRVRTMPChunk::basicHeaderSizeForStreamID(*csid, format);
        const size_t mhSize = QRVRTMPChunk::messageHeaderSize(format);
        if (avail < pos + mhSize) {
            return Status::NeedMore;
        }
        ChunkStream* s = find(*csid);
        // Formats 1 to 3 reuse fields of an earlier header, so a chunk stream seen for the first
        // time must start with format 0.
        if (!s && format != 0) {
            return fail("Previous chunk required to build message");
        }
        if (!s && streams_.size() >= limits_.maxChunkStreams) {
            return fail("Too many chunk streams");
        }
        // Only a format-3 chunk may continue a message whose payload is still incomplete.
        if (s && format != 3 && !s->payload.empty()) {
            return fail("New message header on a chunk stream whose message is unfinished");
        }
        const uint8_t* h = p + pos;
        uint32_t field = 0;
        // Format 3 has no timestamp field, so it takes the extended flag of the stream's last
        // header.
        bool extended = s ? s->extended : false;
        if (format <= 2) {
            field = readU24(h);
            extended = field == QRVRTMPChunk::ExtendedTimestampMark;
        }
        pos += mhSize;
        if (extended) {
            if (avail < pos + 4) {
                return Status::NeedMore;
            }
            field = format == 3 ? field : readU32(p + pos);
            pos += 4;
        }
        // Only formats 0 and 1 carry a length; formats 2 and 3 reuse the stream's stored length (s
        // is non-null for them, checked above).
        const uint32_t length = format <= 1 ? readU24(h + 3) : s->length;
        const size_t have = s && format == 3 ? s->payload.size() : 0;
        // The payload in this chunk is whatever is smaller: the chunk size or the rest of the
        // message. With a length of 300 and a chunk size of 128, successive chunks carry 128, 128
        // and 44 bytes.
        const size_t n = std::min<size_t>(chunkSize_, length - have);
        // Checked before waiting for the payload, so that input waiting for a chunk stays bounded too.
        if (partialBytes_ + n > limits_.maxPartialBytes) {
            return fail("Unfinished messages exceed the memory limit");
        }
        if (avail < pos + n) {
            return Status::NeedMore;
        }
        // The stream is created only now that the whole chunk is buffered, so an early NeedMore
        // return never leaves an empty entry behind.
        if (!s) {
            streams_.push_back(ChunkStream{});
            s = &streams_.back();
            s->id = *csid;
        }
        s->extended = extended;
        switch (format) {
        case 0:
            s->timestamp = field;
            // delta is set to the absolute timestamp so that a following format-3 header, which
            // starts a new message, advances the timestamp by that same amount.
            s->delta = field;
            s->length = length;
            s->type = h[6];
            s->streamID = uint32_t(h[7]) | uint32_t(h[8]) << 8 | uint32_t(h[9]) << 16 | uint32_t(h[10]) << 24;
            break;
        case 1:
            s->delta = field;
            s->timestamp += field;
            s->length = length;
            s->type = h[6];
            break;
        case 2:
            s->delta = field;
            s->timestamp += field;
            break;
        default:
            // A format-3 chunk that starts a new message advances the timestamp by the stored
            // delta; one that continues a payload keeps it.
            if (have == 0) {
                s->timestamp += s->delta;
            }
            break;
        }
        s->payload.insert(s->payload.end(), p + pos, p + pos + n);
        partialBytes_ += n;
        readPos_ += pos + n;
        // A zero-length message is complete at once: n is 0 and the empty payload already equals
        // the length.
        if (s->payload.size() < s->length) {
            continue;
        }
        // Completed bytes leave the unfinished-bytes budget before the payload is moved out.
        partialBytes_ -= s->payload.size();
        message.setChannelID(s->id);
        message.setType(s->type);
        message.setTimestamp(s->timestamp);
        message.setStreamID(s->streamID);
        message.setTotalLength(s->length);
        message.setPayload(std::move(s->payload));
        // The moved-from vector is reset so the next message on this stream starts empty.
        s->payload = {};
        if (message.type() == QRVRTMPMessage::SetChunkSize) {
            const auto& pl = message.payload();
            // A set-chunk-size value that is too short or refused by setChunkSize() ends the
            // stream. The message is still filled in, but Error is returned.
            if (pl.size() < 4 || !setChunkSize(readU32(pl.data()))) {
                return fail("Invalid chunk size from the peer");
            }
        }
        applyControl(message);
        return Status::Message;
    }
}
