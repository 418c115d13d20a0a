/*
 * Converts between AMF0Value trees and AMF0 bytes: encode and the dataFor helpers write a marker
 * byte followed by a big-endian body. Strings and object keys are carried as a 16-bit length and
 * raw bytes, and objects are closed by an empty key and the ObjectEnd marker. decodeData hands off
 * to decodeInto and decodeObjectBody, which recurse through nested objects, building each value
 * inside the entry it belongs to and counting depth so that nesting past MaxDepth fails. Error
 * text is written only into a caller's empty string, so the innermost failure is the one reported.
 * AMF0Object keeps its pairs in a vector, so lookups are linear and key order is preserved.
 */
#include "QRVAMF0Serializer.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <tuple>

AMF0Object::AMF0Object() = default;
AMF0Object::AMF0Object(std::initializer_list<std::pair<std::string, AMF0Value>> list) : entries(list) {}
AMF0Object::AMF0Object(const AMF0Object&) = default;
AMF0Object::AMF0Object(AMF0Object&&) noexcept = default;
AMF0Object& AMF0Object::operator=(const AMF0Object&) = default;
AMF0Object& AMF0Object::operator=(AMF0Object&&) noexcept = default;
AMF0Object::~AMF0Object() = default;

// Linear scan; decoding keeps duplicate keys, and only the earliest of them is ever returned.
const AMF0Value* AMF0Object::find(std::string_view key) const {
    for (const auto& [k, v] : entries) {
        if (k == key) {
            return &v;
        }
    }
    return nullptr;
}

// An existing key keeps its position so re-encoding preserves field order; a new key goes last.
void AMF0Object::set(std::string key, AMF0Value value) {
    for (auto& [k, v] : entries) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    entries.emplace_back(std::move(key), std::move(value));
}

// Compares pair by pair in order, so the same pairs in a different order are unequal.
bool AMF0Object::operator==(const AMF0Object& other) const {
    return entries == other.entries;
}

namespace {

// Only the low 16 bits are written, high byte first; callers check MaxStringLength before calling.
void appendU16(qrv::Bytes& out, size_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Shared by object keys and string values: "ab" gives 00 02 61 62. An overlong text fails before
// anything is appended.
bool appendKey(qrv::Bytes& out, std::string_view s) {
    if (s.size() > QRVAMF0Serializer::MaxStringLength) {
        return false;
    }
    appendU16(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
    return true;
}

// The Number marker, then the IEEE-754 bits high byte first: 1.0 gives 00 3F F0 00 00 00 00 00 00.
void appendNumber(qrv::Bytes& out, double v) {
    const auto bits = std::bit_cast<uint64_t>(v);
    out.push_back(QRVAMF0Serializer::Number);
    for (int shift = 56; shift >= 0; shift -= 8) {
        out.push_back(uint8_t(bits >> shift));
    }
}

// A deeper failure has already filled the string by the time outer frames report, so only the
// first message survives. Always returns false so callers can return it directly.
bool setError(std::string* error, const char* text) {
    if (error && error->empty()) {
        *error = text;
    }
    return false;
}

uint16_t readU16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

// Decodes in place into `out`, so that nested values are built where they end up.
bool decodeInto(const uint8_t* data, size_t size, size_t& used, int depth, std::string* error,
                AMF0Value& out);

// `data` starts just after the Object marker and `used` excludes it. Running out of data before
// the end marker counts as success with the pairs read so far.
bool decodeObjectBody(const uint8_t* data, size_t size, size_t& used, int depth, std::string* error,
                      AMF0Object& object) {
    size_t pos = 0;
    for (;;) {
        if (pos == size) {
            used = pos;
            return true;
        }
        // Compares against the remaining length instead of adding to pos, so no sum can overflow.
        if (size - pos < 2 || size - pos - 2 < readU16(data + pos)) {
            return setError(error, "AMF0 object key is truncated");
        }
        const size_t keyLength = readU16(data + pos);
        // An empty key followed by ObjectEnd closes the object; an empty key followed by anything
        // else is decoded as an ordinary pair.
        if (keyLength == 0 && size - pos >= 3 && data[pos + 2] == QRVAMF0Serializer::ObjectEnd) {
            used = pos + 3;
            return true;
        }
        // The pair is added before its value is decoded so that decodeInto writes straight into
        // it; on failure the partial pair remains, but decodeData discards the whole result.
        auto& entry = object.entries.emplace_back(
            std::piecewise_construct,
            std::forward_as_tuple(reinterpret_cast<const char*>(data + pos + 2), keyLength),
            std::forward_as_tuple());
        pos += 2 + keyLength;
        size_t n = 0;
        if (!decodeInto(data + pos, size - pos, n, depth, error, entry.second)) {
            return false;
        }
        pos += n;
    }
}

bool decodeInto(const uint8_t* data, size_t size, size_t& used, int depth, std::string* error,
                AMF0Value& out) {
    // Cleared first, so a failure never reports any bytes as used.
    used = 0;
    if (size < 1) {
        return setError(error, "AMF0 value is missing");
    }
    switch (data[0]) {
    case QRVAMF0Serializer::Number: {
        // Fewer than 9 bytes breaks out to the truncated error after the switch.
        if (size < 9) {
            break;
        }
        uint64_t bits = 0;
        for (int i = 1; i <= 8; ++i) {
            bits = bits << 8 | data[i];
        }
        out = std::bit_cast<double>(bits);
        used = 9;
        return true;
    }
    case QRVAMF0Serializer::Boolean:
        if (size < 2) {
            break;
        }
        out = data[1] != 0;
        used = 2;
        return true;
    case QRVAMF0Serializer::String: {
        // The marker and 2-byte length must fit before the declared text length is checked against
        // what remains.
        if (size < 3 || size - 3 < readU16(data + 1)) {
            break;
        }
        const size_t length = readU16(data + 1);
        out.emplace<std::string>(reinterpret_cast<const char*>(data + 3), length);
        used = 3 + length;
        return true;
    }
    case QRVAMF0Serializer::Object: {
        // depth counts enclosing objects and the top-level object is checked at 0, so 32 nested
        // objects decode and the 33rd fails.
        if (depth >= QRVAMF0Serializer::MaxDepth) {
            return setError(error, "AMF0 objects are nested too deeply");
        }
        size_t n = 0;
        auto& object = out.emplace<AMF0Object>();
        object.entries.reserve(8);
        if (!decodeObjectBody(data + 1, size - 1, n, depth + 1, error, object)) {
            return false;
        }
        used = 1 + n;
        return true;
    }
    case QRVAMF0Serializer::Null:
        out = AMF0Null{};
        used = 1;
        return true;
    // Also taken for ObjectEnd where a value is expected, and for any marker outside the five
    // handled kinds.
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "Unsupported AMF0 marker 0x%02X", data[0]);
        return setError(error, text);
    }
    }
    // Reached only through the breaks above, for values shorter than their fixed or declared size.
    return setError(error, "AMF0 value is truncated");
}

} // namespace

qrv::Bytes QRVAMF0Serializer::dataForNumber(double value) {
    qrv::Bytes out;
    appendNumber(out, value);
    return out;
}

qrv::Bytes QRVAMF0Serializer::dataForBool(bool value) {
    return {Boolean, uint8_t(value ? 1 : 0)};
}
qrv::Bytes QRVAMF0Serializer::dataForNull() {
    return {Null};
}
qrv::Bytes QRVAMF0Serializer::dataForStartObjectTag() {
    return {Object};
}
// The empty key plus end marker that closes an object opened with dataForStartObjectTag.
qrv::Bytes QRVAMF0Serializer::dataForEndObjectTag() {
    return {0, 0, ObjectEnd};
}

std::optional<qrv::Bytes> QRVAMF0Serializer::dataForString(std::string_view value) {
    qrv::Bytes out{String};
    if (!appendKey(out, value)) {
        return std::nullopt;
    }
    return out;
}

std::optional<qrv::Bytes> QRVAMF0Serializer::dataForObjectFieldName(std::string_view name) {
    qrv::Bytes out;
    if (!appendKey(out, name)) {
        return std::nullopt;
    }
    return out;
}

std::optional<qrv::Bytes> QRVAMF0Serializer::dataForDictionary(const AMF0Object& value) {
    return dataForObject(AMF0Value(value));
}

std::optional<qrv::Bytes> QRVAMF0Serializer::dataForObject(const AMF0Value& value) {
    qrv::Bytes out;
    if (!encode(out, value)) {
        return std::nullopt;
    }
    return out;
}

bool QRVAMF0Serializer::encode(qrv::Bytes& out, const AMF0Value& value) {
    // Cases follow the order of AMF0Value's alternatives (double, bool, string, object, null), so
    // reordering the variant means changing this switch.
    switch (value.index()) {
    case 0:
        appendNumber(out, std::get<double>(value));
        return true;
    case 1:
        out.push_back(Boolean);
        out.push_back(std::get<bool>(value) ? 1 : 0);
        return true;
    case 2:
        out.push_back(String);
        return appendKey(out, std::get<std::string>(value));
    case 3:
        out.push_back(Object);
        for (const auto& [k, v] : std::get<AMF0Object>(value).entries) {
            // Stops at the first overlong key or string, leaving what was already written in
            // `out`.
            if (!appendKey(out, k) || !encode(out, v)) {
                return false;
            }
        }
        // Every object is closed explicitly; an empty one encodes as 03 00 00 09.
        out.insert(out.end(), {0, 0, ObjectEnd});
        return true;
    default:
        out.push_back(Null);
        return true;
    }
}

std::optional<AMF0Value> QRVAMF0Serializer::decodeData(const uint8_t* data, size_t size, size_t& readedLength,
                                                       std::string* error) {
    AMF0Value value;
    if (!decodeInto(data, size, readedLength, 0, error, value)) {
        // Zeroed again so that callers advancing by readedLength stay put on failure.
        readedLength = 0;
        return std::nullopt;
    }
    return value;
}

std::optional<double> QRVAMF0Serializer::decodeNumber(const uint8_t* data, size_t size,
                                                      size_t& readedLength) {
    readedLength = 0;
    if (size < 9 || data[0] != Number) {
        return std::nullopt;
    }
    uint64_t bits = 0;
    for (int i = 1; i <= 8; ++i) {
        bits = bits << 8 | data[i];
    }
    readedLength = 9;
    return std::bit_cast<double>(bits);
}

std::optional<bool> QRVAMF0Serializer::decodeBoolean(const uint8_t* data, size_t size, size_t& readedLength) {
    readedLength = 0;
    if (size < 2 || data[0] != Boolean) {
        return std::nullopt;
    }
    readedLength = 2;
    return data[1] != 0;
}

std::optional<std::string> QRVAMF0Serializer::decodeString(const uint8_t* data, size_t size,
                                                           size_t& readedLength) {
    readedLength = 0;
    if (size < 1 || data[0] != String) {
        return std::nullopt;
    }
    // Counts the marker on success: "ab" uses 1 + 2 + 2 = 5 bytes.
    auto s = decodeStringKey(data + 1, size - 1, readedLength);
    readedLength = s ? readedLength + 1 : 0;
    return s;
}

std::optional<std::string> QRVAMF0Serializer::decodeStringKey(const uint8_t* data, size_t size,
                                                              size_t& readedLength) {
    readedLength = 0;
    if (size < 2) {
        return std::nullopt;
    }
    // Big-endian length; size is at least 2 here, so size - 2 cannot wrap.
    const size_t length = size_t(data[0]) << 8 | data[1];
    if (size - 2 < length) {
        return std::nullopt;
    }
    readedLength = 2 + length;
    return std::string(reinterpret_cast<const char*>(data + 2), length);
}

std::string QRVAMF0Serializer::description(const AMF0Value& value) {
    switch (value.index()) {
    case 0: {
        char text[32];
        // %.17g prints enough significant digits for the text to read back as the same double.
        std::snprintf(text, sizeof text, "%.17g", std::get<double>(value));
        return text;
    }
    case 1:
        return std::get<bool>(value) ? "true" : "false";
    case 2:
        return "\"" + std::get<std::string>(value) + "\"";
    case 3: {
        std::string out = "{";
        for (const auto& [k, v] : std::get<AMF0Object>(value).entries) {
            // Strings are quoted but not escaped and keys are unquoted. A size above 1 means a
            // pair already follows the brace, so every pair except the first gets the separator:
            // key a with number 1 prints as {a: 1}.
            out += (out.size() > 1 ? ", " : "") + k + ": " + description(v);
        }
        return out + "}";
    }
    default:
        return "null";
    }
}
