/*
 * Copies files and folder trees into the support archive. copyItem looks at the source, following
 * a link only at the top level, and places it under copyName in the destination's folder. It then
 * sends each kind down its own path: links are recreated as links, folders go through copyFolder,
 * and regular files go through copyFile. copyFolder calls copyItem again for each child with
 * followLink false, so links below the top level are never followed. copyFile either copies bytes
 * unchanged or passes them through SecretsFilter and writes the result atomically. placeItems
 * applies a category's layout on top of copyItem and logs each failure instead of returning it.
 */
#include "SupportFileCopier.h"

#include "AtomicFile.h"
#include "SecretsFilter.h"

#include <QByteArray>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Presets and settings files are small; anything larger is not one of them.
constexpr size_t kMaximumFilteredBytes = 16 << 20;

// The comparison ignores case, so "Tool.APP" counts as a bundle just as "Tool.app" does.
bool isAppBundle(const fs::path& path) {
    return QString::fromStdString(path.extension().string())
               .compare(QStringLiteral(".app"), Qt::CaseInsensitive) == 0;
}

// A path that ends in a separator has an empty filename, which is skipped here as well.
bool isSkippedName(const fs::path& path) {
    const auto name = path.filename().string();
    return name == ".DS_Store" || name == "." || name == ".." || name.empty();
}

QString shown(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Builds an error such as "/a/b: No such file or directory": the path first, then the system's
// message for the code.
std::optional<std::string> failure(const std::error_code& ec, const fs::path& path) {
    return path.string() + ": " + ec.message();
}

} // namespace

SupportFileCopier::SupportFileCopier(Logger log, std::vector<Path> guardedFolders)
    : log_(std::move(log)), guardedFolders_(std::move(guardedFolders)) {}

void SupportFileCopier::log(int level, const QString& message) const {
    if (log_) {
        log_(level, message);
    }
}

// Only one dot is removed. ".config" becomes "config" and "..x" becomes ".x"; a bare "." would
// become empty, which copyItem refuses.
std::string SupportFileCopier::copyName(const std::string& sourceName) {
    return (!sourceName.empty() && sourceName.front() == '.') ? sourceName.substr(1) : sourceName;
}

// weakly_canonical resolves links in the existing part of the path, so a link that points into a
// guarded folder is judged by where it leads. With guarded "/k", the source "/k/a" gives rel "a"
// and is guarded, the folder "/k" itself gives "." and is guarded, and "/x" gives "../x" and is
// not. A source that cannot be canonicalised returns false.
bool SupportFileCopier::isGuarded(const Path& source) const {
    std::error_code ec;
    const auto real = fs::weakly_canonical(source, ec);
    if (ec) {
        return false;
    }
    for (const auto& folder : guardedFolders_) {
        const auto guarded = fs::weakly_canonical(folder, ec);
        if (ec || guarded.empty()) {
            continue;
        }
        const auto rel = real.lexically_relative(guarded);
        if (!rel.empty() && *rel.begin() != "..") {
            return true;
        }
    }
    return false;
}

std::optional<std::string> SupportFileCopier::copyItem(const Path& source, const Path& destination,
                                                       Filter filter, bool followLink) const {
    struct stat st {};
    // stat reports on the link's target, while lstat reports on the link itself, so a nested link
    // is seen as S_ISLNK.
    const int rc = followLink ? ::stat(source.c_str(), &st) : ::lstat(source.c_str(), &st);
    // A source that is missing or cannot be statted gives no error; it is simply not copied.
    if (rc != 0 || isSkippedName(source)) {
        return std::nullopt;
    }
    const auto name = copyName(source.filename().string());
    if (name.empty()) {
        return std::nullopt;
    }
    // The copy lands beside destination, under the source's name without its dot, so "/s/.cfg"
    // sent to "/out/x" becomes "/out/cfg".
    const Path target = destination.parent_path() / name;
    // Only top-level calls pass followLink true, so only they are checked against the guarded
    // folders; nested entries are never followed.
    if (followLink && isGuarded(source)) {
        log(1, QStringLiteral("Support archive: %1 lies in a protected folder and is not copied")
                   .arg(shown(source)));
        return std::nullopt;
    }
    std::error_code ec;
    if (S_ISLNK(st.st_mode)) {
        const auto linkTarget = fs::read_symlink(source, ec);
        if (ec) {
            return failure(ec, source);
        }
        // The old target is cleared first, because create_symlink fails when something already
        // exists at that path. The link keeps its stored text unchanged, so a relative link stays
        // relative.
        fs::remove_all(target, ec);
        fs::create_symlink(linkTarget, target, ec);
        return ec ? failure(ec, target) : std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) {
        return isAppBundle(source) ? std::nullopt : copyFolder(source, target, filter);
    }
    if (S_ISREG(st.st_mode)) {
        return copyFile(source, target, filter);
    }
    return std::nullopt; // FIFOs, sockets and devices have no content to keep
}

std::optional<std::string> SupportFileCopier::copyFolder(const Path& source, const Path& target,
                                                         Filter filter) const {
    std::error_code ec;
    std::vector<Path> kept;
    // Entries are collected before anything is created, so a folder holding only bundles or
    // ".DS_Store" leaves no empty folder behind.
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& entry = it->path();
        if (!isAppBundle(entry) && entry.filename() != ".DS_Store") {
            kept.push_back(entry);
        }
    }
    if (ec) {
        return failure(ec, source);
    }
    if (kept.empty()) {
        return std::nullopt;
    }
    // The children are copied without following links. The first child error stops the loop, and
    // children already copied stay in place.
    fs::create_directories(target, ec);
    for (const auto& entry : kept) {
        if (auto error = copyItem(entry, target / entry.filename(), filter, false)) {
            return error;
        }
    }
    return std::nullopt;
}

std::optional<std::string> SupportFileCopier::copyFile(const Path& source, const Path& target,
                                                       Filter filter) const {
    std::error_code ec;
    // Removing first lets a file replace a folder or link left at the target by an earlier copy.
    fs::remove_all(target, ec);
    if (filter == Filter::None) {
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
        return ec ? failure(ec, target) : std::nullopt;
    }
    qrv::Bytes bytes;
    // A filtered file larger than 16,777,216 bytes (16 << 20) or one that cannot be read returns
    // the reader's error description.
    if (auto error = qrv::files::readRegularFile(source.string(), kMaximumFilteredBytes, bytes)) {
        return error->description;
    }
    const QByteArray input(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    const auto filtered =
        filter == Filter::Presets
            ? SecretsFilter::filterPresetFile(input)
            : SecretsFilter::filterSettingsFile(QString::fromStdString(source.filename().string()), input);
    // A file the filter rejects counts as a warning only, not as an error, so the copy of its
    // folder goes on.
    if (!filtered) {
        log(1, QStringLiteral("Support archive: %1 is not a readable %2 file and is not copied")
                   .arg(shown(source),
                        filter == Filter::Presets ? QStringLiteral("preset") : QStringLiteral("settings")));
        return std::nullopt;
    }
    const qrv::Bytes out(filtered->begin(), filtered->end());
    // The filtered bytes are written atomically into the target's folder under the target's name.
    if (auto error =
            qrv::files::writeAtomically(target.parent_path().string(), target.filename().string(), out)) {
        return error->description;
    }
    return std::nullopt;
}

// With one kept item "/a/x.txt", the copy is supportFolder/x.txt. With two or more, each goes
// under supportFolder/categoryName/. The directory-creation error is not checked, so a failure
// shows up later as copy errors.
void SupportFileCopier::placeItems(const std::vector<Path>& items, const Path& supportFolder,
                                   const QString& categoryName, Filter filter, bool followLinks) const {
    std::vector<Path> kept;
    for (const auto& item : items) {
        if (!isAppBundle(item)) {
            kept.push_back(item);
        }
    }
    if (kept.empty()) {
        return;
    }
    Path folder = supportFolder;
    if (kept.size() > 1) {
        folder /= categoryName.toStdString();
        std::error_code ec;
        fs::create_directories(folder, ec);
    }
    for (const auto& item : kept) {
        if (auto error = copyItem(item, folder / item.filename(), filter, followLinks)) {
            // Errors are logged at level 2, information, and the loop goes on to the next item.
            log(2, QStringLiteral("Support archive: %1").arg(QString::fromStdString(*error)));
        }
    }
}
