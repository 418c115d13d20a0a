#include "PresetImportExport.h"

#include "AtomicFile.h"
#include "ExportAccessoryViewController.h"
#include "Folders.h"
#include "ImportAccessoryViewController.h"
#include "PresetFileDialog.h"
#include "PresetsArrayController.h"
#include "QRVAlertUtilities.h"
#include "QRVKeychainQuery.h"
#include "QRVStreamingPreset.h"
#include "Uuid.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kOK = QStringLiteral("OK");

void warn(const QString& message, const QString& informative = {}) {
    QRVAlertUtilities::runWarningAlertPanelWithTitle(message, informative, {kOK});
}

void inform(const QString& message) {
    QRVAlertUtilities::runInformationalAlertPanelWithTitle(message, QString(), {kOK});
}

void clearField(QLineEdit* field) {
    if (field) {
        field->clear();
    }
}

std::string presetPath(const QRVStreamingPreset& preset) {
    const std::string source = preset.sourcePath();
    return source.empty() ? qrv::folders::join(QRVStreamingPreset::locationPath(), preset.fileName())
                          : source;
}

// The two folders are one (after symlinks and "..").
bool isSameFolder(const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() && ca == cb;
}

QPointer<PresetImportExport>& sharedInstance() {
    static QPointer<PresetImportExport> instance;
    return instance;
}

} // namespace

PresetImportExport::PresetImportExport(QObject* parent)
    : QObject(parent), filePanel_(std::make_shared<PresetFileDialogPanel>()),
      keychainReauth_(std::make_shared<SecretServiceKeychainReauth>()) {}

PresetImportExport::~PresetImportExport() = default;

PresetImportExport* PresetImportExport::shared() {
    auto& instance = sharedInstance();
    if (!instance) {
        instance = new PresetImportExport(QCoreApplication::instance());
    }
    return instance;
}

std::shared_ptr<PresetsArrayController> PresetImportExport::presetsController() const {
    return presetsController_;
}

void PresetImportExport::setPresetsController(std::shared_ptr<PresetsArrayController> controller) {
    presetsController_ = std::move(controller);
}

std::optional<qrv::Error> PresetImportExport::panelValidateURL(const QString&) const {
    if (accessoryViewController_) {
        if (const auto error = accessoryViewController_->error()) {
            return toError(*error);
        }
    }
    return std::nullopt;
}

void PresetImportExport::showSaveFailedAlert() {
    warn(QStringLiteral("Error saving your preset"),
         QStringLiteral("Reopen the streaming preset, and check your settings again"));
}

void PresetImportExport::showKeychainSaveFailedAlert() {
    warn(QStringLiteral("Error saving your preset"),
         QStringLiteral("We could not save your password and/or stream key in the Keychain.\n"
                        "Make sure that your local keychain is unlocked and try again.\n"
                        "You won't be able to use this Streaming Preset without this."));
}

void PresetImportExport::showSaveFailedAlertOnMainQueue() {
    QTimer::singleShot(0, QCoreApplication::instance(), [] { showSaveFailedAlert(); });
}

void PresetImportExport::showKeychainSaveFailedAlertOnMainQueue() {
    QTimer::singleShot(0, QCoreApplication::instance(), [] { showKeychainSaveFailedAlert(); });
}

void PresetImportExport::showSaveErrorOnMainQueue(const qrv::Error& error) {
    if (error.domain == QRVStreamingPresetErrorKeyChainDomain) {
        showKeychainSaveFailedAlertOnMainQueue();
    } else {
        showSaveFailedAlertOnMainQueue();
    }
}

std::optional<FilePanelResult>
PresetImportExport::runPanel(const FilePanelOptions& options,
                             std::unique_ptr<ImportAccessoryViewController> accessory, QString& password) {
    accessoryViewController_ = std::move(accessory);
    ImportAccessoryViewController* current = accessoryViewController_.get();
    const FilePanelResult result = filePanel_->runModal(
        options, current, [this](const QString& path) { return panelValidateURL(path); });
    // The typed password is read once and goes no further than this run.
    password = current->passwordTextField() ? current->passwordTextField()->text() : QString();
    clearField(current->passwordTextField());
    if (auto* exportAccessory = qobject_cast<ExportAccessoryViewController*>(current)) {
        clearField(exportAccessory->verifyPasswordTextField());
    }
    accessoryViewController_.reset();
    if (!result.ok) {
        password.clear();
        return std::nullopt;
    }
    return result;
}

void PresetImportExport::importPresets() {
    FilePanelOptions options;
    options.mode = FilePanelOptions::Mode::ChooseFile;
    options.prompt = QStringLiteral("Import");
    options.nameFilters = {QStringLiteral("*") + QString::fromUtf8(QRVStreamingPresetExtensionName)};
    QString password;
    const auto result = runPanel(options, std::make_unique<ImportAccessoryViewController>(), password);
    if (!result) {
        return;
    }
    if (!result->path) {
        warn(QStringLiteral("Error: Invalid path specified."));
        return;
    }
    importFile(*result->path, password);
}

void PresetImportExport::importFile(const QString& path, const QString& password) {
    if (!path.endsWith(QString::fromUtf8(QRVStreamingPresetExtensionName), Qt::CaseSensitive)) {
        warn(QStringLiteral("Error: Invalid file type chosen."));
        return;
    }
    auto invalid = [] {
        warn(
            QStringLiteral("Error: Preset is invalid."),
            QStringLiteral("Please check the file you want to import. It's possible that it was corrupted."));
    };
    // A directory, a FIFO or a dangling link named like a preset is no preset; neither is a
    // file bigger than the store reads: the store refuses each, and that is a load error.
    auto preset = QRVStreamingPreset::initWithContentOfFile(QFile::encodeName(path).toStdString());
    if (preset->loadError() || !preset->doesContainMandatorySettingsWithErrorString()) {
        invalid();
        return;
    }

    const auto controller = presetsController();
    const PresetList listed = controller ? controller->arrangedObjects() : PresetList{};
    const QString name = QString::fromStdString(preset->name());
    PresetList replaced;
    if (firstPreset(name, listed)) {
        const int answer = QRVAlertUtilities::runWarningAlertPanelWithTitle(
            QStringLiteral("Another preset has already the same name."),
            QStringLiteral("Do you want to replace this preset ?"),
            {QStringLiteral("Replace"), QStringLiteral("Cancel")});
        if (answer != AlertFirstButtonReturn) {
            return;
        }
        const QString wanted = name.normalized(QString::NormalizationForm_C);
        for (const auto& candidate : listed) {
            if (QString::fromStdString(candidate->name()).normalized(QString::NormalizationForm_C) ==
                wanted) {
                replaced.push_back(candidate);
            }
        }
    }

    // The export keys on the composed form of the password; a file made before that keyed on
    // the text as typed.
    const QString composed = password.normalized(QString::NormalizationForm_C);
    const bool decrypted = preset->decryptWithkey(composed.toStdString()) ||
                           (composed != password && preset->decryptWithkey(password.toStdString()));
    if (!decrypted) {
        warn(QStringLiteral("Error: Invalid password for preset '") + name + QStringLiteral("'"),
             QStringLiteral("Import failed !"));
        return;
    }

    // From here on the preset is a copy: it holds its secrets in memory (a plain file's secrets
    // live in the keyring under the file's identifier, which may change below) and it is not
    // tied to the imported file, which a later delete must never remove.
    preset = preset->copy();
    // Two presets sharing a uniqueID would share their secrets: a second import of one file
    // gets an identifier of its own.
    for (const auto& other : listed) {
        if (other->uniqueID() == preset->uniqueID()) {
            preset->setUniqueID(qrv::makeUUID());
            break;
        }
    }

    std::optional<qrv::Error> error;
    if (controller) {
        error = controller->addAndSave({preset});
    } else {
        error = preset->saveFile();
    }
    const std::string newPath = qrv::folders::join(QRVStreamingPreset::locationPath(), preset->fileName());
    if (error) {
        // The presets it was to replace are written back as they were.
        for (const auto& old : replaced) {
            old->saveFile();
        }
        if (!replaced.empty()) {
            bool sharesPath = false;
            for (const auto& old : replaced) {
                sharesPath = sharesPath || presetPath(*old) == newPath;
            }
            if (!sharesPath) {
                ::unlink(newPath.c_str());
            }
            preset->deleteKeychainData();
        }
        // The list shows what the folder holds: not the preset that could not be saved.
        if (controller) {
            controller->reloadPresets();
        }
        showSaveErrorOnMainQueue(*error);
        return;
    }
    if (!replaced.empty()) {
        // Saved under the same name, the new file may already stand where an old one was.
        for (const auto& old : replaced) {
            if (presetPath(*old) != newPath) {
                ::unlink(presetPath(*old).c_str());
            }
            old->deleteKeychainData();
        }
        if (controller) {
            controller->reloadPresets();
        }
    }
    inform(QStringLiteral("Import succeded !"));
}

void PresetImportExport::exportPresets(const std::vector<std::shared_ptr<QRVStreamingPreset>>& presets) {
    if (keychainReauth_ && keychainReauth_->reauthenticate() == KeychainReauth::Result::Cancelled) {
        return;
    }
    FilePanelOptions options;
    options.mode = FilePanelOptions::Mode::ChooseDirectory;
    options.prompt = QStringLiteral("Export");
    QString password;
    const auto result = runPanel(options, std::make_unique<ExportAccessoryViewController>(), password);
    if (!result) {
        return;
    }
    // Exporting into the presets folder would turn listed presets into encrypted copies with
    // new identifiers and orphaned secrets.
    if (!result->path ||
        isSameFolder(*result->path, QString::fromStdString(QRVStreamingPreset::locationPath()))) {
        warn(QStringLiteral("Error: Presets cannot be exported at the selected path !"));
        return;
    }
    const std::string folder = QFile::encodeName(*result->path).toStdString();
    for (const auto& preset : presets) {
        exportPreset(preset, folder, password);
    }
}

bool PresetImportExport::exportPreset(const std::shared_ptr<QRVStreamingPreset>& preset,
                                      const std::string& folder, const QString& password) {
    preset->setUniqueID(qrv::makeUUID());
    // The composed form, so that the same word typed either way opens the file.
    if (!preset->encryptWithkey(password.normalized(QString::NormalizationForm_C).toStdString())) {
        warn(QStringLiteral("Error: Something wrong happened with export !"));
        return false;
    }
    const std::string xml = qrv::plist::toXML(qrv::plist::Value(preset->settings()));
    if (qrv::files::writeAtomically(folder, preset->fileName(), qrv::bytesFromString(xml))) {
        warn(QStringLiteral("Error: Something went wrong with one or more presets !"));
        return false;
    }
    inform(QStringLiteral("Export succeded !"));
    return true;
}
