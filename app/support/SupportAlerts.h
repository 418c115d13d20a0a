#pragma once

#include "Error.h"

// The start screen's report of a failed check: the critical alert "Error!" with the error's
// description and one "OK" button, run modally on the main thread.
namespace support {

void showErrorAlert(const qrv::Error& error);

} // namespace support
