#pragma once

#include "QRVExport.h"

#include <string_view>

namespace qrv {

// Whether a query item of a destination address carries a secret, so that its value is masked
// wherever the address is shown or kept: SRT's passphrase, and its stream identifier, which for
// ingest usually holds the stream key. `name` is the item's name as written in the address; it
// is percent-decoded and compared without regard to case.
QRV_EXPORT bool isSecretQueryKey(std::string_view name);

} // namespace qrv
