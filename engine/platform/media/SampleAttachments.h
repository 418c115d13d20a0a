#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace qrv {

// One value of an attachment dictionary: a Boolean, a number, a text, an array of values, or
// any object held by shared_ptr (std::any wrapping a std::shared_ptr<T>).
struct AttachmentValue {
    using Array = std::vector<AttachmentValue>;
    using Object = std::any;
    std::variant<bool, int64_t, double, std::string, Array, Object> value;

    AttachmentValue() : value(false) {}
    AttachmentValue(bool b) : value(b) {}
    AttachmentValue(int v) : value(int64_t(v)) {}
    AttachmentValue(int64_t v) : value(v) {}
    AttachmentValue(uint64_t v) : value(int64_t(v)) {}
    AttachmentValue(double v) : value(v) {}
    AttachmentValue(const char* s) : value(std::string(s)) {}
    AttachmentValue(std::string s) : value(std::move(s)) {}
    AttachmentValue(Array a) : value(std::move(a)) {}
    template <class T> static AttachmentValue object(std::shared_ptr<T> p) {
        AttachmentValue v;
        v.value = Object(std::move(p));
        return v;
    }

    // Booleans count as numbers, as they do in the platform's number class.
    bool isNumber() const {
        return std::holds_alternative<bool>(value) || std::holds_alternative<int64_t>(value) ||
               std::holds_alternative<double>(value);
    }
    bool isArray() const { return std::holds_alternative<Array>(value); }
    // The value as a Boolean: numbers are true when non-zero; anything else is false.
    bool boolValue() const {
        if (auto b = std::get_if<bool>(&value)) {
            return *b;
        }
        if (auto i = std::get_if<int64_t>(&value)) {
            return *i != 0;
        }
        if (auto d = std::get_if<double>(&value)) {
            return *d != 0;
        }
        return false;
    }
    // The object when it holds a std::shared_ptr<T>, else null.
    template <class T> std::shared_ptr<T> objectAs() const {
        if (auto o = std::get_if<Object>(&value)) {
            if (auto p = std::any_cast<std::shared_ptr<T>>(o)) {
                return *p;
            }
        }
        return nullptr;
    }
};

using Attachments = std::map<std::string, AttachmentValue>;

// Keys of the per-sample attachment dictionaries that describe picture dependencies.
namespace sampleattachmentkey {
inline const std::string NotSync = "NotSync";
inline const std::string PartialSync = "PartialSync";
inline const std::string DependsOnOthers = "DependsOnOthers";
inline const std::string IsDependedOnByOthers = "IsDependedOnByOthers";
inline const std::string EarlierDisplayTimesAllowed = "EarlierDisplayTimesAllowed";
} // namespace sampleattachmentkey

} // namespace qrv
