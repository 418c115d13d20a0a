/*
 * Compiles the pattern afresh on every call and tests it unanchored against the string; nothing is
 * cached between calls.
 */
#include "QRVRegularExpressionUtilities.h"

#include <QRegularExpression>

bool QRVRegularExpressionUtilities::regexMatchString(const QString& string, const QString& pattern,
                                                     QString* error) {
    const QRegularExpression re(pattern);
    if (!re.isValid()) {
        if (error) {
            *error =
                re.errorString() + QStringLiteral(" at offset ") + QString::number(re.patternErrorOffset());
        }
        return false;
    }
    return re.match(string).hasMatch();
}
