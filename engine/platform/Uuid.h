#pragma once

#include "QRVExport.h"

#include <string>

namespace qrv {

// A random (version 4) UUID in its 36-character upper-case text form.
QRV_EXPORT std::string makeUUID();

} // namespace qrv
