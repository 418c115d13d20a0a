#pragma once

#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The copy routine of the support archive. A copy takes the source's name without a leading
// dot (".config" arrives as "config", so nothing in the archive is hidden); ".DS_Store" and
// application bundles (".app") are never copied; an empty folder is not created. A top-level
// symbolic link is followed once; links below a copied folder are copied as links, so a loop
// ends and a link to a system file brings no content. FIFOs, sockets and devices are skipped,
// so nothing blocks on them. Sources inside a guarded folder (the keyring's) are refused.
// Presets and settings pass through SecretsFilter on their way.
class SupportFileCopier {
public:
    using Path = std::filesystem::path;
    enum class Filter { None, Presets, Settings };
    // Level 0 error, 1 warning, 2 information, as the technical log takes them.
    using Logger = std::function<void(int level, const QString& message)>;

    explicit SupportFileCopier(Logger log = {}, std::vector<Path> guardedFolders = {});

    // Copies the file or folder tree source to destination's folder, under the source's name
    // (destination's own last component is only a placeholder). An error names what failed;
    // entries copied before it stay.
    std::optional<std::string> copyItem(const Path& source, const Path& destination,
                                        Filter filter = Filter::None, bool followLink = true) const;

    // The placement rule of an archive category: no item (after dropping ".app" items), nothing;
    // one item, at the top of the folder under its own name; more, inside a folder named after
    // the category. An item that fails is dropped and the next one copied.
    void placeItems(const std::vector<Path>& items, const Path& supportFolder, const QString& categoryName,
                    Filter filter = Filter::None, bool followLinks = true) const;

    // The name a copy takes: the source's name without one leading dot.
    static std::string copyName(const std::string& sourceName);

private:
    std::optional<std::string> copyFolder(const Path& source, const Path& target, Filter filter) const;
    std::optional<std::string> copyFile(const Path& source, const Path& target, Filter filter) const;
    bool isGuarded(const Path& source) const;
    void log(int level, const QString& message) const;

    Logger log_;
    std::vector<Path> guardedFolders_;
};
