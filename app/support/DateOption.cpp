/*
 * Maps DateOption to and from its menu titles; parsing compares against each case's rawValue, so
 * the two directions cannot drift apart.
 */
#include "DateOption.h"

std::optional<DateOption> DateOption::fromRawValue(const QString& rawValue) {
    for (Value value : allCases()) {
        if (DateOption(value).rawValue() == rawValue) {
            return DateOption(value);
        }
    }
    return std::nullopt;
}

QString DateOption::rawValue() const {
    return value_ == justNow ? QStringLiteral("Just Now") : QStringLiteral("Specific Date");
}
