#include "PrivateTemporaryFolder.h"

#include "Folders.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace qrv {

namespace {

// mkdtemp makes the folder 0700 and fails rather than take a name that is already there.
std::string makeInside(const std::string& base, std::optional<Error>& error) {
    const std::string pattern = folders::join(base, "Quorvel-XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        error = posixError(errno, base);
        return {};
    }
    return name.data();
}

} // namespace

PrivateTemporaryFolder::PrivateTemporaryFolder() {
    const std::string base = folders::temporaryDir();
    path_ = makeInside(base, error_);
    if (path_.empty() && base != "/tmp") {
        std::optional<Error> ignored;
        path_ = makeInside("/tmp", ignored);
    }
}

PrivateTemporaryFolder::~PrivateTemporaryFolder() {
    remove();
}

void PrivateTemporaryFolder::remove() {
    if (path_.empty()) {
        return;
    }
    // Nobody else can change what is inside, and links inside are removed, never followed. The
    // program's own clean-up of a run's files in here may be at work on another thread as the
    // owner goes (a cancelled run at quitting): an entry it took first ends the walk, with the
    // folder still there, on "no such file". The walk then starts again; each such ending means
    // the other clean-up removed something, so the walks end with the tree. Any other error
    // would come back on every walk.
    std::error_code ec;
    for (int walk = 0; walk < 1000; ++walk) {
        std::filesystem::remove_all(path_, ec);
        if (ec != std::errc::no_such_file_or_directory) {
            break;
        }
    }
    path_.clear();
}

} // namespace qrv
