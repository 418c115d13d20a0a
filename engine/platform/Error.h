#pragma once

#include "QRVExport.h"

#include <optional>
#include <string>

namespace qrv {

// The one error value of the library and the program: returned beside a result, never thrown
// across the library's interface.
struct QRV_EXPORT Error {
    std::string domain;
    long code = 0;
    std::string description;
    std::string failureReason;

    bool operator==(const Error&) const = default;
};

QRV_EXPORT extern const char* const POSIXErrorDomain; // "NSPOSIXErrorDomain"

// An error of the POSIX domain for errno value `err`, naming the path it concerns.
QRV_EXPORT Error posixError(int err, const std::string& path = {});

} // namespace qrv
