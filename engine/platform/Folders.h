#pragma once

#include "Error.h"
#include "QRVExport.h"

#include <optional>
#include <string>

// The one place that maps the platform's standard folders to this system's. Nothing else
// hard-codes a location; tests redirect every folder through the environment.
namespace qrv::folders {

// Machine-wide application support ("/Library/Application Support/"): $QRV_SYSTEM_SUPPORT_DIR,
// else "/var/lib".
QRV_EXPORT std::string systemSupportDir();
// The user's home: $HOME, else the password database; empty when neither is known.
QRV_EXPORT std::string homeDir();
// "~/Library/Application Support/": $XDG_DATA_HOME when absolute, else ~/.local/share.
QRV_EXPORT std::string userSupportDir();
// "~/Library/Preferences/": $XDG_CONFIG_HOME when absolute, else ~/.config.
QRV_EXPORT std::string preferencesDir();
// "~/Library/Logs/": $XDG_STATE_HOME when absolute, else ~/.local/state.
QRV_EXPORT std::string logsDir();
// "~/Library/Caches/": $XDG_CACHE_HOME when absolute, else ~/.cache.
QRV_EXPORT std::string cachesDir();
// Any other "~/Library/<name>": the user support folder joined with name.
QRV_EXPORT std::string libraryDir(const std::string& name);
// Machine-wide preferences ("/Library/Preferences/"): the first absolute entry of
// $XDG_CONFIG_DIRS, else "/etc/xdg".
QRV_EXPORT std::string systemPreferencesDir();
// Machine-wide logs ("/Library/Logs/", "/private/var/log/"): $QRV_SYSTEM_LOG_DIR, else "/var/log".
QRV_EXPORT std::string systemLogsDir();
// The temporary folder: $TMPDIR when absolute, else "/tmp".
QRV_EXPORT std::string temporaryDir();
// The user's desktop ("~/Desktop"): $XDG_DESKTOP_DIR when absolute, else the XDG_DESKTOP_DIR line
// of <XDG config home>/user-dirs.dirs, else ~/Desktop.
QRV_EXPORT std::string desktopDir();

// Joins two path pieces with exactly one "/" between them.
QRV_EXPORT std::string join(const std::string& a, const std::string& b);

// Creates the folder and its parents (mode 0777 less the umask). An error of the POSIX domain
// names the path that could not be made.
QRV_EXPORT std::optional<Error> ensureDirectory(const std::string& path);

// Creates a folder that every user of the machine shares: the folder with mode 1777 (sticky, as
// /tmp: each user replaces or removes only their own files) and missing parents with mode 0755,
// whatever the umask. An existing folder is left as it is.
QRV_EXPORT std::optional<Error> ensureSharedDirectory(const std::string& path);

} // namespace qrv::folders
