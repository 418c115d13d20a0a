#include "Error.h"

#include <cstring>

namespace qrv {

const char* const POSIXErrorDomain = "NSPOSIXErrorDomain";

Error posixError(int err, const std::string& path) {
    Error e{POSIXErrorDomain, err, std::strerror(err), {}};
    if (!path.empty()) {
        e.description = path + ": " + e.description;
        e.failureReason = path;
    }
    return e;
}

} // namespace qrv
