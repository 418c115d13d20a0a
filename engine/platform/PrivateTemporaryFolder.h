#pragma once

#include "Error.h"
#include "QRVExport.h"

#include <optional>
#include <string>

namespace qrv {

// The program's own temporary folder. The temporary folder is shared by every user of the
// machine: any name made there can be seen, and a link planted at a name before it is used
// sends a write wherever the planter likes (a sticky folder keeps the link from being removed).
// So nothing is made at a name of its own there: mkdtemp makes this folder under a name nobody
// can take first, mode 0700, and the program's temporary files go inside, out of every other
// user's sight and reach. Removed, with all it holds, when its owner lets it go.
class QRV_EXPORT PrivateTemporaryFolder {
public:
    // Made inside the temporary folder, or inside "/tmp" when the temporary folder takes none
    // (error() then says why); when neither does, the folder is not valid and error() says why.
    PrivateTemporaryFolder();
    ~PrivateTemporaryFolder();
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

    bool isValid() const { return !path_.empty(); }
    // Empty when the folder could not be made or has been removed.
    const std::string& path() const { return path_; }
    // Set when the temporary folder could not hold it, whether "/tmp" then did or not.
    const std::optional<Error>& error() const { return error_; }

    // Removes the folder and everything in it.
    void remove();

private:
    std::string path_;
    std::optional<Error> error_;
};

} // namespace qrv
