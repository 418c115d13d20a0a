#include "Folders.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace qrv::folders {

namespace {

std::string envAbsolute(const char* name) {
    const char* v = std::getenv(name);
    if (v && v[0] == '/') {
        return v;
    }
    return {};
}

std::string xdg(const char* var, const char* fallbackUnderHome) {
    auto v = envAbsolute(var);
    if (!v.empty()) {
        return v;
    }
    auto home = homeDir();
    return home.empty() ? std::string() : join(home, fallbackUnderHome);
}

// The XDG_DESKTOP_DIR line of user-dirs.dirs: "$HOME/…" or an absolute path, in double quotes.
std::string desktopFromUserDirs(const std::string& home) {
    std::ifstream in(join(preferencesDir(), "user-dirs.dirs"));
    const std::string key = "XDG_DESKTOP_DIR=\"";
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') {
            continue;
        }
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.rfind("$HOME/", 0) == 0) {
            return join(home, value.substr(6));
        }
        return value.size() > 1 && value[0] == '/' ? value : std::string();
    }
    return {};
}

} // namespace

std::string systemSupportDir() {
    auto v = envAbsolute("QRV_SYSTEM_SUPPORT_DIR");
    return v.empty() ? std::string("/var/lib") : v;
}

std::string homeDir() {
    auto v = envAbsolute("HOME");
    if (!v.empty()) {
        return v;
    }
    struct passwd pw {};
    struct passwd* result = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &result) == 0 && result && result->pw_dir &&
        result->pw_dir[0] == '/') {
        return result->pw_dir;
    }
    return {};
}

std::string userSupportDir() {
    return xdg("XDG_DATA_HOME", ".local/share");
}
std::string preferencesDir() {
    return xdg("XDG_CONFIG_HOME", ".config");
}
std::string logsDir() {
    return xdg("XDG_STATE_HOME", ".local/state");
}
std::string cachesDir() {
    return xdg("XDG_CACHE_HOME", ".cache");
}

std::string libraryDir(const std::string& name) {
    auto base = userSupportDir();
    return base.empty() ? std::string() : join(base, name);
}

std::string systemPreferencesDir() {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string_view rest = dirs ? dirs : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const auto entry = rest.substr(0, colon);
        if (!entry.empty() && entry.front() == '/') {
            return std::string(entry);
        }
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    return "/etc/xdg";
}

std::string systemLogsDir() {
    auto v = envAbsolute("QRV_SYSTEM_LOG_DIR");
    return v.empty() ? std::string("/var/log") : v;
}

std::string temporaryDir() {
    auto v = envAbsolute("TMPDIR");
    return v.empty() ? std::string("/tmp") : v;
}

std::string desktopDir() {
    auto v = envAbsolute("XDG_DESKTOP_DIR");
    if (!v.empty()) {
        return v;
    }
    auto home = homeDir();
    if (home.empty()) {
        return {};
    }
    auto fromFile = desktopFromUserDirs(home);
    return fromFile.empty() ? join(home, "Desktop") : fromFile;
}

std::string join(const std::string& a, const std::string& b) {
    if (a.empty()) {
        return b;
    }
    if (b.empty()) {
        return a;
    }
    std::string out = a;
    while (out.size() > 1 && out.back() == '/') {
        out.pop_back();
    }
    size_t i = 0;
    while (i < b.size() && b[i] == '/') {
        ++i;
    }
    if (out != "/") {
        out += '/';
    }
    return out + b.substr(i);
}

namespace {

// The modes of the folders makeDirectories makes: nullopt for 0777 less the umask.
struct FolderModes {
    std::optional<mode_t> parents;
    std::optional<mode_t> folder;
};

// Makes path and its missing parents.
std::optional<Error> makeDirectories(const std::string& path, const FolderModes& modes) {
    if (path.empty()) {
        return posixError(ENOENT, path);
    }
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? std::nullopt : std::optional<Error>(posixError(ENOTDIR, path));
    }
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') {
            continue;
        }
        const std::string part = path.substr(0, pos);
        const std::optional<mode_t> mode = pos == path.size() ? modes.folder : modes.parents;
        // A folder of a set mode is made private first and opened up after, so that nobody else
        // can write into it before it has its mode.
        if (mkdir(part.c_str(), mode ? 0700 : 0777) != 0) {
            if (errno != EEXIST) {
                return posixError(errno, path);
            }
            continue;
        }
        if (mode && chmod(part.c_str(), *mode) != 0) {
            return posixError(errno, path);
        }
    }
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return posixError(ENOTDIR, path);
    }
    return std::nullopt;
}

} // namespace

std::optional<Error> ensureDirectory(const std::string& path) {
    return makeDirectories(path, {});
}

std::optional<Error> ensureSharedDirectory(const std::string& path) {
    return makeDirectories(path, {0755, 01777});
}

} // namespace qrv::folders
