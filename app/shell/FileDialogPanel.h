#pragma once

#include "FilePanel.h"

// A FilePanel on Qt's own file dialog (not the desktop's, so that the message and the accessory
// sit inside it): the message above the file view, the accessory and the validator's error below.
// Modal to its parent window when the options name one, else to the whole program.
class FileDialogPanel final : public FilePanel {
public:
    FilePanelResult runModal(const FilePanelOptions& options, QWidget* accessory,
                             const Validator& validate) override;
};
