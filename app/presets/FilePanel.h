#pragma once

#include "Error.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ImportAccessoryViewController;

// What an import or export file panel is asked to do.
struct FilePanelOptions {
    enum class Mode { ChooseFile, ChooseDirectory };
    Mode mode = Mode::ChooseFile;
    // The confirm button's title ("Import", "Export").
    QString prompt;
    // File-name patterns offered for a file choice ("*.plist").
    QStringList nameFilters;
};

// How a panel ended. ok is false when the user cancelled; an accepted panel may still carry no
// path (nothing chosen).
struct FilePanelResult {
    bool ok = false;
    std::optional<QString> path;
};

// The modal panel in which the user picks the file to import or the folder to export into,
// with the password accessory shown in it. The panel asks validate before it accepts a choice:
// an error keeps it open with the error's text shown. The program uses PresetFileDialog; tests
// put a scripted panel in its place.
class FilePanel {
public:
    using Validator = std::function<std::optional<qrv::Error>(const QString& path)>;
    virtual ~FilePanel() = default;
    virtual FilePanelResult runModal(const FilePanelOptions& options,
                                     ImportAccessoryViewController* accessory, const Validator& validate) = 0;
};
