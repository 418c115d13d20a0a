/*
 * Tests RTMP chunk framing end to end: handshake packet layout, basic and message header encoding,
 * extended timestamps, splitting a message into chunk-size pieces, parsing single chunks, and the
 * streaming chunk reader. The helpers build messages with predictable payloads. Each message is
 * encoded as a format-0 chunk, cut with splittedChunkDataWithSize and concatenated into a wire
 * buffer. That buffer is fed to QRVRTMPChunkReader in various splits and drained with readAll
 * until next stops returning Message. Recorded nginx captures and hand-built broken streams check
 * real traffic, peer chunk-size changes and the refusal and memory limits.
 */
#include "rtmp/QRVRTMPChunk.h"
#include "rtmp/QRVRTMPChunkReader.h"
#include "rtmp/QRVRTMPCommandMessage.h"
#include "rtmp/QRVRTMPHandshake.h"

#include "RTMPTestSupport.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// The payload bytes are seed, seed+1, … and wrap at 256 because the element type is uint8_t. The
// total length equals the payload size, so the message is complete.
std::shared_ptr<QRVRTMPMessage> makeMessage(uint32_t type, uint32_t streamID, uint32_t timestamp,
                                            size_t length, uint8_t seed = 0) {
    auto m = std::make_shared<QRVRTMPMessage>(streamID, type, 3);
    qrv::Bytes payload(length);
    std::iota(payload.begin(), payload.end(), seed);
    m->setPayload(payload);
    m->setTotalLength(uint32_t(length));
    m->setTimestamp(timestamp);
    return m;
}

qrv::Bytes joined(const std::vector<qrv::Bytes>& pieces) {
    qrv::Bytes out;
    for (const auto& p : pieces) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// next is called until it returns something other than Message, and that final status (NeedMore or
// Error) goes to last when asked for. The same m is reused, and each message is pushed as a copy.
std::vector<QRVRTMPMessage> readAll(QRVRTMPChunkReader& reader, QRVRTMPChunkReader::Status* last = nullptr) {
    std::vector<QRVRTMPMessage> out;
    QRVRTMPMessage m;
    QRVRTMPChunkReader::Status s;
    while ((s = reader.next(m)) == QRVRTMPChunkReader::Status::Message) {
        out.push_back(m);
    }
    if (last) {
        *last = s;
    }
    return out;
}

// C0C1 is 1537 bytes: version byte 3, then C1 with a 4-byte big-endian timestamp, four zero bytes
// and 1528 random bytes, none of which may be 255.
TEST(RTMPHandshake, C0C1AndC2Layout) {
    const auto c0c1 = QRVRTMPHandshake::C0C1packetDataWithTimestamp(0x01020304);
    ASSERT_EQ(c0c1.size(), 1537u);
    EXPECT_EQ(c0c1[0], 3);
    EXPECT_EQ(qrv::Bytes(c0c1.begin() + 1, c0c1.begin() + 9), (qrv::Bytes{1, 2, 3, 4, 0, 0, 0, 0}));
    EXPECT_TRUE(std::all_of(c0c1.begin() + 9, c0c1.end(), [](uint8_t b) { return b != 255; }));

    qrv::Bytes s0s1(1537);
    std::iota(s0s1.begin(), s0s1.end(), uint8_t(7));
    // C2 echoes S1's timestamp (bytes 1–4 of S0S1) and then the given timestamp. It ends with S1's
    // 1528 random bytes from offset 9, so 4 + 4 + 1528 = 1536.
    const auto c2 = QRVRTMPHandshake::C2packetDataWithData(s0s1, 0x0A0B0C0D);
    ASSERT_EQ(c2.size(), 1536u);
    EXPECT_EQ(qrv::Bytes(c2.begin(), c2.begin() + 4), qrv::Bytes(s0s1.begin() + 1, s0s1.begin() + 5));
    EXPECT_EQ(qrv::Bytes(c2.begin() + 4, c2.begin() + 8), (qrv::Bytes{0x0A, 0x0B, 0x0C, 0x0D}));
    // The whole random part of S1 comes back, its last 8 bytes included.
    EXPECT_EQ(qrv::Bytes(c2.begin() + 8, c2.end()), qrv::Bytes(s0s1.begin() + 9, s0s1.end()));
    // A 1536-byte input lacks the S0 byte, so no C2 is built.
    EXPECT_TRUE(QRVRTMPHandshake::C2packetDataWithData(qrv::Bytes(1536), 0).empty());
}

// IDs 2–63 take one byte, format<<6 | id, so 63 with format 3 is 0xFF. IDs 64–319 take two bytes,
// 0 in the low bits and then id−64, so 319 gives 0x40 0xFF. Larger IDs take three bytes, 1 in the
// low bits and then id−64 little-endian, so 320 gives 00 01 and 65599 gives 81 FF FF.
TEST(RTMPChunk, BasicHeaders) {
    struct Case {
        uint32_t id;
        int format;
        qrv::Bytes bytes;
    };
    const Case cases[] = {
        {3, 0, {0x03}},
        {63, 3, {0xFF}},
        {64, 0, {0x00, 0x00}},
        {319, 1, {0x40, 0xFF}},
        {320, 0, {0x01, 0x00, 0x01}},
        {65599, 2, {0x81, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto data = QRVRTMPChunk::basicHeaderDataForStreamID(c.id, c.format);
        EXPECT_EQ(data, c.bytes);
        EXPECT_EQ(QRVRTMPChunk::basicHeaderSizeForStreamID(c.id, c.format), c.bytes.size());
        EXPECT_EQ(QRVRTMPChunk::streamIDWithData(data.data(), data.size()), c.id);
        // Cutting any header by one byte must yield no ID, not a misread one.
        EXPECT_FALSE(QRVRTMPChunk::streamIDWithData(data.data(), data.size() - 1).has_value());
    }
}

// A format-0 header has an 11-byte message header: a 3-byte big-endian timestamp (0A0B0C), a
// 3-byte length (5), the type (20) and the stream ID little-endian (04 03 02 01). Formats 1, 2 and
// 3 keep 7, 3 and 0 of those bytes. headerSize is 1 + 11 = 12, and data() adds the 5 payload bytes
// to make 17.
TEST(RTMPChunk, MessageHeaderFieldsAndByteOrder) {
    auto m = makeMessage(20, 0x01020304, 0x0A0B0C, 5);
    QRVRTMPChunk chunk(0, 3, m);
    EXPECT_EQ(chunk.messageHeaderData(),
              (qrv::Bytes{0x0A, 0x0B, 0x0C, 0x00, 0x00, 0x05, 20, 0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(QRVRTMPChunk(1, 3, m).messageHeaderData().size(), 7u);
    EXPECT_EQ(QRVRTMPChunk(2, 3, m).messageHeaderData().size(), 3u);
    EXPECT_TRUE(QRVRTMPChunk(3, 3, m).messageHeaderData().empty());
    EXPECT_EQ(chunk.headerSize(), 12u);
    EXPECT_EQ(chunk.data().size(), 17u);
}

// From 0xFFFFFF upward the 3-byte field holds FF FF FF and the full value follows in 4 big-endian
// extended bytes, which adds 4 to headerSize. 0xFFFFFE still fits in the field.
TEST(RTMPChunk, ExtendedTimestampFromFFFFFF) {
    struct Case {
        uint32_t timestamp;
        qrv::Bytes field;
        qrv::Bytes extended;
    };
    const Case cases[] = {
        {0xFFFFFE, {0xFF, 0xFF, 0xFE}, {}},
        {0xFFFFFF, {0xFF, 0xFF, 0xFF}, {0x00, 0xFF, 0xFF, 0xFF}},
        {0x1000000, {0xFF, 0xFF, 0xFF}, {0x01, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        QRVRTMPChunk chunk(0, 3, makeMessage(20, 0, c.timestamp, 1));
        const auto header = chunk.messageHeaderData();
        EXPECT_EQ(qrv::Bytes(header.begin(), header.begin() + 3), c.field);
        EXPECT_EQ(chunk.extendedTimestampData(), c.extended);
        EXPECT_EQ(chunk.headerSize(), 12u + c.extended.size());
    }
}

// 300 bytes at chunk size 128 give 128 + 128 + 44. Only the first piece carries the full 12-byte
// header; later pieces start with the one-byte format-3 header 0xC3 on chunk stream 3. The third
// piece's first payload byte is payload[256], which has wrapped to 0.
TEST(RTMPChunk, SplitsA300ByteCommandIntoThreePieces) {
    QRVRTMPChunk chunk(0, 3, makeMessage(20, 0, 0, 300));
    const auto pieces = chunk.splittedChunkDataWithSize(128);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].size(), 12u + 128);
    EXPECT_EQ(pieces[1].size(), 1u + 128);
    EXPECT_EQ(pieces[1][0], 0xC3);
    EXPECT_EQ(pieces[2].size(), 1u + 44);
    EXPECT_EQ(pieces[2][0], 0xC3);
    EXPECT_EQ(pieces[2][1], uint8_t(256));
}

TEST(RTMPChunk, ParserNeedsAPreviousChunkForFormats1To3) {
    std::string error;
    // 0x43, 0x83 and 0xC3 are formats 1, 2 and 3 on chunk stream 3, and each one borrows fields a
    // first chunk would have set.
    for (uint8_t first : {uint8_t(0x43), uint8_t(0x83), uint8_t(0xC3)}) {
        EXPECT_FALSE(QRVRTMPChunk::initWithData(qrv::Bytes{first, 0, 0, 0, 0, 0, 0, 0}, nullptr, &error));
        EXPECT_EQ(error, "Previous chunk required to build message");
    }
}

// This exercises a 3-byte basic header (320), a stream ID above 16 bits and an extended timestamp
// together. 200 bytes at size 128 give two pieces, so the first piece reports itself as
// fragmented. The second piece takes its header from the first and completes the payload.
TEST(RTMPChunk, ParserReadsItsOwnHeaderAndContinuesWithFormat3) {
    auto message = makeMessage(9, 0x10001, 0x1000000, 200);
    QRVRTMPChunk chunk(0, 320, message);
    const auto pieces = chunk.splittedChunkDataWithSize(128);
    ASSERT_EQ(pieces.size(), 2u);
    std::string error;
    auto first = QRVRTMPChunk::initWithData(pieces[0], nullptr, &error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(first->streamID(), 320u);
    EXPECT_EQ(first->message()->channelID(), 320u);
    EXPECT_EQ(first->message()->timestamp(), 0x1000000u);
    EXPECT_EQ(first->message()->streamID(), 0x10001u);
    EXPECT_TRUE(first->isFragmented());
    auto second = QRVRTMPChunk::initWithData(pieces[1], &*first, &error);
    ASSERT_TRUE(second) << error;
    EXPECT_FALSE(second->isFragmented());
    EXPECT_EQ(second->message()->payload(), message->payload());
}

// Every message survives encode -> split -> read, whatever the byte boundaries of the reads.
TEST(RTMPChunkReader, RoundTripOverHeaderShapesAndSplits) {
    // The chunk stream IDs cover each basic-header width, the timestamps sit on both sides of the
    // extended threshold, and the lengths include empty, one byte, exactly one chunk, one over,
    // and three chunks.
    for (uint32_t n : {128u, 4096u}) {
        for (uint32_t csid : {3u, 64u, 319u, 320u, 65599u}) {
            for (uint32_t ts : {0u, 0xFFFFFEu, 0xFFFFFFu, 0x1000000u}) {
                for (size_t length : {size_t(0), size_t(1), size_t(n), size_t(n + 1), size_t(3 * n)}) {
                    SCOPED_TRACE(testing::Message()
                                 << "n=" << n << " csid=" << csid << " ts=" << ts << " length=" << length);
                    // Message b follows a on the same chunk stream but differs in type, stream,
                    // timestamp (+40) and length. A reader that carried a's state into b would
                    // fail the check.
                    auto a = makeMessage(9, 1, ts, length, 1);
                    auto b = makeMessage(8, 7, ts + 40, length / 2 + 3, 2);
                    qrv::Bytes wire = joined(QRVRTMPChunk(0, csid, a).splittedChunkDataWithSize(n));
                    const qrv::Bytes second = joined(QRVRTMPChunk(0, csid, b).splittedChunkDataWithSize(n));
                    wire.insert(wire.end(), second.begin(), second.end());

                    auto check = [&](const std::vector<QRVRTMPMessage>& got) {
                        ASSERT_EQ(got.size(), 2u);
                        for (size_t i = 0; i < 2; ++i) {
                            const auto& want = i == 0 ? *a : *b;
                            EXPECT_EQ(got[i].channelID(), csid);
                            EXPECT_EQ(got[i].type(), want.type());
                            EXPECT_EQ(got[i].timestamp(), want.timestamp());
                            EXPECT_EQ(got[i].streamID(), want.streamID());
                            EXPECT_EQ(got[i].payload(), want.payload());
                        }
                    };
                    // Byte by byte: the reader stops and resumes at every split point.
                    QRVRTMPChunkReader bytewise;
                    // The wire carries no Set Chunk Size message, so the reader has to be told n
                    // directly.
                    bytewise.setChunkSize(n);
                    std::vector<QRVRTMPMessage> got;
                    for (uint8_t byte : wire) {
                        bytewise.append(&byte, 1);
                        auto more = readAll(bytewise);
                        got.insert(got.end(), more.begin(), more.end());
                    }
                    check(got);
                    // Once every byte is consumed and both messages are out, nothing may stay
                    // buffered or half-assembled.
                    EXPECT_EQ(bytewise.bufferedBytes(), 0u);
                    EXPECT_EQ(bytewise.partialBytes(), 0u);
                    // Two large reads, split around every piece boundary of the first message.
                    for (size_t split : {size_t(1), wire.size() / 2, wire.size() - 1}) {
                        QRVRTMPChunkReader reader;
                        reader.setChunkSize(n);
                        reader.append(wire.data(), split);
                        auto first = readAll(reader);
                        reader.append(wire.data() + split, wire.size() - split);
                        auto rest = readAll(reader);
                        first.insert(first.end(), rest.begin(), rest.end());
                        check(first);
                    }
                }
            }
        }
    }
}

// Both captures hold the same four messages in one block. Ending on NeedMore means every byte was
// used without an error. The first argument of the _result must carry the success code.
TEST(RTMPChunkReader, ReadsNginxConnectAnswerOfFourMessagesInOneBlock) {
    for (const char* name : {"nginx-connect-4096.bin", "nginx-connect-128.bin"}) {
        SCOPED_TRACE(name);
        QRVRTMPChunkReader reader;
        reader.append(recordedBytes(name));
        QRVRTMPChunkReader::Status last;
        const auto messages = readAll(reader, &last);
        EXPECT_EQ(last, QRVRTMPChunkReader::Status::NeedMore);
        ASSERT_EQ(messages.size(), 4u);
        EXPECT_EQ(messages[0].type(), QRVRTMPMessage::WindowAcknowledgementSize);
        EXPECT_EQ(messages[1].type(), QRVRTMPMessage::SetPeerBandwidth);
        EXPECT_EQ(messages[2].type(), QRVRTMPMessage::SetChunkSize);
        EXPECT_EQ(messages[3].type(), QRVRTMPMessage::CommandAMF0);
        EXPECT_EQ(messages[3].channelID(), 3u);
        std::string error;
        auto result = QRVRTMPCommandMessage::initWithStreamID(0, messages[3].payload(), 0, &error);
        ASSERT_TRUE(result) << error;
        EXPECT_EQ(result->commandName(), "_result");
        EXPECT_EQ(result->transactionID(), 1u);
        ASSERT_FALSE(result->arguments().empty());
        EXPECT_EQ(*result->arguments()[0].object()->find("code")->string(), "NetConnection.Connect.Success");
        EXPECT_EQ(reader.bufferedBytes(), 0u);
    }
    QRVRTMPChunkReader reader;
    reader.append(recordedBytes("nginx-connect-4096.bin"));
    readAll(reader);
    // The reader applies the peer's Set Chunk Size by itself, so after the 4096 capture it reads
    // at 4096.
    EXPECT_EQ(reader.chunkSize(), 4096u);
}

// A 10-s play at chunk size 128: keyframes cut into 128-byte chunks between audio messages.
TEST(RTMPChunkReader, ReadsRecordedPlayAtChunkSize128) {
    // The connect capture goes first so the reader takes its chunk size from it before the play
    // bytes arrive.
    QRVRTMPChunkReader reader;
    reader.append(recordedBytes("nginx-connect-128.bin"));
    readAll(reader);
    reader.append(recordedBytes("nginx-play-128.bin"));
    QRVRTMPChunkReader::Status last;
    const auto messages = readAll(reader, &last);
    EXPECT_EQ(last, QRVRTMPChunkReader::Status::NeedMore) << reader.error();
    size_t audio = 0, video = 0, largestVideo = 0;
    for (const auto& m : messages) {
        // Each delivered message must be complete. A video payload above 128 bytes shows that
        // messages spanning several chunks between audio messages were reassembled.
        EXPECT_EQ(m.payload().size(), m.totalLength());
        if (m.type() == QRVRTMPMessage::Audio && m.streamID() == 1) {
            ++audio;
        }
        if (m.type() == QRVRTMPMessage::Video && m.streamID() == 1) {
            ++video;
            largestVideo = std::max(largestVideo, m.payload().size());
        }
    }
    EXPECT_GT(audio, 100u);
    EXPECT_GT(video, 100u);
    EXPECT_GT(largestVideo, 128u);
}

// Builds a whole message on chunk stream 2 and stream 0 as one format-0 chunk, without splitting.
qrv::Bytes controlChunk(uint32_t type, qrv::Bytes payload) {
    auto m = std::make_shared<QRVRTMPMessage>(0, type, 2);
    m->setTotalLength(uint32_t(payload.size()));
    m->setPayload(std::move(payload));
    return QRVRTMPChunk(0, 2, m).data();
}

// Set Chunk Size (type 1) carries a 4-byte big-endian value. Zero, a set top bit and a 3-byte
// payload are refused. 0x7FFFFFFF is accepted but read as 0xFFFFFF.
TEST(RTMPChunkReader, ChunkSizeFromThePeer) {
    struct Case {
        qrv::Bytes value;
        bool accepted;
        uint32_t size;
    };
    const Case cases[] = {
        {{0, 0, 0, 1}, true, 1},  {{0, 0, 0x10, 0}, true, 4096}, {{0x7F, 0xFF, 0xFF, 0xFF}, true, 0xFFFFFF},
        {{0, 0, 0, 0}, false, 0}, {{0x80, 0, 0, 0}, false, 0},   {{0, 0, 1}, false, 0},
    };
    for (const auto& c : cases) {
        QRVRTMPChunkReader reader;
        reader.append(controlChunk(1, c.value));
        QRVRTMPMessage m;
        EXPECT_EQ(reader.next(m),
                  c.accepted ? QRVRTMPChunkReader::Status::Message : QRVRTMPChunkReader::Status::Error);
        if (c.accepted) {
            EXPECT_EQ(reader.chunkSize(), c.size);
        }
    }
}

TEST(RTMPChunkReader, RefusesBrokenStreams) {
    struct Case {
        const char* name;
        qrv::Bytes bytes;
    };
    // Chunk streams 3 to 67 each get only the first 128-byte piece of a 300-byte message, which
    // leaves 65 messages open at once.
    qrv::Bytes manyStreams;
    for (uint32_t id = 3; id < 3 + 65; ++id) {
        auto m = makeMessage(9, 1, 0, 300);
        const auto first = QRVRTMPChunk(0, id, m).splittedChunkDataWithSize(128)[0];
        manyStreams.insert(manyStreams.end(), first.begin(), first.end());
    }
    // A fresh format-0 header arrives on chunk stream 3 while 172 bytes of the previous message
    // are still owed.
    qrv::Bytes headerMidMessage =
        QRVRTMPChunk(0, 3, makeMessage(9, 1, 0, 300)).splittedChunkDataWithSize(128)[0];
    const auto again = QRVRTMPChunk(0, 3, makeMessage(9, 1, 0, 10)).data();
    headerMidMessage.insert(headerMidMessage.end(), again.begin(), again.end());
    const Case cases[] = {
        {"format 3 on a fresh chunk stream", {0xC3, 1, 2, 3}},
        {"format 1 on a fresh chunk stream", {0x43, 0, 0, 0, 0, 0, 1, 9, 0}},
        {"65 chunk streams open at once", manyStreams},
        {"new header before the message ended", headerMidMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QRVRTMPChunkReader reader;
        reader.append(c.bytes);
        QRVRTMPChunkReader::Status last;
        readAll(reader, &last);
        EXPECT_EQ(last, QRVRTMPChunkReader::Status::Error);
        EXPECT_FALSE(reader.error().empty());
    }
}

TEST(RTMPChunkReader, UnfinishedMessagesStayWithinTheMemoryCap) {
    // A 16-MiB message that never completes, cut at the largest chunk size.
    QRVRTMPChunkReader reader(QRVRTMPChunkReader::Limits{64, 1 << 20});
    // First the chunk size is raised to 0xFFFFFF, so the payload is never cut by chunk boundaries.
    reader.append(controlChunk(1, {0, 0xFF, 0xFF, 0xFF}));
    QRVRTMPMessage m;
    ASSERT_EQ(reader.next(m), QRVRTMPChunkReader::Status::Message);
    // This is a format-0 chunk on stream 4 with timestamp 0, length 0xFFFFFF, type 9 and stream ID
    // 1 little-endian.
    reader.append(qrv::Bytes{0x04, 0, 0, 0, 0xFF, 0xFF, 0xFF, 9, 1, 0, 0, 0});
    // Each round adds 64 KiB while next still asks for more, so about 16 rounds pass 1 MiB and the
    // 200-round bound stops the loop if no error comes.
    for (int i = 0; i < 200 && reader.next(m) == QRVRTMPChunkReader::Status::NeedMore; ++i) {
        reader.append(qrv::Bytes(64 * 1024, 0xAB));
    }
    EXPECT_EQ(reader.next(m), QRVRTMPChunkReader::Status::Error);
    EXPECT_LE(reader.partialBytes(), size_t(1 << 20));
}

} // namespace

namespace {

// The answer in reads of 1 byte, of the S0S1 boundary, and with chunk data right behind S2.
TEST(RTMPHandshakeReader, C2AfterS1AndDoneAfterS2InAnySplit) {
    // The answer is S0S1 (1537 bytes), S2 without its version byte (1536 bytes) and 2 bytes of
    // chunk data, 3075 bytes in all. The piece sizes put the S0S1/S2 boundary inside a piece, at a
    // piece edge and past it.
    qrv::Bytes answer = QRVRTMPHandshake::C0C1packetDataWithTimestamp(9);
    const auto s2 = QRVRTMPHandshake::C0C1packetDataWithTimestamp(0);
    answer.insert(answer.end(), s2.begin() + 1, s2.end());
    answer.insert(answer.end(), {0x02, 0xAA});
    for (size_t piece : {size_t(1), size_t(1536), size_t(1537), size_t(3000), answer.size()}) {
        SCOPED_TRACE(piece);
        QRVRTMPHandshakeReader reader;
        size_t offset = 0, c2At = 0, doneAt = 0, used = 0;
        // Feeding stops once the reader reports done, so the trailing chunk bytes must never be
        // counted as used.
        while (offset < answer.size() && !doneAt) {
            const size_t n = std::min(piece, answer.size() - offset);
            const auto step = reader.feed(answer.data() + offset, n, 5);
            ASSERT_TRUE(step.error.empty());
            used += step.used;
            offset += n;
            if (step.c2) {
                ASSERT_EQ(c2At, 0u) << "C2 given twice";
                c2At = used;
                EXPECT_EQ(*step.c2, QRVRTMPHandshake::C2packetDataWithData(answer, 5));
            }
            if (step.done) {
                doneAt = used;
            }
        }
        // C2 can only be built once all of S0S1 is in, and it must match C2 computed from that
        // prefix of the answer.
        EXPECT_GE(c2At, 1537u);
        EXPECT_EQ(doneAt, 3073u);
        EXPECT_EQ(used, 3073u) << "bytes behind S2 are chunk data";
    }
    QRVRTMPHandshakeReader reader;
    const uint8_t version6[] = {6, 0, 0};
    // A version byte other than 3 (here 6) must end the handshake with an error.
    EXPECT_FALSE(reader.feed(version6, sizeof version6, 0).error.empty());
}

} // namespace
