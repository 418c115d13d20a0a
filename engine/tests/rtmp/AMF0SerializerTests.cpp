/*
 * Tests the AMF0 encoder and decoder and the command message parser built on them. Encoding cases
 * compare the exact bytes of each form. Decoding cases compare both the value and the count of
 * bytes consumed. Refusal cases require a failure with a non-empty error. The command message
 * tests build payloads from serializer output, parse them with initWithStreamID and check the
 * name, transaction ID, command object, arguments and message type.
 */
#include "rtmp/QRVAMF0Serializer.h"
#include "rtmp/QRVRTMPCommandMessage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Joins the separately encoded values in order, as they follow one another in a command payload.
qrv::Bytes cat(std::initializer_list<qrv::Bytes> parts) {
    qrv::Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// A string is marker 0x02, a 2-byte big-endian length and the bytes. A number is 0x00 and an
// 8-byte big-endian double, so 1.0 is 3F F0 00…. An object key carries no marker, and 00 00 09
// ends the object.
TEST(AMF0Serializer, EncodesTheDocumentedForms) {
    EXPECT_EQ(*QRVAMF0Serializer::dataForString("connect"),
              (qrv::Bytes{0x02, 0x00, 0x07, 'c', 'o', 'n', 'n', 'e', 'c', 't'}));
    EXPECT_EQ(QRVAMF0Serializer::dataForNumber(1), (qrv::Bytes{0x00, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(QRVAMF0Serializer::dataForBool(true), (qrv::Bytes{0x01, 0x01}));
    EXPECT_EQ(QRVAMF0Serializer::dataForNull(), (qrv::Bytes{0x05}));
    EXPECT_EQ(*QRVAMF0Serializer::dataForDictionary(AMF0Object{{"a", AMF0Null{}}}),
              (qrv::Bytes{0x03, 0x00, 0x01, 0x61, 0x05, 0x00, 0x00, 0x09}));
    // "é" is two bytes of UTF-8: the length counts bytes.
    EXPECT_EQ(*QRVAMF0Serializer::dataForString("\xC3\xA9t\xC3\xA9"),
              (qrv::Bytes{0x02, 0x00, 0x05, 0xC3, 0xA9, 't', 0xC3, 0xA9}));
    // 65536 bytes no longer fit the 16-bit length, so the encoder returns nothing, while 65535 is
    // the largest that fits. An oversized key makes the whole dictionary fail in the same way.
    EXPECT_FALSE(QRVAMF0Serializer::dataForString(std::string(65536, 'x')));
    EXPECT_TRUE(QRVAMF0Serializer::dataForString(std::string(65535, 'x')));
    EXPECT_FALSE(QRVAMF0Serializer::dataForDictionary(AMF0Object{{std::string(70000, 'k'), 1.0}}));
}

// The used field counts only the first value's bytes. The number case leaves its trailing 0xFF
// unread (used 9), and an object that ends with the input counts as complete (used 6).
TEST(AMF0Serializer, DecodesValues) {
    struct Case {
        const char* name;
        qrv::Bytes bytes;
        AMF0Value value;
        size_t used;
    };
    const Case cases[] = {
        {"true", {0x01, 0x01}, true, 2},
        {"false", {0x01, 0x00}, false, 2},
        {"number", {0x00, 0x40, 0x6D, 0xE0, 0, 0, 0, 0, 0, 0xFF}, 239.0, 9},
        {"empty string", {0x02, 0x00, 0x00}, std::string(), 3},
        {"trailing null", {0x05}, AMF0Null{}, 1},
        {"object with an empty string",
         {0x03, 0x00, 0x01, 'p', 0x02, 0x00, 0x00, 0x00, 0x00, 0x09},
         AMF0Object{{"p", std::string()}},
         10},
        {"object cut before its end marker", {0x03, 0x00, 0x01, 'a', 0x01, 0x01}, AMF0Object{{"a", true}}, 6},
        {"key order kept",
         {0x03, 0, 1, 'z', 0x05, 0, 1, 'a', 0x05, 0, 0, 9},
         AMF0Object{{"z", AMF0Null{}}, {"a", AMF0Null{}}},
         12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t used = 0;
        std::string error;
        auto value = QRVAMF0Serializer::decodeData(c.bytes.data(), c.bytes.size(), used, &error);
        ASSERT_TRUE(value) << error;
        // The decoded object must keep keys in wire order, as the key-order case checks with z
        // before a.
        EXPECT_EQ(*value, c.value);
        EXPECT_EQ(used, c.used);
    }
}

// The deep buffer is 10,000 nested objects with a null at the bottom. nested32 has 33 levels and
// ends on a key with no value, so it is refused whatever the depth limit is.
TEST(AMF0Serializer, RefusesWhatItCannotRead) {
    qrv::Bytes deep;
    for (int i = 0; i < 10000; ++i) {
        deep.insert(deep.end(), {0x03, 0x00, 0x01, 'x'});
    }
    deep.push_back(0x05);
    qrv::Bytes nested32;
    for (int i = 0; i < 33; ++i) {
        nested32.insert(nested32.end(), {0x03, 0x00, 0x01, 'x'});
    }
    struct Case {
        const char* name;
        qrv::Bytes bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"marker 0x06 (undefined)", {0x06}},
        {"marker 0x08 (ECMA array)", {0x08, 0, 0, 0, 0, 0, 0, 9}},
        {"marker 0x0A (strict array)", {0x0A, 0, 0, 0, 0}},
        {"string length past the end", {0x02, 0x00, 0x05, 'a', 'b'}},
        {"truncated number", {0x00, 0x3F, 0xF0}},
        {"boolean without its byte", {0x01}},
        {"object key without value", {0x03, 0x00, 0x01, 'a'}},
        {"object key cut", {0x03, 0x00, 0x05, 'a'}},
        {"nesting 10,000 deep", deep},
        {"nesting 33 deep", nested32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t used = 99;
        std::string error;
        EXPECT_FALSE(QRVAMF0Serializer::decodeData(c.bytes.data(), c.bytes.size(), used, &error));
        // Every refusal must explain itself, including an empty buffer.
        EXPECT_FALSE(error.empty());
    }
}

// A null in the command-object slot leaves commandObject() empty, yet the null still appears as
// the first argument, ahead of the dictionary. The parsed message reports type 20 and channel 3.
TEST(RTMPCommandMessage, ResultWithNullObjectKeepsArgumentsInOrder) {
    const auto payload = cat({*QRVAMF0Serializer::dataForString("_result"),
                              QRVAMF0Serializer::dataForNumber(2), QRVAMF0Serializer::dataForNull(),
                              *QRVAMF0Serializer::dataForDictionary(AMF0Object{{"code", "X"}})});
    std::string error;
    auto command = QRVRTMPCommandMessage::initWithStreamID(0, payload, 0, &error);
    ASSERT_TRUE(command) << error;
    EXPECT_EQ(command->commandName(), "_result");
    EXPECT_EQ(command->transactionID(), 2u);
    EXPECT_FALSE(command->commandObject());
    ASSERT_EQ(command->arguments().size(), 2u);
    EXPECT_TRUE(command->arguments()[0].isNull());
    EXPECT_EQ(command->arguments()[1], AMF0Value(AMF0Object{{"code", "X"}}));
    EXPECT_EQ(command->type(), 20u);
    EXPECT_EQ(command->channelID(), 3u);
}

// Re-encoding the parsed message must reproduce the original payload byte for byte. This holds
// only if key order and value types survive the round trip.
TEST(RTMPCommandMessage, RoundTripKeepsEveryField) {
    QRVRTMPCommandMessage command(0, "connect", 1,
                                  AMF0Object{{"app", "live"},
                                             {"fpad", false},
                                             {"capabilities", 239.0},
                                             {"nested", AMF0Object{{"k", AMF0Null{}}}}},
                                  {AMF0Value(1.5), AMF0Value("arg"), AMF0Value(AMF0Null{})});
    auto payload = command.payloadData();
    ASSERT_TRUE(payload);
    std::string error;
    auto parsed = QRVRTMPCommandMessage::initWithStreamID(0, *payload, 0, &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->commandName(), "connect");
    EXPECT_EQ(parsed->transactionID(), 1u);
    EXPECT_EQ(parsed->commandObject(), command.commandObject());
    EXPECT_EQ(parsed->arguments(), command.arguments());
    EXPECT_EQ(parsed->payloadData(), payload);
}

// An ECMA array (0x08) in an argument makes the whole command fail, and the error names that
// marker.
TEST(RTMPCommandMessage, UndecodableArgumentIsAnError) {
    const auto payload =
        cat({*QRVAMF0Serializer::dataForString("onStatus"), QRVAMF0Serializer::dataForNumber(0),
             QRVAMF0Serializer::dataForNull(), qrv::Bytes{0x08, 0, 0, 0, 0}});
    std::string error;
    EXPECT_FALSE(QRVRTMPCommandMessage::initWithStreamID(1, payload, 0, &error));
    EXPECT_NE(error.find("0x08"), std::string::npos) << error;
}

// Object encoding 0 selects message type 20 and encoding 3 selects type 17.
TEST(RTMPCommandMessage, ObjectEncodingPicksTheMessageType) {
    QRVRTMPCommandMessage amf0(0, "x", 0, std::nullopt, {}, 0);
    QRVRTMPCommandMessage amf3(0, "x", 0, std::nullopt, {}, 3);
    EXPECT_EQ(amf0.type(), 20u);
    EXPECT_EQ(amf0.objectEncoding(), 0);
    EXPECT_EQ(amf3.type(), 17u);
    EXPECT_EQ(amf3.objectEncoding(), 3);
}

} // namespace
