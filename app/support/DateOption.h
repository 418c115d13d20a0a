#pragma once

#include <QString>

#include <array>
#include <optional>

// How the user dates the incident. Its raw values are the menu's titles.
class DateOption {
public:
    enum Value { justNow, specificDate };

    constexpr DateOption(Value value) : value_(value) {}

    // Matches "Just Now" and "Specific Date" exactly, case included; nothing for any other text.
    static std::optional<DateOption> fromRawValue(const QString& rawValue);
    static constexpr std::array<Value, 2> allCases() { return {justNow, specificDate}; }

    QString rawValue() const;
    constexpr Value value() const { return value_; }
    constexpr bool operator==(const DateOption& other) const = default;

private:
    Value value_;
};
