#include "PresetsArrayController.h"

#include "AtomicFile.h"
#include "FinderNaming.h"
#include "Folders.h"
#include "PresetCleanupLog.h"
#include "PresetImages.h"
#include "QRVStreamingPreset.h"
#include "QRVStreamingPresetController.h"

#include <QCollator>
#include <QFile>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iostream>

#include <sys/stat.h>

namespace {

QString presetName(const std::shared_ptr<QRVStreamingPreset>& preset) {
    return QString::fromStdString(preset->name());
}

// The order a file browser shows: letter case ignored, digit runs compared by value.
auto displayOrder() {
    QLocale locale;
    // The C locale (no LANG, as under a bare X server) has no collation: digit runs would sort
    // as text ("Preset 10" before "Preset 2"). English rules stand in for it.
    if (locale.language() == QLocale::C) {
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    }
    QCollator collator{locale};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return [collator](const std::shared_ptr<QRVStreamingPreset>& a,
                      const std::shared_ptr<QRVStreamingPreset>& b) {
        return collator.compare(presetName(a), presetName(b)) < 0;
    };
}

// The file a preset was read from or saved to.
std::string presetFilePath(const QRVStreamingPreset& preset) {
    const std::string source = preset.sourcePath();
    return source.empty() ? qrv::folders::join(QRVStreamingPreset::locationPath(), preset.fileName())
                          : source;
}

bool presetFileRemains(const QRVStreamingPreset& preset) {
    struct stat st {};
    return ::lstat(presetFilePath(preset).c_str(), &st) == 0;
}

// Names are one name when their composed forms are: the editor and the import tell names apart
// so, and a name is free only when nothing of that name stands in the list or the folder.
QString composed(const QString& name) {
    return name.normalized(QString::NormalizationForm_C);
}

// Whether something, anyone's and of any kind, stands in the presets folder at the file name of a
// preset of that name, in whatever form of it another writer of the folder chose.
bool folderHoldsName(const QString& name) {
    const std::string folder = QRVStreamingPreset::locationPath();
    const std::string extension = QRVStreamingPresetExtensionName;
    struct stat st {};
    if (::lstat(qrv::folders::join(folder, name.toStdString() + extension).c_str(), &st) == 0) {
        return true;
    }
    const QString wanted = composed(name + QString::fromStdString(extension));
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (composed(QFile::decodeName(entry.path().filename().c_str())) == wanted) {
            return true;
        }
    }
    return false;
}

// The save found the name taken after all: something took it since it was looked at.
bool isNameTaken(const qrv::Error& error) {
    return error.domain == qrv::POSIXErrorDomain && error.code == EEXIST;
}

// How often a copy takes the next name when the one it was given is taken before its file is in
// place: each try is a race lost to another writer of the folder.
constexpr int kCopyNameTries = 16;

// Removes the preset's file only, leaving its secrets to the preset that shares its identifier.
// A file that is gone already is no failure; anything but a file of this user's is refused.
std::optional<qrv::Error> removePresetFile(const std::string& path) {
    return qrv::files::removeFileOfMine(path);
}

} // namespace

std::shared_ptr<QRVStreamingPreset> firstPreset(const QString& name, const PresetList& presets) {
    const QString wanted = composed(name);
    for (const auto& preset : presets) {
        if (composed(presetName(preset)) == wanted) {
            return preset;
        }
    }
    return nullptr;
}

PresetsArrayController::PresetsArrayController(QObject* parent)
    : QAbstractTableModel(parent), selection_(this) {}

std::shared_ptr<QRVStreamingPreset> PresetsArrayController::presetAt(int row) const {
    return row >= 0 && row < int(arranged_.size()) ? arranged_[size_t(row)] : nullptr;
}

int PresetsArrayController::indexOf(const std::shared_ptr<QRVStreamingPreset>& preset) const {
    const auto it = std::find(arranged_.begin(), arranged_.end(), preset);
    return it == arranged_.end() ? -1 : int(it - arranged_.begin());
}

PresetList PresetsArrayController::selectedObjects() const {
    PresetList result;
    for (const QModelIndex& index : selection_.selectedRows()) {
        if (auto preset = presetAt(index.row())) {
            result.push_back(preset);
        }
    }
    std::sort(result.begin(), result.end(),
              [this](const auto& a, const auto& b) { return indexOf(a) < indexOf(b); });
    return result;
}

void PresetsArrayController::setSelectedObjects(const PresetList& presets) {
    QItemSelection selection;
    int firstRow = -1;
    for (const auto& preset : presets) {
        const int row = indexOf(preset);
        if (row >= 0) {
            selection.select(index(row, 0), index(row, columnCount() - 1));
            firstRow = firstRow < 0 ? row : std::min(firstRow, row);
        }
    }
    // The keyboard's current row goes with the selection, so that an arrow key moves on from
    // the row the user sees selected. With nothing selected there is none, and the first arrow
    // key selects the first row.
    if (firstRow < 0) {
        selection_.clearCurrentIndex();
    } else {
        selection_.setCurrentIndex(index(firstRow, 0), QItemSelectionModel::NoUpdate);
    }
    selection_.select(selection, QItemSelectionModel::ClearAndSelect);
}

void PresetsArrayController::rearrange() {
    std::stable_sort(arranged_.begin(), arranged_.end(), displayOrder());
}

void PresetsArrayController::addObject(const std::shared_ptr<QRVStreamingPreset>& preset) {
    // Inserted at its place in the order (after the presets of an equal name), the rows around
    // it keep their selection and the keyboard's current row.
    const auto at = std::upper_bound(arranged_.begin(), arranged_.end(), preset, displayOrder());
    const int row = int(at - arranged_.begin());
    beginInsertRows({}, row, row);
    arranged_.insert(at, preset);
    endInsertRows();
}

void PresetsArrayController::removeObject(const std::shared_ptr<QRVStreamingPreset>& preset) {
    const int row = indexOf(preset);
    if (row < 0) {
        return;
    }
    beginRemoveRows({}, row, row);
    arranged_.erase(arranged_.begin() + row);
    endRemoveRows();
}

std::optional<qrv::Error> PresetsArrayController::addAndSave(const PresetList& presets) {
    for (const auto& preset : presets) {
        addObject(preset);
        if (auto error = preset->saveFile()) {
            return error;
        }
    }
    return std::nullopt;
}

std::optional<qrv::Error>
PresetsArrayController::addAndSaveCopy(const std::shared_ptr<QRVStreamingPreset>& copy, QStringList& taken) {
    const QString name = presetName(copy);
    const auto isTaken = [&taken](const QString& candidate) {
        const QString wanted = composed(candidate);
        return std::any_of(taken.begin(), taken.end(),
                           [&](const QString& t) { return composed(t) == wanted; }) ||
               folderHoldsName(candidate);
    };
    std::optional<qrv::Error> error;
    for (int attempt = 0; attempt < kCopyNameTries; ++attempt) {
        const QString free =
            FinderNaming::generateUniqueDisplayNameForDisplayName(name, isTaken, true, QStringLiteral(" "));
        taken << free;
        if (attempt > 0) {
            removeObject(copy);
        }
        copy->setName(free.toStdString());
        addObject(copy);
        error = copy->saveNewFile();
        if (!error || !isNameTaken(*error)) {
            break;
        }
    }
    return error;
}

void PresetsArrayController::discardFailedSave(const std::shared_ptr<QRVStreamingPreset>& preset) {
    removeObject(preset);
    const std::string path = qrv::folders::join(QRVStreamingPreset::locationPath(), preset->fileName());
    if (preset->sourcePath() == path) {
        if (auto error = removePresetFile(path)) {
            logPresetCleanupFailure(*preset, QStringLiteral("remove the file of a failed save"), *error);
        }
    }
    if (auto error = preset->deleteKeychainData()) {
        logPresetCleanupFailure(*preset, QStringLiteral("delete the secrets of a failed save"), *error);
    }
}

std::vector<qrv::Error> PresetsArrayController::removeAndDelete(const PresetList& presets) {
    std::vector<qrv::Error> errors;
    for (const auto& preset : presets) {
        auto error = preset->deleteFile();
        if (error) {
            errors.push_back(*error);
        }
        // A preset whose file stays is still in the folder: it stays in the list too. One whose
        // secrets alone could not be deleted is gone from the folder.
        if (!error || !presetFileRemains(*preset)) {
            removeObject(preset);
        }
    }
    // A file others may have changed goes from the folder with every other name it had there:
    // the rows of those names go with it.
    const PresetList listed = arranged_;
    for (const auto& preset : listed) {
        if (preset->whyOthersMayHaveChangedItsFile() && !presetFileRemains(*preset)) {
            removeObject(preset);
        }
    }
    setSelectedObjects({});
    return errors;
}

std::optional<qrv::Error> PresetsArrayController::replacePresets(const std::vector<int>& rows,
                                                                 const PresetList& presets) {
    PresetList olds;
    for (int row : rows) {
        if (auto preset = presetAt(row)) {
            olds.push_back(preset);
        }
    }
    if (olds.empty()) {
        return std::nullopt;
    }
    for (size_t i = 1; i < olds.size(); ++i) {
        removeObject(olds[i]);
    }
    if (presets.empty()) {
        if (auto error = olds.front()->deleteFile()) {
            return error;
        }
        removeObject(olds.front());
        return std::nullopt;
    }
    if (auto error = replacePreset(olds.front(), presets.front())) {
        return error;
    }
    return addAndSave(PresetList(presets.begin() + 1, presets.end()));
}

std::optional<qrv::Error>
PresetsArrayController::replacePreset(const std::shared_ptr<QRVStreamingPreset>& old,
                                      const std::shared_ptr<QRVStreamingPreset>& replacement) {
    return saveInPlaceOf(replacement, {old});
}

std::optional<qrv::Error>
PresetsArrayController::saveInPlaceOf(const std::shared_ptr<QRVStreamingPreset>& preset,
                                      const PresetList& replaced) {
    // Listed as it will be once saved; a failed save changed nothing in the folder, and the
    // list shows it so again.
    for (const auto& old : replaced) {
        removeObject(old);
    }
    addObject(preset);
    const auto outcome = preset->saveFileReplacing(replaced);
    if (!outcome.saved) {
        removeObject(preset);
        for (const auto& old : replaced) {
            addObject(old);
        }
        return outcome.error;
    }
    // A replaced file that stays in the folder stays in the list, beside the new preset.
    for (const auto& old : outcome.remaining) {
        addObject(old);
    }
    return outcome.error;
}

std::optional<qrv::Error> PresetsArrayController::reloadPresets() {
    listPresets();
    if (migrationGate_ && hasPresetsToMigrate()) {
        setSelectedObjects({});
        migrationGate_();
        return std::nullopt;
    }
    return migrateOldPresets();
}

void PresetsArrayController::listPresets() {
    beginResetModel();
    arranged_ = QRVStreamingPresetController::sharedController()->presets();
    rearrange();
    endResetModel();
}

namespace {

// A file others may have changed is brought to the current format only by the user's own save of
// what they checked.
bool needsMigration(const QRVStreamingPreset& preset) {
    return preset.isOfOlderFormat() && preset.readsThisUsersKeyring();
}

} // namespace

bool PresetsArrayController::hasPresetsToMigrate() const {
    return std::any_of(arranged_.begin(), arranged_.end(),
                       [](const auto& preset) { return needsMigration(*preset); });
}

std::optional<qrv::Error> PresetsArrayController::migrateOldPresets() {
    const PresetList snapshot = arranged_;
    for (const auto& preset : snapshot) {
        if (!needsMigration(*preset)) {
            continue;
        }
        std::cout << "Preset: " << preset->name() << " was updated" << std::endl;
        if (auto error = preset->migrateFile()) {
            return error;
        }
    }
    setSelectedObjects({});
    return std::nullopt;
}

int PresetsArrayController::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(arranged_.size());
}

int PresetsArrayController::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant PresetsArrayController::data(const QModelIndex& index, int role) const {
    const auto preset = presetAt(index.row());
    if (!preset) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return presetName(preset);
    case Qt::DecorationRole:
        return presetImageNamed(QString::fromStdString(preset->destination()));
    default:
        return {};
    }
}
