#pragma once

#include "Error.h"

#include <QAbstractTableModel>
#include <QItemSelectionModel>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QRVStreamingPreset;

using PresetList = std::vector<std::shared_ptr<QRVStreamingPreset>>;

// The first preset of the list named name: canonically equivalent texts are equal (a
// precomposed letter equals the letter and its combining mark), letter case counts.
std::shared_ptr<QRVStreamingPreset> firstPreset(const QString& name, const PresetList& presets);

// The presets of the presets folder as the main window lists them: sorted by name the way a file
// browser sorts (case-insensitive, digit runs by value), with a selection. It keeps the preset
// objects; every write and delete goes through the preset's own saveFile and deleteFile.
// Identity is the object: two presets read from one file are two presets. Main thread only.
class PresetsArrayController : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PresetsArrayController(QObject* parent = nullptr);

    // The presets in display order.
    const PresetList& arrangedObjects() const { return arranged_; }
    std::shared_ptr<QRVStreamingPreset> presetAt(int row) const;
    // The row of this very object, -1 when it is not listed.
    int indexOf(const std::shared_ptr<QRVStreamingPreset>& preset) const;

    QItemSelectionModel* selectionModel() { return &selection_; }
    PresetList selectedObjects() const;
    // Selects the listed ones of these presets and makes the topmost of them the keyboard's
    // current row; with none, the list has no current row.
    void setSelectedObjects(const PresetList& presets);

    // Adds and saves each preset in turn; the first failing save ends the loop and is returned
    // (the preset that failed stays listed, the ones after it are not added).
    std::optional<qrv::Error> addAndSave(const PresetList& presets);
    // Adds and saves a new preset made from a listed one (a duplicate) under a name that is free
    // at that moment: the first name made from its own ("<name> copy <i>") that neither `taken`
    // (the listed names, and those given before in the same run) nor the presets folder holds,
    // whatever stands there (a file of anyone's, a link, a folder). Its file never takes the place
    // of anything: one that appears at the name before it is in place makes it take the next
    // name. The name it took joins `taken`. A failed save is returned, the preset listed.
    std::optional<qrv::Error> addAndSaveCopy(const std::shared_ptr<QRVStreamingPreset>& copy,
                                             QStringList& taken);
    // Deletes each preset's file and secrets and removes it from the list; clears the selection.
    // A preset whose file could not be deleted stays listed. The errors are returned, one per
    // preset whose delete failed.
    std::vector<qrv::Error> removeAndDelete(const PresetList& presets);
    // Puts the presets in place of the ones at the display rows (saveInPlaceOf for the first).
    std::optional<qrv::Error> replacePresets(const std::vector<int>& rows, const PresetList& presets);
    // Saves the preset in the place of the listed presets `replaced`, their files and secrets
    // (QRVStreamingPreset::saveFileReplacing). Saved whole, it is listed instead of them; a
    // replaced preset whose file could not be removed stays listed beside it, and that error is
    // returned. Not saved, nothing of the folder or the keyring changed: the list is as it was
    // and the error is returned.
    std::optional<qrv::Error> saveInPlaceOf(const std::shared_ptr<QRVStreamingPreset>& preset,
                                            const PresetList& replaced);
    // Takes back a preset that addAndSave could not save whole: out of the list, the file that
    // save wrote and the secrets it stored removed (failures are logged).
    void discardFailedSave(const std::shared_ptr<QRVStreamingPreset>& preset);
    // Lists the presets folder anew, re-saving presets of a format older than 1.5 (announced
    // on standard output); the first failing re-save ends the reload and is returned. With a
    // migration gate, the list is shown first and the gate is asked to run the re-save later
    // (migrateOldPresets()); nothing is returned then.
    std::optional<qrv::Error> reloadPresets();
    // Lists the presets folder anew, nothing more.
    void listPresets();
    // Whether a listed preset of this user is of a format older than 1.5.
    bool hasPresetsToMigrate() const;
    // Re-saves each listed preset of this user older than 1.5 in the current format, secrets
    // first: one whose secrets cannot be stored keeps its file as it is. The first failure ends
    // the walk and is returned; otherwise the selection is cleared. Another user's presets are
    // theirs to re-save.
    std::optional<qrv::Error> migrateOldPresets();
    // Runs the re-save of a reload when the keyring can take the secrets: it calls
    // migrateOldPresets() itself.
    using MigrationGate = std::function<void()>;
    void setMigrationGate(MigrationGate gate) { migrationGate_ = std::move(gate); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void addObject(const std::shared_ptr<QRVStreamingPreset>& preset);
    void removeObject(const std::shared_ptr<QRVStreamingPreset>& preset);
    void rearrange();
    std::optional<qrv::Error> replacePreset(const std::shared_ptr<QRVStreamingPreset>& old,
                                            const std::shared_ptr<QRVStreamingPreset>& replacement);

    PresetList arranged_;
    QItemSelectionModel selection_;
    MigrationGate migrationGate_;
};
