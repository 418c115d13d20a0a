#pragma once

#include <QString>

class QRVRegularExpressionUtilities {
public:
    // True when pattern (no options) matches anywhere in string. A pattern that does not
    // compile answers false and, when error is given, stores the compile error there.
    static bool regexMatchString(const QString& string, const QString& pattern, QString* error = nullptr);
};
