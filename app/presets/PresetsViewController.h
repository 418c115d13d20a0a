#pragma once

#include "EditPresetDelegate.h"
#include "Error.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class EditPresetViewController;
class KeyringReadiness;
class PresetImportExport;
class PresetTableCellView;
class PresetsArrayController;
class QMenu;
class QAction;
class QTableView;
class QToolButton;
class QRVStreamingPreset;

// The content of the main window: the table of every streaming preset, with buttons to add and
// remove presets, a settings button in each row, a context menu, deletion from the keyboard and
// editing by double-click. It opens the editor sheet, stores what the sheet hands back, and
// duplicates, deletes, exports and opens presets. Main thread only.
class PresetsViewController : public QWidget, public EditPresetDelegate {
    Q_OBJECT
public:
    using Preset = std::shared_ptr<QRVStreamingPreset>;
    using Presets = std::vector<Preset>;
    // Opens a file in the desktop's application for its type; true when it could.
    using Opener = std::function<bool(const QString& path)>;

    // transfer: the import and export it hands presets to (the program's shared one when none).
    explicit PresetsViewController(QWidget* parent = nullptr, PresetImportExport* transfer = nullptr);
    ~PresetsViewController() override;

    QTableView* tableView() const { return tableView_; }
    const std::shared_ptr<PresetsArrayController>& presetsArrayController() const {
        return presetsArrayController_;
    }
    QMenu* contextMenu() const { return contextMenu_; }
    EditPresetViewController* editPresetViewController() const { return editPresetViewController_; }
    QToolButton* addButton() const { return addButton_; }
    QToolButton* removeButton() const { return removeButton_; }
    PresetTableCellView* cellView() const { return cellView_; }
    PresetImportExport* importExport() const { return transfer_; }
    // The keyring step that every action of this list needing secrets waits for; while it runs
    // the list takes no input and no other such action starts.
    KeyringReadiness* keyringReadiness() const { return keyring_; }
    // The display row of the preset open in the editor; none for a new preset or no editor.
    std::optional<int> indexOfEditedPreset() const { return indexOfEditedPreset_; }
    // The row the context menu was opened on, -1 elsewhere; valid while the menu runs.
    int clickedRow() const { return clickedRow_; }

    void setOpener(Opener opener) { opener_ = std::move(opener); }

    // Entry points of the File menu and the buttons. Those that read or write secrets first make
    // the keyring ready, and do nothing while a keyring step of this list is under way.
    void newPreset();
    void editPreset(const Preset& preset);
    void editClickedPreset();
    void editFirstSelectedPreset();
    void duplicateSelectedPresets();
    void deleteSelectedPresets();
    void exportClickedOrSelectedPresets();
    void importPresets();
    void openClickedPresetInTextEditor();

    // The presets the clicked row and the selection pick (see the rule in the source).
    Presets clickedOrSelectedPresets() const;
    // The selected presets in display order.
    Presets selectedPresets() const;

    // Shows the context menu at a point of the table's viewport, as a right-click does.
    void showContextMenu(const QPoint& viewportPos);
    // Enables the context menu's items for the clicked row and the selection.
    void menuWillOpen();

    void didApplyPreset(std::shared_ptr<QRVStreamingPreset> preset) override;
    void didCancelPresetEditing() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void viewDidLoad();
    QAction* addMenuAction(const QString& title, const QString& identifier,
                           void (PresetsViewController::*slot)());
    // Asks, then removes the presets, their files and secrets.
    void confirmAndDeletePresets(const Presets& presets);
    Preset presetAtRow(int row) const;
    void keepNoCurrentRowOnFocus();
    void openEditor(const Preset& preset);
    void savePreset(const Preset& preset, std::optional<int> editedRow);
    void duplicatePresets(const Presets& presets);
    // The re-save of old presets that a reload asks for.
    void migrateWhenReady();

    QTableView* tableView_ = nullptr;
    QToolButton* addButton_ = nullptr;
    QToolButton* removeButton_ = nullptr;
    QMenu* contextMenu_ = nullptr;
    QAction* openPresetInTextEditorMenuItem_ = nullptr;
    PresetTableCellView* cellView_ = nullptr;
    EditPresetViewController* editPresetViewController_ = nullptr;
    std::shared_ptr<PresetsArrayController> presetsArrayController_;
    PresetImportExport* transfer_ = nullptr;
    std::optional<int> indexOfEditedPreset_;
    KeyringReadiness* keyring_ = nullptr;
    int clickedRow_ = -1;
    Opener opener_;
};
