/*
 * Builds and parses the AMF0 body of an RTMP command: the name, then the transaction number, the
 * command object or a null, then the arguments. payloadData() writes the values in that order.
 * parsePayload() reads them back by position, and initWithStreamID() wraps that parsing for a
 * received message. Both constructors place the message on chunk stream 3, with a message type
 * chosen from the object encoding.
 */
#include "QRVRTMPCommandMessage.h"

#include <cmath>

namespace {
constexpr uint32_t CommandChannel = 3;

// Encoding 0 selects the AMF0 command type; any other value selects AMF3.
uint32_t typeForEncoding(int objectEncoding) {
    return objectEncoding == 0 ? QRVRTMPMessage::CommandAMF0 : QRVRTMPMessage::CommandAMF3;
}

// Transaction IDs outside 32 bits match no command of ours.
uint32_t transactionFromNumber(double v) {
    // Fractions are truncated: 2.7 gives 2. NaN, infinities, negatives and values above 2^32−1 all
    // give 0.
    return std::isfinite(v) && v >= 0 && v <= 4294967295.0 ? uint32_t(v) : 0;
}
} // namespace

QRVRTMPCommandMessage::QRVRTMPCommandMessage(uint32_t streamID, std::string commandName,
                                             uint32_t transactionID, std::optional<AMF0Object> commandObject,
                                             std::vector<AMF0Value> arguments, int objectEncoding)
    : QRVRTMPMessage(streamID, typeForEncoding(objectEncoding), CommandChannel),
      commandName_(std::move(commandName)), transactionID_(transactionID),
      commandObject_(std::move(commandObject)), arguments_(std::move(arguments)) {}

std::shared_ptr<QRVRTMPCommandMessage> QRVRTMPCommandMessage::initWithStreamID(uint32_t streamID,
                                                                               const qrv::Bytes& payloadData,
                                                                               int objectEncoding,
                                                                               std::string* error) {
    // Built with new because the default constructor is private and make_shared cannot reach it.
    std::shared_ptr<QRVRTMPCommandMessage> message(new QRVRTMPCommandMessage());
    message->setStreamID(streamID);
    message->setType(typeForEncoding(objectEncoding));
    message->setChannelID(CommandChannel);
    if (!message->parsePayload(payloadData, error)) {
        return nullptr;
    }
    return message;
}

// Message types 15 to 17 report encoding 3; every other type reports 0.
int QRVRTMPCommandMessage::objectEncoding() const {
    return type() >= 15 && type() <= 17 ? 3 : 0;
}

std::optional<qrv::Bytes> QRVRTMPCommandMessage::payloadData() const {
    qrv::Bytes out;
    // Only string encoding is checked here, since a string longer than AMF0 allows is the failure
    // named in the declaration.
    if (!QRVAMF0Serializer::encode(out, AMF0Value(commandName_))) {
        return std::nullopt;
    }
    QRVAMF0Serializer::encode(out, AMF0Value(double(transactionID_)));
    if (commandObject_) {
        if (!QRVAMF0Serializer::encode(out, AMF0Value(*commandObject_))) {
            return std::nullopt;
        }
    } else {
        // Without a command object a null marker is written, so the arguments keep their positions
        // for the reader.
        out.push_back(QRVAMF0Serializer::Null);
    }
    for (const auto& argument : arguments_) {
        if (!QRVAMF0Serializer::encode(out, argument)) {
            return std::nullopt;
        }
    }
    return out;
}

// All fields are cleared first. On a decode failure they stay partly filled, and the payload is
// not stored.
bool QRVRTMPCommandMessage::parsePayload(const qrv::Bytes& payload, std::string* error) {
    commandName_.clear();
    transactionID_ = 0;
    commandObject_.reset();
    arguments_.clear();
    const uint8_t* p = payload.data();
    size_t left = payload.size();
    int position = 0;
    // An empty payload succeeds with an empty name and transaction 0.
    while (left > 0) {
        size_t used = 0;
        auto value = QRVAMF0Serializer::decodeData(p, left, used, error);
        if (!value) {
            return false;
        }
        // Position 2 is the command object only if the value is an object. Anything else there,
        // such as a null, is stored as the first argument.
        if (position == 2 && !value->object()) {
            // No command object: this value is the first argument.
            position = 3;
        }
        switch (position) {
        case 0:
            // A name that is not a string, or a transaction that is not a number, is skipped and
            // leaves the cleared default.
            if (auto s = value->string()) {
                commandName_ = *s;
            }
            break;
        case 1:
            if (auto n = value->number()) {
                transactionID_ = transactionFromNumber(*n);
            }
            break;
        case 2:
            commandObject_ = std::move(*std::get_if<AMF0Object>(&*value));
            break;
        default:
            arguments_.push_back(std::move(*value));
            break;
        }
        // Positions stop at 3, so every value after the command object becomes an argument.
        position = std::min(position + 1, 3);
        p += used;
        left -= used;
    }
    // The bytes as received are kept as the message payload, with the total length set to match.
    setPayload(payload);
    setTotalLength(uint32_t(payload.size()));
    return true;
}
