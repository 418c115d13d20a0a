// AMF0 values and command payloads: whatever decodes re-encodes and decodes to the same bytes.
#include "rtmp/QRVAMF0Serializer.h"
#include "rtmp/QRVRTMPCommandMessage.h"

#include <cstdlib>

// Checks two properties on the same bytes: read as a run of AMF0 values, and read whole as a
// command message.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t offset = 0;
    while (offset < size) {
        size_t used = 0;
        auto value = QRVAMF0Serializer::decodeData(data + offset, size - offset, used);
        if (!value) {
            break;
        }
        // A used count of zero would keep the loop on one offset forever. A count past the
        // remaining bytes would mean the decoder claimed bytes it was not given.
        if (used == 0 || used > size - offset) {
            std::abort();
        }
        // Compared as bytes: numbers bit for bit, NaN payloads and -0 included.
        qrv::Bytes once;
        if (!QRVAMF0Serializer::encode(once, *value)) {
            std::abort();
        }
        size_t againUsed = 0;
        // Decoding the first encoding must consume exactly its bytes and encode back to them, so
        // the encoding is a fixed point.
        auto again = QRVAMF0Serializer::decodeData(once.data(), once.size(), againUsed);
        qrv::Bytes twice;
        if (!again || againUsed != once.size() || !QRVAMF0Serializer::encode(twice, *again) ||
            twice != once) {
            std::abort();
        }
        offset += used;
    }

    std::string error;
    // Input that does not parse as a command ends the run. Input that does must yield a payload
    // that parses back with the same name, transaction ID and presence of a command object.
    auto command = QRVRTMPCommandMessage::initWithStreamID(1, qrv::Bytes(data, data + size), 0, &error);
    if (!command) {
        return 0;
    }
    auto payload = command->payloadData();
    if (!payload) {
        std::abort();
    }
    auto reparsed = QRVRTMPCommandMessage::initWithStreamID(1, *payload, 0, &error);
    if (!reparsed || reparsed->commandName() != command->commandName() ||
        reparsed->transactionID() != command->transactionID() ||
        reparsed->commandObject().has_value() != command->commandObject().has_value()) {
        std::abort();
    }
    if (command->commandObject()) {
        // Command objects are compared by their encodings rather than as values.
        qrv::Bytes a, b;
        QRVAMF0Serializer::encode(a, *command->commandObject());
        QRVAMF0Serializer::encode(b, *reparsed->commandObject());
        if (a != b) {
            std::abort();
        }
    }
    // Without a command object a null goes in its place, and reads back as the first argument.
    auto expected = command->arguments();
    if (!command->commandObject()) {
        expected.insert(expected.begin(), AMF0Null{});
    }
    qrv::Bytes want, got;
    for (const auto& v : expected) {
        QRVAMF0Serializer::encode(want, v);
    }
    for (const auto& v : reparsed->arguments()) {
        QRVAMF0Serializer::encode(got, v);
    }
    if (want != got) {
        std::abort();
    }
    return 0;
}
