#pragma once

#include "Error.h"
#include "FilePanel.h"
#include "KeychainReauth.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ImportAccessoryViewController;
class KeyringReadiness;
class PresetsArrayController;
class QRVStreamingPreset;

using PresetList = std::vector<std::shared_ptr<QRVStreamingPreset>>;

// The application's import and export of password-protected presets, and the two alerts that
// report a preset that could not be saved. One object serves the program (shared()); the
// presets list and the File menu call it. Main thread only: panels and alerts are modal.
class PresetImportExport : public QObject {
    Q_OBJECT
public:
    explicit PresetImportExport(QObject* parent = nullptr);
    ~PresetImportExport() override;

    // The program's object, created on first use.
    static PresetImportExport* shared();

    // Reads one exported preset file, asks its password and adds it to the presets list; the
    // keyring is made ready (one prompt at most) before anything of the list changes.
    void importPresets();
    // Asks the user to re-authenticate to the keyring, then writes password-protected copies of
    // the presets into a folder the user picks, their secrets read after the keyring answered.
    // The presets are changed (new uniqueID, encrypted secrets): pass copies.
    void exportPresets(const std::vector<std::shared_ptr<QRVStreamingPreset>>& presets);
    // As exportPresets, for presets of the list, which stay as they are: each is copied once the
    // keyring has answered, since a copy reads the secrets its preset has not read yet, and no
    // keyring call waits on the main thread before the export's one bounded step.
    void exportCopiesOf(const std::vector<std::shared_ptr<QRVStreamingPreset>>& listed);

    // The keyring step of the window the import and export act for: while it runs, neither
    // starts again (a trigger does nothing). The object's own, without a window, when none is set.
    KeyringReadiness* keyringReadiness() const;
    void setKeyringReadiness(KeyringReadiness* readiness);

    // The panels' check: the pending error of the running accessory, if any.
    std::optional<qrv::Error> panelValidateURL(const QString& path) const;

    // The general alert; details (the errors' descriptions, which name the file) follow its
    // informative text on lines of their own.
    static void showSaveFailedAlert(const QStringList& details = {});
    static void showKeychainSaveFailedAlert();
    // The keychain alert for that keyring error: where there is no keyring service in the session,
    // or it did not answer, it says so and what the user can do, rather than to unlock a keychain.
    static void showKeychainSaveFailedAlert(const qrv::Error& error);
    // Post the alert to the main thread's event loop and return at once.
    static void showSaveFailedAlertOnMainQueue(const QStringList& details = {});
    static void showKeychainSaveFailedAlertOnMainQueue();
    // The keyring alert of a change that was not saved at all (a duplicate or import taken back,
    // an edit undone, a file that still holds a secret the keyring did not take).
    static void showKeychainChangeNotSavedAlert();
    static void showKeychainChangeNotSavedAlert(const qrv::Error& error);
    // The keyring alert of a preset of an older format whose secrets could not be moved into the
    // keyring: its file stays as it was, secrets included, and the preset can still be used.
    static void showKeychainMigrationFailedAlert(const qrv::Error& error);
    // One alert for every preset an action could not delete, each with its reason and what the
    // user can do.
    static void showDeleteFailedAlert(const std::vector<qrv::Error>& errors);
    // The keyring alert for a keyring error, the general one with its description for any other.
    static void showSaveErrorOnMainQueue(const qrv::Error& error);
    // As above for a save whose change was undone or never written: a keyring error says that the
    // change was not saved, not only that the keychain failed.
    static void showChangeNotSavedErrorOnMainQueue(const qrv::Error& error);
    // As showSaveErrorOnMainQueue for the re-save of a preset of an older format.
    static void showMigrationErrorOnMainQueue(const qrv::Error& error);
    // The alert of a Duplicate that made no copy of these presets, as their secrets could not be
    // read (a copy would lack them), posted.
    static void showDuplicateNotMadeErrorOnMainQueue(const QStringList& names, const qrv::Error& error);
    // showDeleteFailedAlert, posted; nothing when none failed.
    static void showDeleteErrorsOnMainQueue(const std::vector<qrv::Error>& errors);

    // The list the import adds to: the program hands it the list its main window shows.
    std::shared_ptr<PresetsArrayController> presetsController() const;
    void setPresetsController(std::shared_ptr<PresetsArrayController> controller);

    // The accessory of the panel that runs now; none between panels (the typed password is not
    // kept).
    ImportAccessoryViewController* accessoryViewController() const { return accessoryViewController_.get(); }

    // Seams: the file panel and the keyring prompt.
    void setFilePanel(std::shared_ptr<FilePanel> panel) { filePanel_ = std::move(panel); }
    std::shared_ptr<FilePanel> filePanel() const { return filePanel_; }
    void setKeychainReauth(std::shared_ptr<KeychainReauth> reauth) { keychainReauth_ = std::move(reauth); }
    std::shared_ptr<KeychainReauth> keychainReauth() const { return keychainReauth_; }

private:
    // Runs the panel with the accessory; the password typed when it was accepted, its fields
    // cleared and the accessory dropped. Nothing when the panel was cancelled.
    std::optional<FilePanelResult> runPanel(const FilePanelOptions& options,
                                            std::unique_ptr<ImportAccessoryViewController> accessory,
                                            QString& password);
    void importFile(const QString& path, const QString& password);
    // Whether the import may go on in the place of the replaced presets: where it would delete a
    // secret of theirs that its file does not carry, only when the user chooses so. The keyring
    // answered keyringAnswer to the step that made it ready.
    static bool mayReplace(const QRVStreamingPreset& preset, const PresetList& replaced,
                           const qrv::keychain::Result& keyringAnswer);
    void storeImported(std::shared_ptr<QRVStreamingPreset> preset, const PresetList& replaced,
                       const qrv::keychain::Result& keyringAnswer);
    // Re-authentication, then the export of what presets() gives once the keyring has answered.
    void exportWhenReauthenticated(const std::function<PresetList()>& presets);
    void exportAfterReauthentication(const std::vector<std::shared_ptr<QRVStreamingPreset>>& presets);
    bool exportPreset(const std::shared_ptr<QRVStreamingPreset>& preset, const std::string& folder,
                      const QString& password);

    std::unique_ptr<ImportAccessoryViewController> accessoryViewController_;
    std::shared_ptr<PresetsArrayController> presetsController_;
    std::shared_ptr<FilePanel> filePanel_;
    std::shared_ptr<KeychainReauth> keychainReauth_;
    KeyringReadiness* ownReadiness_ = nullptr;
    QPointer<KeyringReadiness> readiness_;
};
