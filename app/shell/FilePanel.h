#pragma once

#include "Error.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

// What a file panel is asked to do.
struct FilePanelOptions {
    enum class Mode { ChooseFile, ChooseDirectory };
    Mode mode = Mode::ChooseFile;
    // The confirm button's title ("Import", "Export", "Continue"); the toolkit's own when empty.
    QString prompt;
    // File-name patterns offered for a file choice ("*.plist"); any file when empty.
    QStringList nameFilters;
    // A line of guidance shown above the file view; none when empty.
    QString message;
    // Several files may be chosen at once (file choice only).
    bool allowsMultipleSelection = false;
    // The window the panel belongs to: the panel blocks that window only. Without one it blocks
    // the whole program.
    QPointer<QWidget> parentWindow;
};

// How a panel ended. ok is false when the user cancelled; an accepted panel may still carry no
// path (nothing chosen). paths holds every chosen path in the panel's order, path the first.
struct FilePanelResult {
    bool ok = false;
    std::optional<QString> path;
    QStringList paths;
};

// The modal panel in which the user picks files or a folder, with an optional accessory widget
// shown in it. The panel asks validate before it accepts a choice: an error keeps it open with
// the error's text shown. The program uses a file dialog; tests put a scripted panel in its place.
class FilePanel {
public:
    using Validator = std::function<std::optional<qrv::Error>(const QString& path)>;
    virtual ~FilePanel() = default;
    // The accessory stays the caller's: the panel hands it back unparented when it closes.
    virtual FilePanelResult runModal(const FilePanelOptions& options, QWidget* accessory,
                                     const Validator& validate) = 0;

protected:
    // The folder a panel opens in: the last one a choice was made in while it still exists, else
    // the user's home folder, never the program's working directory.
    QString startingFolder() const;
    // Remembers where a confirmed choice was made: the folder of the (first) chosen file, also
    // when its path was typed, or the chosen folder itself. Nothing chosen changes nothing.
    void rememberChoice(FilePanelOptions::Mode mode, const QString& chosen);

private:
    QString lastFolder_;
};
