#include "AccessoryViewError.h"

const char* const AccessoryViewErrorDomain = "Quorvel_Application.AccessoryViewError";

QString errorDescription(AccessoryViewError error) {
    switch (error) {
    case AccessoryViewError::passwordMismatch:
        return QStringLiteral(
            "The \u2018Password\u2019 and \u2018Verify\u2019 fields do not match. Make sure "
            "the \u2018Password\u2019 and \u2018Verify\u2019 fields have the same value.");
    case AccessoryViewError::emptyFields:
        return QStringLiteral("Please enter your password.");
    }
    return {};
}

qrv::Error toError(AccessoryViewError error) {
    return qrv::Error{
        AccessoryViewErrorDomain, static_cast<long>(error), errorDescription(error).toStdString(), {}};
}
