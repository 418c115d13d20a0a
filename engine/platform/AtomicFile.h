#pragma once

#include "Bytes.h"
#include "Error.h"
#include "QRVExport.h"

#include <cstddef>
#include <optional>
#include <string>

// Whole-file reads and writes for files that other programs share with us.
namespace qrv::files {

// Writes the bytes to folder/name so that readers see the old file or the new one, never a
// part: a new file beside it (".qrv-save-XXXXXX", created with mode 0666 less the umask), synced,
// then renamed over the name (a symlink there is replaced, never written through), and the
// folder synced. Errors are of the POSIX domain and name the path.
QRV_EXPORT std::optional<Error> writeAtomically(const std::string& folder, const std::string& name,
                                                const Bytes& data);

// Reads a regular file of at most maxBytes. Opened non-blocking, so a FIFO in its place
// cannot stall the reader; directories, FIFOs and devices are refused.
QRV_EXPORT std::optional<Error> readRegularFile(const std::string& path, size_t maxBytes, Bytes& out);

// The prefix of the temporary files of writeAtomically; listings skip names that start with it.
QRV_EXPORT extern const char* const TemporaryFilePrefix;

} // namespace qrv::files
