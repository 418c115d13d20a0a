#include "PresetsViewController.h"

#include "EditPresetViewController.h"
#include "KeyringReadiness.h"
#include "PresetCleanupLog.h"
#include "PresetImportExport.h"
#include "PresetTableCellView.h"
#include "PresetViewController.h"
#include "PresetsArrayController.h"
#include "QRVAlertUtilities.h"
#include "QRVStreamingPreset.h"
#include "Uuid.h"

#include "ui_PresetsViewController.h"

#include <QDesktopServices>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTableView>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <iostream>

namespace {

const char* const kNoSelectionSuffix = "DisabledIfNoSelection";
const char* const kNoRightClickSuffix = "DisabledIfNoRightClick";

bool openWithDesktop(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace

PresetsViewController::PresetsViewController(QWidget* parent, PresetImportExport* transfer)
    : QWidget(parent), presetsArrayController_(std::make_shared<PresetsArrayController>()),
      transfer_(transfer ? transfer : PresetImportExport::shared()),
      keyring_(new KeyringReadiness(this, this)), opener_(openWithDesktop) {
    KeyringReadiness::eventLoopRunsGlib();
    Ui::PresetsView ui;
    ui.setupUi(this);
    tableView_ = ui.tableView;
    addButton_ = ui.addButton;
    removeButton_ = ui.removeButton;
    editPresetViewController_ = new EditPresetViewController(this);
    contextMenu_ = new QMenu(this);
    addMenuAction(tr("New Preset…"), QStringLiteral("newPresetMenuItem"), &PresetsViewController::newPreset);
    addMenuAction(tr("Edit…"), QStringLiteral("editPresetMenuItem") + kNoRightClickSuffix,
                  &PresetsViewController::editClickedPreset);
    addMenuAction(tr("Duplicate"), QStringLiteral("duplicatePresetMenuItem") + kNoSelectionSuffix,
                  &PresetsViewController::duplicateSelectedPresets);
    contextMenu_->addSeparator();
    addMenuAction(tr("Import…"), QStringLiteral("importPresetMenuItem"),
                  &PresetsViewController::importPresets);
    addMenuAction(tr("Export…"), QStringLiteral("exportPresetMenuItem") + kNoSelectionSuffix,
                  &PresetsViewController::exportClickedOrSelectedPresets);
    contextMenu_->addSeparator();
    openPresetInTextEditorMenuItem_ = addMenuAction(
        tr("Open in Text Editor"), QStringLiteral("openPresetInTextEditorMenuItem") + kNoRightClickSuffix,
        &PresetsViewController::openClickedPresetInTextEditor);
    contextMenu_->addSeparator();
    addMenuAction(tr("Delete"), QStringLiteral("deletePresetMenuItem") + kNoSelectionSuffix,
                  &PresetsViewController::deleteSelectedPresets);
    viewDidLoad();
}

PresetsViewController::~PresetsViewController() {
    keyring_->cancel();
    if (editPresetViewController_) {
        editPresetViewController_->setDelegate(nullptr);
    }
}

QAction* PresetsViewController::addMenuAction(const QString& title, const QString& identifier,
                                              void (PresetsViewController::*slot)()) {
    QAction* action = contextMenu_->addAction(title);
    action->setObjectName(identifier);
    connect(action, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    return action;
}

void PresetsViewController::viewDidLoad() {
    if (transfer_) {
        transfer_->setPresetsController(presetsArrayController_);
        transfer_->setKeyringReadiness(keyring_);
    }
    // The list shows at once; presets of an older format are re-saved once the keyring is ready.
    presetsArrayController_->setMigrationGate([this] { migrateWhenReady(); });
    presetsArrayController_->reloadPresets();
    editPresetViewController_->setDelegate(this);
    editPresetViewController_->setListedPresets([model = std::weak_ptr(presetsArrayController_)] {
        auto controller = model.lock();
        return controller ? controller->arrangedObjects() : PresetList{};
    });

    tableView_->setModel(presetsArrayController_.get());
    tableView_->setSelectionModel(presetsArrayController_->selectionModel());
    cellView_ = new PresetTableCellView(tableView_);
    tableView_->setItemDelegate(cellView_);
    tableView_->horizontalHeader()->hide();
    tableView_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tableView_->verticalHeader()->hide();
    tableView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tableView_->verticalHeader()->setDefaultSectionSize(PresetTableCellView::kRowHeight);
    tableView_->setMouseTracking(true);
    tableView_->installEventFilter(this);
    tableView_->viewport()->installEventFilter(this);
    connect(cellView_, &PresetTableCellView::settingsButtonPushed, this,
            [this](const QModelIndex& index) { editPreset(presetAtRow(index.row())); });
    connect(tableView_, &QTableView::doubleClicked, this, [this] { editFirstSelectedPreset(); });
    connect(tableView_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { showContextMenu(pos); });
    connect(contextMenu_, &QMenu::aboutToShow, this, [this] { menuWillOpen(); });
    connect(addButton_, &QToolButton::clicked, this, [this] { newPreset(); });
    connect(removeButton_, &QToolButton::clicked, this, [this] { deleteSelectedPresets(); });
}

PresetsViewController::Preset PresetsViewController::presetAtRow(int row) const {
    return presetsArrayController_->presetAt(row);
}

bool PresetsViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tableView_ && event->type() == QEvent::FocusIn) {
        keepNoCurrentRowOnFocus();
    }
    if (watched == tableView_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
            deleteSelectedPresets();
            return true;
        }
        // Return opens the selected preset as a double click does, for those without a mouse.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            editFirstSelectedPreset();
            return true;
        }
    }
    // A right click opens the context menu on the clicked row and leaves the selection alone:
    // the menu's actions pick between the two.
    if (watched == tableView_->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        return true;
    }
    // Every other key keeps the table's own meaning (moving through the rows).
    return QWidget::eventFilter(watched, event);
}

void PresetsViewController::keepNoCurrentRowOnFocus() {
    // Given the focus with no current row, the table makes its first row current without
    // selecting it, and a Down then selects the second row; unless the current row was set
    // through the table itself, as "none" here. Where nothing is selected there is no current
    // row, so that the first arrow key selects the first row.
    if (!tableView_->currentIndex().isValid() && !tableView_->selectionModel()->hasSelection()) {
        tableView_->setCurrentIndex({});
    }
}

PresetsViewController::Presets PresetsViewController::selectedPresets() const {
    return presetsArrayController_->selectedObjects();
}

// Delete, duplicate and export work on the row right-clicked when it is not part of the
// selection, and on the whole selection otherwise.
PresetsViewController::Presets PresetsViewController::clickedOrSelectedPresets() const {
    const Presets selected = selectedPresets();
    if (clickedRow_ < 0) {
        return selected;
    }
    const Preset clicked = presetAtRow(clickedRow_);
    if (!clicked) {
        return selected;
    }
    if (std::find(selected.begin(), selected.end(), clicked) != selected.end()) {
        return selected;
    }
    return {clicked};
}

void PresetsViewController::showContextMenu(const QPoint& viewportPos) {
    const QModelIndex index = tableView_->indexAt(viewportPos);
    clickedRow_ = index.isValid() ? index.row() : -1;
    contextMenu_->exec(tableView_->viewport()->mapToGlobal(viewportPos));
    clickedRow_ = -1;
}

void PresetsViewController::menuWillOpen() {
    const bool targeted = clickedRow_ != -1 || !selectedPresets().empty();
    for (QAction* action : contextMenu_->actions()) {
        const QString identifier = action->objectName();
        if (identifier.endsWith(QLatin1String(kNoSelectionSuffix), Qt::CaseSensitive)) {
            action->setEnabled(targeted);
        } else if (identifier.endsWith(QLatin1String(kNoRightClickSuffix), Qt::CaseSensitive)) {
            action->setEnabled(clickedRow_ != -1);
        }
    }
}

void PresetsViewController::migrateWhenReady() {
    const auto report = [model = presetsArrayController_] {
        if (const auto error = model->migrateOldPresets()) {
            PresetImportExport::showMigrationErrorOnMainQueue(*error);
        }
    };
    // A reload inside an action that has just made the keyring ready asks no second prompt; when
    // the keyring could not be made ready, the files wait for a later reload.
    if (const auto& answer = keyring_->runningActionAnswer()) {
        if (answer->ok()) {
            report();
        }
        return;
    }
    keyring_->whenReady(this, [report](const KeyringReadiness::Result&) { report(); });
}

// A new preset has no secrets to read: its editor opens at once, and Apply makes the keyring
// ready before the save.
void PresetsViewController::newPreset() {
    if (keyring_->isPending()) {
        return;
    }
    editPresetViewController_->setPreset(nullptr);
    indexOfEditedPreset_.reset();
    editPresetViewController_->open();
}

void PresetsViewController::editPreset(const Preset& preset) {
    if (!preset || presetsArrayController_->indexOf(preset) < 0 || keyring_->isPending()) {
        return;
    }
    // A preset of a file others may have changed has only what its file holds: nothing of this
    // user's keyring is read for it, so the keyring is not asked to be ready.
    if (!preset->readsThisUsersKeyring()) {
        openEditor(preset);
        return;
    }
    keyring_->whenReady(this, [this, preset](const KeyringReadiness::Result& answer) {
        // A dismissed prompt ends the edit; otherwise the editor shows what can be read.
        if (answer.status != qrv::keychain::StatusUserCanceled) {
            openEditor(preset);
        }
    });
}

void PresetsViewController::openEditor(const Preset& preset) {
    const int row = presetsArrayController_->indexOf(preset);
    if (row < 0) {
        return;
    }
    // The editor's working copy holds every secret the keyring could give; one it could not stays
    // in the keyring untouched, as the save writes only the secrets the copy has, and the editor
    // says so.
    const auto readError = preset->loadSecrets();
    if (readError) {
        logPresetCleanupFailure(*preset, QStringLiteral("read the secrets of the edited preset"), *readError);
    }
    indexOfEditedPreset_ = row;
    editPresetViewController_->setPreset(preset, readError);
    editPresetViewController_->open();
}

void PresetsViewController::editClickedPreset() {
    if (clickedRow_ >= 0) {
        editPreset(presetAtRow(clickedRow_));
    }
}

void PresetsViewController::editFirstSelectedPreset() {
    const Presets selected = selectedPresets();
    if (!selected.empty()) {
        editPreset(selected.front());
    }
}

void PresetsViewController::didApplyPreset(std::shared_ptr<QRVStreamingPreset> preset) {
    const std::optional<int> editedRow = indexOfEditedPreset_;
    indexOfEditedPreset_.reset();
    // An edit of another user's preset is refused before anything is stored: no keyring prompt.
    if (const auto edited = editedRow ? presetAtRow(*editedRow) : nullptr;
        edited && edited->isOwnedByAnotherUser()) {
        savePreset(preset, editedRow);
        return;
    }
    const bool waits = keyring_->whenReady(
        this, [this, preset, editedRow](const KeyringReadiness::Result&) { savePreset(preset, editedRow); });
    // Another step of this list is under way (a re-save a settings refresh asked for): the
    // applied preset is saved now rather than lost; a keyring that cannot take its secrets is
    // told as for any save.
    if (!waits) {
        savePreset(preset, editedRow);
    }
}

void PresetsViewController::savePreset(const Preset& preset, std::optional<int> editedRow) {
    std::optional<qrv::Error> error;
    if (!editedRow) {
        error = presetsArrayController_->addAndSave({preset});
    } else {
        error = presetsArrayController_->replacePresets({*editedRow}, {preset});
    }
    // A new preset of the current format is written even when the keyring did not take its
    // secret, and stays; an edit whose save failed is undone, and one of an older format is not
    // written: the alert then says that the change was not saved.
    const bool kept = presetsArrayController_->indexOf(preset) >= 0 && !preset->sourcePath().empty();
    if (error && kept) {
        PresetImportExport::showSaveErrorOnMainQueue(*error);
    } else if (error) {
        PresetImportExport::showChangeNotSavedErrorOnMainQueue(*error);
    }
    presetsArrayController_->reloadPresets();
}

void PresetsViewController::didCancelPresetEditing() {
    indexOfEditedPreset_.reset();
}

void PresetsViewController::deleteSelectedPresets() {
    const Presets picked = clickedOrSelectedPresets();
    if (!picked.empty() && !keyring_->isPending()) {
        confirmAndDeletePresets(picked);
    }
}

void PresetsViewController::confirmAndDeletePresets(const Presets& presets) {
    const QString informative = QStringLiteral("Do you really want to delete the selected preset") +
                                (presets.size() > 1 ? QStringLiteral("s") : QString()) +
                                QStringLiteral(" ? This action cannot be undone.");
    const int answer = QRVAlertUtilities::runWarningAlertPanelWithTitle(
        QStringLiteral("Warning !"), informative, {QStringLiteral("Delete"), QStringLiteral("Cancel")});
    if (answer != AlertFirstButtonReturn) {
        return;
    }
    const auto removeAndDelete = [this, presets] {
        PresetImportExport::showDeleteErrorsOnMainQueue(presetsArrayController_->removeAndDelete(presets));
    };
    // Other users' presets are refused, and files others may have changed go without their items,
    // without a look at this user's keyring.
    if (std::none_of(presets.begin(), presets.end(),
                     [](const Preset& p) { return p->readsThisUsersKeyring(); })) {
        removeAndDelete();
        return;
    }
    // Secrets go before files: a preset whose secrets the keyring keeps stays, file and row.
    keyring_->whenReady(this, [removeAndDelete](const KeyringReadiness::Result&) { removeAndDelete(); });
}

void PresetsViewController::duplicateSelectedPresets() {
    const Presets picked = clickedOrSelectedPresets();
    if (picked.empty()) {
        return;
    }
    keyring_->whenReady(this, [this, picked](const KeyringReadiness::Result&) { duplicatePresets(picked); });
}

void PresetsViewController::duplicatePresets(const Presets& presets) {
    // A copy is made only of a preset whose secrets could all be read: never one that silently
    // lacks its key.
    Presets copies;
    std::optional<qrv::Error> readError;
    QStringList notCopied;
    for (const auto& preset : presets) {
        if (auto error = preset->loadSecrets()) {
            readError = readError ? readError : error;
            notCopied << QString::fromStdString(preset->name());
            continue;
        }
        copies.push_back(preset->copy());
    }
    if (readError) {
        PresetImportExport::showDuplicateNotMadeErrorOnMainQueue(notCopied, *readError);
    }
    // Two copies made in one run never get the same name.
    QStringList names;
    for (const auto& preset : presetsArrayController_->arrangedObjects()) {
        names << QString::fromStdString(preset->name());
    }
    for (const auto& copy : copies) {
        copy->setUniqueID(qrv::makeUUID());
        if (auto error = presetsArrayController_->addAndSaveCopy(copy, names)) {
            if (!readError) {
                PresetImportExport::showChangeNotSavedErrorOnMainQueue(*error);
            }
            // A copy that could not be saved whole goes again, file and stored secrets.
            presetsArrayController_->discardFailedSave(copy);
            return;
        }
    }
}

void PresetsViewController::exportClickedOrSelectedPresets() {
    const Presets picked = clickedOrSelectedPresets();
    if (picked.empty() || !transfer_ || keyring_->isPending()) {
        return;
    }
    // The export works on copies (new identifier, encrypted secrets), made once the keyring has
    // answered: the listed presets stay as they are.
    transfer_->exportCopiesOf(picked);
}

void PresetsViewController::importPresets() {
    if (transfer_ && !keyring_->isPending()) {
        transfer_->importPresets();
    }
}

void PresetsViewController::openClickedPresetInTextEditor() {
    const Preset preset = clickedRow_ >= 0 ? presetAtRow(clickedRow_) : nullptr;
    if (!preset) {
        return;
    }
    const std::string fileName = preset->fileName();
    const QString path = QString::fromStdString(QRVStreamingPreset::locationPath()) + QLatin1Char('/') +
                         QString::fromStdString(fileName);
    if (opener_ && opener_(path)) {
        std::cout << fileName << " successfully opened with default app" << std::endl;
    } else {
        std::cout << "Error: " << fileName << " cannot be opened" << std::endl;
    }
}
