#pragma once

#include "Bytes.h"
#include "QRVExport.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

struct AMF0Value;

// AMF0 null.
struct AMF0Null {
    bool operator==(const AMF0Null&) const = default;
};

// An AMF0 object: its pairs in the order they were written or read.
struct QRV_EXPORT AMF0Object {
    std::vector<std::pair<std::string, AMF0Value>> entries;

    AMF0Object();
    AMF0Object(std::initializer_list<std::pair<std::string, AMF0Value>> list);
    AMF0Object(const AMF0Object&);
    AMF0Object(AMF0Object&&) noexcept;
    AMF0Object& operator=(const AMF0Object&);
    AMF0Object& operator=(AMF0Object&&) noexcept;
    ~AMF0Object();

    // The first value under `key`, or null.
    const AMF0Value* find(std::string_view key) const;
    // Replaces the first value under `key`, or appends the pair.
    void set(std::string key, AMF0Value value);
    bool operator==(const AMF0Object& other) const;
};

// number, boolean, string, object, null: the kinds RTMP commands carry.
struct AMF0Value : std::variant<double, bool, std::string, AMF0Object, AMF0Null> {
    using variant::variant;
    AMF0Value(const char* s) : variant(std::string(s)) {}

    const double* number() const { return std::get_if<double>(this); }
    const bool* boolean() const { return std::get_if<bool>(this); }
    const std::string* string() const { return std::get_if<std::string>(this); }
    const AMF0Object* object() const { return std::get_if<AMF0Object>(this); }
    bool isNull() const { return std::holds_alternative<AMF0Null>(*this); }
};

// Encodes and decodes AMF0 values.
class QRV_EXPORT QRVAMF0Serializer {
public:
    enum Marker : uint8_t { Number = 0, Boolean = 1, String = 2, Object = 3, Null = 5, ObjectEnd = 9 };
    static constexpr size_t MaxStringLength = 0xFFFF;
    static constexpr int MaxDepth = 32;

    static qrv::Bytes dataForNumber(double value);
    static qrv::Bytes dataForBool(bool value);
    static qrv::Bytes dataForNull();
    static qrv::Bytes dataForStartObjectTag();
    static qrv::Bytes dataForEndObjectTag();
    // These fail (nullopt) for a text longer than 65535 bytes.
    static std::optional<qrv::Bytes> dataForString(std::string_view value);
    static std::optional<qrv::Bytes> dataForObjectFieldName(std::string_view name);
    static std::optional<qrv::Bytes> dataForDictionary(const AMF0Object& value);
    static std::optional<qrv::Bytes> dataForObject(const AMF0Value& value);
    // Appends the value; false (with `out` partly written) for an overlong text.
    static bool encode(qrv::Bytes& out, const AMF0Value& value);

    // Decodes the value at the start of `data`; `readedLength` is the bytes used. nullopt with a
    // description for an unknown marker, truncated data or nesting deeper than MaxDepth. An
    // object whose data ends before its end marker gives the pairs read so far.
    static std::optional<AMF0Value> decodeData(const uint8_t* data, size_t size, size_t& readedLength,
                                               std::string* error = nullptr);
    static std::optional<double> decodeNumber(const uint8_t* data, size_t size, size_t& readedLength);
    static std::optional<bool> decodeBoolean(const uint8_t* data, size_t size, size_t& readedLength);
    static std::optional<std::string> decodeString(const uint8_t* data, size_t size, size_t& readedLength);
    // A key of an object: 16-bit length and UTF-8, no marker.
    static std::optional<std::string> decodeStringKey(const uint8_t* data, size_t size, size_t& readedLength);

    // The text form of a value, for logs and failure reasons.
    static std::string description(const AMF0Value& value);
};
