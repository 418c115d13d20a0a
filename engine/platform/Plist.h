#pragma once

#include "Bytes.h"
#include "QRVExport.h"

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Property-list values: what preset files, exported presets and scrambled dictionaries hold.
// Reading takes XML or binary ("bplist00") bytes; writing gives XML. libplist does the parsing
// and printing. Numbers are read and written in the C form ("29.97") whatever the locale of the
// process or of the calling thread.
namespace qrv::plist {

class Value;
struct DictEntry;

// A point in time as seconds since 1 January 2001 00:00 UTC.
struct Date {
    double sinceReferenceDate = 0;
    bool operator==(const Date&) const = default;
};

// The one 64-bit integer type of libplist: negative numbers are kept as their two's complement
// and written with a minus sign, so the same bits read as signed or unsigned.
struct Integer {
    uint64_t bits = 0;
    int64_t asSigned() const { return static_cast<int64_t>(bits); }
    bool operator==(const Integer&) const = default;
};

using Array = std::vector<Value>;

// A dictionary that keeps its keys in the order they were first set.
class QRV_EXPORT Dict {
public:
    Dict();
    Dict(const Dict&);
    Dict(Dict&&) noexcept;
    Dict& operator=(const Dict&);
    Dict& operator=(Dict&&) noexcept;
    ~Dict();

    size_t size() const;
    bool empty() const;
    bool contains(std::string_view key) const;
    // The value of key, or null when the key is absent.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // Replaces the value of a present key where it stands; a new key goes to the end.
    void set(std::string key, Value value);
    bool erase(std::string_view key);

    const std::vector<DictEntry>& entries() const;
    std::vector<DictEntry>::const_iterator begin() const;
    std::vector<DictEntry>::const_iterator end() const;

    bool operator==(const Dict& other) const;

private:
    std::vector<DictEntry> entries_;
};

class QRV_EXPORT Value {
public:
    enum class Type { String, Integer, Real, Boolean, Data, Date, Array, Dict };

    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(bool b) : v_(b) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) Value(T i) : v_(Integer{static_cast<uint64_t>(i)}) {}
    Value(Integer i) : v_(i) {}
    Value(double d) : v_(d) {}
    Value(Bytes b) : v_(std::move(b)) {}
    Value(Date d) : v_(d) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Dict d) : v_(std::move(d)) {}

    Type type() const { return static_cast<Type>(v_.index()); }

    // The value when it has that type, else null.
    const std::string* string() const { return std::get_if<std::string>(&v_); }
    const Integer* integer() const { return std::get_if<Integer>(&v_); }
    const double* real() const { return std::get_if<double>(&v_); }
    const bool* boolean() const { return std::get_if<bool>(&v_); }
    const Bytes* data() const { return std::get_if<Bytes>(&v_); }
    const Date* date() const { return std::get_if<Date>(&v_); }
    const Array* array() const { return std::get_if<Array>(&v_); }
    Array* array() { return std::get_if<Array>(&v_); }
    const Dict* dict() const { return std::get_if<Dict>(&v_); }
    Dict* dict() { return std::get_if<Dict>(&v_); }

    // An integer (read as signed), real or boolean as a double; nullopt for other types.
    std::optional<double> number() const;

    bool operator==(const Value& other) const;

private:
    std::variant<std::string, Integer, double, bool, Bytes, Date, Array, Dict> v_;
};

struct DictEntry {
    std::string key;
    Value value;
    bool operator==(const DictEntry&) const = default;
};

// Reads an XML or binary property list. Empty, truncated or malformed bytes, or nesting deeper
// than the reader allows, give nullopt.
QRV_EXPORT std::optional<Value> read(std::string_view bytes);
inline std::optional<Value> read(const Bytes& bytes) {
    return read(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
// Reads the regular file at path whole; a missing, unreadable or non-regular file gives nullopt.
QRV_EXPORT std::optional<Value> readFile(const std::string& path);
// The value as an XML property list (UTF-8), dictionary keys in their order.
QRV_EXPORT std::string toXML(const Value& value);
// Whether toXML gives a well-formed document for the value: every string and key is UTF-8 and
// holds only characters XML 1.0 allows (no control characters but tab, line feed and carriage
// return, no U+FFFE or U+FFFF). The writer copies text as it is, so other readers would refuse
// such a file.
QRV_EXPORT bool canWriteAsXML(const Value& value);

} // namespace qrv::plist
