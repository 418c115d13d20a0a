#include "PresetImportExport.h"

#include "AtomicFile.h"
#include "ExportAccessoryViewController.h"
#include "Folders.h"
#include "ImportAccessoryViewController.h"
#include "KeyringReadiness.h"
#include "PresetCleanupLog.h"
#include "PresetFileDialog.h"
#include "PresetsArrayController.h"
#include "QRVAlertUtilities.h"
#include "QRVKeychainQuery.h"
#include "QRVStreamingPreset.h"
#include "SecretFieldName.h"
#include "SecretQueryKeys.h"
#include "UnansweredServiceScope.h"
#include "Uuid.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kOK = QStringLiteral("OK");

void warn(const QString& message, const QString& informative = {}) {
    QRVAlertUtilities::runWarningAlertPanelWithTitle(message, informative, {kOK});
}

void inform(const QString& message, const QString& informative = {}) {
    QRVAlertUtilities::runInformationalAlertPanelWithTitle(message, informative, {kOK});
}

void clearField(QLineEdit* field) {
    if (field) {
        field->clear();
    }
}

// The two folders are one (after symlinks and "..").
bool isSameFolder(const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() && ca == cb;
}

// The export locked the keychain to ask for its password again, and the keychain will not ask:
// it stays locked for every program until the user unlocks it.
void warnKeychainLeftLocked() {
    warn(QStringLiteral("Error: Your keychain is locked !"),
         QStringLiteral(
             "We locked your local keychain to confirm your password, and it could not ask you for it.\n"
             "Unlock it in your desktop's passwords and keys application (or log out and log in "
             "again), then export again.\n"
             "You won't be able to use your Streaming Presets until it is unlocked."));
}

// What the re-authentication answered, as the keyring step the export waits for answers it. A
// keyring that could not be reached (none in the session, or none that answered) is handed on, so
// that the export's reads fail at once with that answer instead of waiting for it again.
KeyringReadiness::Result stepAnswer(KeychainReauth::Result result, const qrv::keychain::Result& answer) {
    switch (result) {
    case KeychainReauth::Result::Proceed:
        return answer.status == qrv::keychain::StatusNotAvailable ? answer : KeyringReadiness::Result{};
    case KeychainReauth::Result::LeftLocked:
        return {qrv::keychain::StatusLeftLocked, {}};
    case KeychainReauth::Result::Cancelled:
        break;
    }
    return {qrv::keychain::StatusUserCanceled, {}};
}

void warnInvalidPreset() {
    warn(QStringLiteral("Error: Preset is invalid."),
         QStringLiteral("Please check the file you want to import. It's possible that it was corrupted."));
}

// The chosen file as a preset; nothing (after its alert) when it is not one.
std::shared_ptr<QRVStreamingPreset> readImportedPreset(const QString& path) {
    if (!path.endsWith(QString::fromUtf8(QRVStreamingPresetExtensionName), Qt::CaseSensitive)) {
        warn(QStringLiteral("Error: Invalid file type chosen."));
        return nullptr;
    }
    // A directory, a FIFO or a dangling link named like a preset is no preset; neither is a
    // file bigger than the store reads: the store refuses each, and that is a load error. The
    // preset brings only the secrets its file carries, under an identifier of its own.
    auto preset = QRVStreamingPreset::initWithContentOfImportedFile(QFile::encodeName(path).toStdString());
    if (preset->loadError() || !preset->doesContainMandatorySettingsWithErrorString()) {
        warnInvalidPreset();
        return nullptr;
    }
    return preset;
}

bool hasName(const QRVStreamingPreset& preset, const QString& composedName) {
    return QString::fromStdString(preset.name()).normalized(QString::NormalizationForm_C) == composedName;
}

// The listed presets the import replaces: none without a name clash, every one of that name when
// the user answers "Replace"; nothing at all when the user cancels.
std::optional<PresetList> presetsToReplace(const QRVStreamingPreset& preset, const PresetList& listed) {
    const QString name = QString::fromStdString(preset.name());
    if (!firstPreset(name, listed)) {
        return PresetList{};
    }
    const int answer = QRVAlertUtilities::runWarningAlertPanelWithTitle(
        QStringLiteral("Another preset has already the same name."),
        QStringLiteral("Do you want to replace this preset ?"),
        {QStringLiteral("Replace"), QStringLiteral("Cancel")});
    if (answer != AlertFirstButtonReturn) {
        return std::nullopt;
    }
    const QString wanted = name.normalized(QString::NormalizationForm_C);
    PresetList replaced;
    std::copy_if(listed.begin(), listed.end(), std::back_inserter(replaced),
                 [&wanted](const auto& candidate) { return hasName(*candidate, wanted); });
    return replaced;
}

bool decryptImported(QRVStreamingPreset& preset, const QString& password) {
    // The export keys on the composed form of the password; a file made before that keyed on
    // the text as typed.
    const QString composed = password.normalized(QString::NormalizationForm_C);
    if (preset.decryptWithkey(composed.toStdString()) ||
        (composed != password && preset.decryptWithkey(password.toStdString()))) {
        return true;
    }
    warn(QStringLiteral("Error: Invalid password for preset '") + QString::fromStdString(preset.name()) +
             QStringLiteral("'"),
         QStringLiteral("Import failed !"));
    return false;
}

std::optional<qrv::Error> saveImported(const std::shared_ptr<QRVStreamingPreset>& preset,
                                       PresetsArrayController* controller) {
    return controller ? controller->addAndSave({preset}) : preset->saveFile();
}

// In the place of the presets it replaces: nothing of them changes unless it is saved whole.
std::optional<qrv::Error> saveReplacing(const std::shared_ptr<QRVStreamingPreset>& preset,
                                        const PresetList& replaced, PresetsArrayController* controller) {
    return controller ? controller->saveInPlaceOf(preset, replaced)
                      : preset->saveFileReplacing(replaced).error;
}

bool holds(const std::optional<std::string>& secret) {
    return secret && !secret->empty();
}

// The secret items of the preset's address (an SRT passphrase, a stream identifier) that hold a
// value, by their decoded names in lower case.
QStringList secretQueryItems(const QRVStreamingPreset& preset) {
    QStringList names;
    const auto url = preset.url();
    if (!url || !url->query()) {
        return names;
    }
    for (const QString& item : QString::fromStdString(*url->query()).split(u'&')) {
        const QString name = item.section(u'=', 0, 0);
        if (!item.section(u'=', 1).isEmpty() && qrv::isSecretQueryKey(name.toStdString())) {
            names << QUrl::fromPercentEncoding(name.toUtf8()).toLower();
        }
    }
    return names;
}

// What replacing these presets would take away because the imported preset does not bring it, in
// the words of the presets' editors: the SRT passphrase and stream identifier of an address, then
// every secret of the keyring that the replace deletes (as the library says, from the items the
// replaced presets hold), whatever the destination or login. Nothing of a preset of another user's
// file, whose replacement is refused anyway. A keyring that could not be read leaves it unknown:
// its error.
struct Losses {
    QStringList secrets;
    std::optional<qrv::Error> unread;
};

Losses secretsTheImportLacks(const QRVStreamingPreset& imported, const PresetList& replaced) {
    Losses losses;
    const QStringList importedItems = secretQueryItems(imported);
    for (const auto& old : replaced) {
        if (old->isOwnedByAnotherUser()) {
            continue;
        }
        for (const QString& item : secretQueryItems(*old)) {
            const QString name = item == u"passphrase" ? QStringLiteral("SRT passphrase")
                                                       : QStringLiteral("stream identifier");
            if (!importedItems.contains(item) && !losses.secrets.contains(name)) {
                losses.secrets << name;
            }
        }
    }
    const auto stored = imported.secretsSaveFileReplacingDeletes(replaced);
    if (stored.unread) {
        losses.unread = stored.unread;
        return losses;
    }
    for (const auto& account : stored.accounts) {
        losses.secrets << secretFieldName(account);
    }
    return losses;
}

// Asks before a Replace deletes secrets the imported file does not carry; Return and Escape keep
// everything as it was.
bool confirmDeleting(const QString& name, const QStringList& secrets) {
    const QString what = secrets.size() < 3 ? secrets.join(QStringLiteral(" and "))
                                            : secrets.mid(0, secrets.size() - 1).join(QStringLiteral(", ")) +
                                                  QStringLiteral(" and ") + secrets.last();
    const QString them = secrets.size() == 1 ? QStringLiteral("it") : QStringLiteral("them");
    const int answer = QRVAlertUtilities::runWarningAlertPanelWithTitle(
        QStringLiteral("Replacing “%1” deletes its %2.").arg(name, what),
        QStringLiteral("The file you import does not carry the %1 of “%2”: replacing the preset deletes %3, "
                       "and the imported preset does not have %3.\nCancel keeps “%2” as it is.")
            .arg(what, name, them),
        {QStringLiteral("Cancel"), QStringLiteral("Replace and Delete")});
    return answer == AlertFirstButtonReturn + 1;
}

// What the success alert adds for an imported preset without the stream key its destination needs.
QString missingKeyNote(const QRVStreamingPreset& preset, bool bringsKey) {
    if (bringsKey || preset.protocol() == QRVStreamingProtocolSRT) {
        return {};
    }
    return QStringLiteral("“%1” has no stream key: the imported file does not carry one. Open the preset and "
                          "type its stream key before you use it.")
        .arg(QString::fromStdString(preset.name()));
}

// The list shows what the folder holds.
void reloadList(const QRVStreamingPreset& preset, PresetsArrayController* controller) {
    if (!controller) {
        return;
    }
    if (const auto error = controller->reloadPresets()) {
        logPresetCleanupFailure(preset, QStringLiteral("re-save the listed presets after an import"), *error);
    }
}

// What kept the keyring from the user's secrets, as its error tells it. The keychain alerts' own
// words (a keychain to unlock) hold for a keyring that is there and answers; a session without a
// keyring service, or with one that does not answer, needs its own words and remedy.
enum class KeyringTrouble { Refused, NoService, NoAnswer };

KeyringTrouble keyringTroubleOf(const qrv::Error& error) {
    if (error.domain != QRVStreamingPresetErrorKeyChainDomain ||
        error.code != qrv::keychain::StatusNotAvailable) {
        return KeyringTrouble::Refused;
    }
    return error.description == qrv::keychain::kKeyringNoAnswerMessage ? KeyringTrouble::NoAnswer
                                                                       : KeyringTrouble::NoService;
}

// Why the keyring could not be reached, to follow "as"; empty for a keyring that answered.
QString unreachableKeyring(KeyringTrouble trouble) {
    switch (trouble) {
    case KeyringTrouble::NoService:
        return QStringLiteral("there is no keyring service in your session");
    case KeyringTrouble::NoAnswer:
        return QStringLiteral("your keyring did not answer within 5 seconds");
    case KeyringTrouble::Refused:
        break;
    }
    return {};
}

// What the user can do about it.
QString keyringRemedy(KeyringTrouble trouble) {
    switch (trouble) {
    case KeyringTrouble::NoService:
        return QStringLiteral("Start your desktop's keyring service (such as GNOME Keyring), or log in to a "
                              "desktop session that runs one, and try again.");
    case KeyringTrouble::NoAnswer:
        return QStringLiteral("Make sure that your desktop's keyring service is running and answers (logging "
                              "out and in again restarts it), and try again.");
    case KeyringTrouble::Refused:
        break;
    }
    return QStringLiteral("Make sure that your local keychain is unlocked and try again.");
}

// What failed with the secrets, then why: "<failed> <where>." for a keyring that answered and
// refused ("in the Keychain"), "<failed>, as <why>." for one that could not be reached; the remedy
// on a line of its own.
QString keyringFailure(const QString& failed, const QString& where, KeyringTrouble trouble) {
    const QString why = unreachableKeyring(trouble);
    QString first = failed;
    if (!why.isEmpty()) {
        first += QStringLiteral(", as ") + why;
    } else if (!where.isEmpty()) {
        first += QLatin1Char(' ') + where;
    }
    return first + QStringLiteral(".\n") + keyringRemedy(trouble);
}

// A delete that the library refused because the preset's file is not this user's (alone).
bool isRefusedAsNotOurs(const qrv::Error& error) {
    return error.domain == qrv::POSIXErrorDomain && error.code == EPERM;
}

// Whether what stands at path is this user's, its final link not followed.
bool isThisUsersFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

// What the delete alert says of one failure.
QString deleteFailure(const qrv::Error& error) {
    if (error.domain == QRVStreamingPresetErrorKeyChainDomain) {
        return keyringFailure(QStringLiteral("The preset was kept: we could not delete its password and/or "
                                             "stream key"),
                              QStringLiteral("from the Keychain"), keyringTroubleOf(error));
    }
    const QString description = QString::fromStdString(error.description);
    // A file of this user's that is not theirs alone (others may write it, a second name) is
    // theirs to mend, and the description says how.
    if (isRefusedAsNotOurs(error) && !isThisUsersFile(error.failureReason)) {
        return description + QStringLiteral("\nOnly the owner of its file, or an administrator of this "
                                            "computer, can delete it.");
    }
    return description;
}

QStringList descriptions(const std::vector<qrv::Error>& errors) {
    QStringList lines;
    for (const auto& error : errors) {
        if (!error.description.empty()) {
            lines << QString::fromStdString(error.description);
        }
    }
    return lines;
}

QPointer<PresetImportExport>& sharedInstance() {
    static QPointer<PresetImportExport> instance;
    return instance;
}

} // namespace

PresetImportExport::PresetImportExport(QObject* parent)
    : QObject(parent), filePanel_(std::make_shared<PresetFileDialogPanel>()),
      keychainReauth_(std::make_shared<SecretServiceKeychainReauth>()),
      ownReadiness_(new KeyringReadiness(nullptr, this)) {}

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

KeyringReadiness* PresetImportExport::keyringReadiness() const {
    return readiness_ ? readiness_.data() : ownReadiness_;
}

void PresetImportExport::setKeyringReadiness(KeyringReadiness* readiness) {
    readiness_ = readiness;
}

std::optional<qrv::Error> PresetImportExport::panelValidateURL(const QString&) const {
    if (accessoryViewController_) {
        if (const auto error = accessoryViewController_->error()) {
            return toError(*error);
        }
    }
    return std::nullopt;
}

void PresetImportExport::showSaveFailedAlert(const QStringList& details) {
    QStringList lines{QStringLiteral("Reopen the streaming preset, and check your settings again")};
    warn(QStringLiteral("Error saving your preset"), (lines + details).join(QLatin1Char('\n')));
}

void PresetImportExport::showKeychainSaveFailedAlert() {
    warn(QStringLiteral("Error saving your preset"),
         QStringLiteral("We could not save your password and/or stream key in the Keychain.\n"
                        "Make sure that your local keychain is unlocked and try again.\n"
                        "You won't be able to use this Streaming Preset without this."));
}

void PresetImportExport::showKeychainSaveFailedAlert(const qrv::Error& error) {
    const KeyringTrouble trouble = keyringTroubleOf(error);
    if (trouble == KeyringTrouble::Refused) {
        showKeychainSaveFailedAlert();
        return;
    }
    warn(QStringLiteral("Error saving your preset"),
         keyringFailure(QStringLiteral("We could not save your password and/or stream key"),
                        QStringLiteral("in the Keychain"), trouble) +
             QStringLiteral("\nYou won't be able to use this Streaming Preset without this."));
}

void PresetImportExport::showKeychainChangeNotSavedAlert() {
    showKeychainChangeNotSavedAlert(qrv::Error{});
}

void PresetImportExport::showKeychainChangeNotSavedAlert(const qrv::Error& error) {
    warn(QStringLiteral("Error saving your preset"),
         keyringFailure(QStringLiteral("The preset was not saved: we could not save your password and/or "
                                       "stream key"),
                        QStringLiteral("in the Keychain"), keyringTroubleOf(error)));
}

void PresetImportExport::showKeychainMigrationFailedAlert(const qrv::Error& error) {
    warn(QStringLiteral("Error saving your preset"),
         keyringFailure(QStringLiteral("We could not move the password and/or stream key of a preset saved "
                                       "by an older version into the Keychain"),
                        {}, keyringTroubleOf(error)) +
             QStringLiteral("\nIts file stays as it was, with everything it held: the preset can still be "
                            "used, and is brought to the new format the next time the presets are loaded "
                            "with the keychain ready."));
}

void PresetImportExport::showSaveFailedAlertOnMainQueue(const QStringList& details) {
    QTimer::singleShot(0, QCoreApplication::instance(), [details] { showSaveFailedAlert(details); });
}

void PresetImportExport::showKeychainSaveFailedAlertOnMainQueue() {
    QTimer::singleShot(0, QCoreApplication::instance(), [] { showKeychainSaveFailedAlert(); });
}

void PresetImportExport::showSaveErrorOnMainQueue(const qrv::Error& error) {
    if (error.domain == QRVStreamingPresetErrorKeyChainDomain) {
        QTimer::singleShot(0, QCoreApplication::instance(), [error] { showKeychainSaveFailedAlert(error); });
    } else {
        showSaveFailedAlertOnMainQueue(descriptions({error}));
    }
}

void PresetImportExport::showChangeNotSavedErrorOnMainQueue(const qrv::Error& error) {
    if (error.domain == QRVStreamingPresetErrorKeyChainDomain) {
        QTimer::singleShot(0, QCoreApplication::instance(),
                           [error] { showKeychainChangeNotSavedAlert(error); });
        return;
    }
    showSaveErrorOnMainQueue(error);
}

void PresetImportExport::showMigrationErrorOnMainQueue(const qrv::Error& error) {
    if (error.domain == QRVStreamingPresetErrorKeyChainDomain) {
        QTimer::singleShot(0, QCoreApplication::instance(),
                           [error] { showKeychainMigrationFailedAlert(error); });
        return;
    }
    showSaveErrorOnMainQueue(error);
}

void PresetImportExport::showDeleteFailedAlert(const std::vector<qrv::Error>& errors) {
    QStringList paragraphs;
    for (const auto& error : errors) {
        paragraphs << deleteFailure(error);
    }
    paragraphs.removeDuplicates();
    paragraphs.removeAll(QString());
    warn(errors.size() > 1 ? QStringLiteral("Error deleting the presets")
                           : QStringLiteral("Error deleting the preset"),
         paragraphs.join(QLatin1Char('\n')));
}

void PresetImportExport::showDuplicateNotMadeErrorOnMainQueue(const QStringList& names,
                                                              const qrv::Error& error) {
    QStringList quoted;
    for (const QString& name : names) {
        quoted << QStringLiteral("“%1”").arg(name);
    }
    const QString failed =
        names.size() == 1
            ? QStringLiteral("No copy of %1 was made: we could not read its password and/or stream key")
            : QStringLiteral("No copy of %1 was made: we could not read their passwords and/or stream keys");
    const QString text = keyringFailure(failed.arg(quoted.join(QStringLiteral(", "))),
                                        QStringLiteral("from the Keychain"), keyringTroubleOf(error));
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [text] { warn(QStringLiteral("Error saving your preset"), text); });
}

void PresetImportExport::showDeleteErrorsOnMainQueue(const std::vector<qrv::Error>& errors) {
    if (!errors.empty()) {
        QTimer::singleShot(0, QCoreApplication::instance(), [errors] { showDeleteFailedAlert(errors); });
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
    // The list's keyring step is under way: the import would find it busy after its panel.
    if (keyringReadiness()->isPending()) {
        return;
    }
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
    auto preset = readImportedPreset(path);
    if (!preset) {
        return;
    }
    const auto controller = presetsController();
    const PresetList listed = controller ? controller->arrangedObjects() : PresetList{};
    const auto replaced = presetsToReplace(*preset, listed);
    if (!replaced || !decryptImported(*preset, password)) {
        return;
    }
    // The keyring is made ready before the list changes: a keyring that was locked is open for
    // the save, and one that does not answer is waited for once. Whatever it answers, the save
    // reports a keyring that still cannot take the secrets, and leaves the replaced presets as
    // they were.
    keyringReadiness()->whenReady(
        this, [this, preset, replaced = *replaced](const KeyringReadiness::Result& answer) {
            storeImported(preset, replaced, answer);
        });
}

bool PresetImportExport::mayReplace(const QRVStreamingPreset& preset, const PresetList& replaced,
                                    const qrv::keychain::Result& keyringAnswer) {
    if (replaced.empty()) {
        return true;
    }
    // A keyring that did not answer the step before is not waited for again.
    const qrv::keychain::UnansweredServiceScope keyringScope(keyringAnswer);
    const auto losses = secretsTheImportLacks(preset, replaced);
    const QString name = QString::fromStdString(preset.name());
    if (losses.unread) {
        warn(QStringLiteral("Error: The preset could not be replaced."),
             keyringFailure(
                 QStringLiteral("“%1” was not replaced, since we could not tell what the import would "
                                "delete: we could not read its password and/or stream key")
                     .arg(name),
                 QStringLiteral("from the Keychain"), keyringTroubleOf(*losses.unread)));
        return false;
    }
    return losses.secrets.isEmpty() || confirmDeleting(name, losses.secrets);
}

void PresetImportExport::storeImported(std::shared_ptr<QRVStreamingPreset> preset, const PresetList& replaced,
                                       const qrv::keychain::Result& keyringAnswer) {
    if (!mayReplace(*preset, replaced, keyringAnswer)) {
        return;
    }
    // Known now: the save moves the key into the keyring.
    const bool bringsKey = holds(preset->streamKey());
    const auto controller = presetsController();
    const auto error = replaced.empty() ? saveImported(preset, controller.get())
                                        : saveReplacing(preset, replaced, controller.get());
    // A failed save or a replace changed the folder other than by the one row the list added.
    if (error || !replaced.empty()) {
        reloadList(*preset, controller.get());
    }
    if (error) {
        // A preset whose file was written stays: one that replaced nothing, without the secret the
        // keyring did not take, or one whose replaced file could not go. Any other changed
        // nothing, and the alert says it was not saved.
        if (!preset->sourcePath().empty()) {
            showSaveErrorOnMainQueue(*error);
        } else {
            showChangeNotSavedErrorOnMainQueue(*error);
        }
        return;
    }
    inform(QStringLiteral("Import succeded !"), missingKeyNote(*preset, bringsKey));
}

void PresetImportExport::exportPresets(const std::vector<std::shared_ptr<QRVStreamingPreset>>& presets) {
    exportWhenReauthenticated([presets] { return presets; });
}

void PresetImportExport::exportCopiesOf(const std::vector<std::shared_ptr<QRVStreamingPreset>>& listed) {
    // A copy reads the secrets its preset has not read yet: only once the keyring has answered.
    exportWhenReauthenticated([listed] {
        PresetList copies;
        for (const auto& preset : listed) {
            copies.push_back(preset->copy());
        }
        return copies;
    });
}

void PresetImportExport::exportWhenReauthenticated(const std::function<PresetList()>& presets) {
    if (!keychainReauth_) {
        exportAfterReauthentication(presets());
        return;
    }
    const KeyringReadiness::Step reauthenticate = [reauth = keychainReauth_](KeyringReadiness::Handler done) {
        return reauth->reauthenticate(
            [done = std::move(done)](KeychainReauth::Result result, const qrv::keychain::Result& answer) {
                done(stepAnswer(result, answer));
            });
    };
    // The action runs while the keyring's answer holds: where it did not answer, or is not there,
    // everything the export asks of it fails at once, and each preset says why it was left out.
    keyringReadiness()->run(reauthenticate, this, [this, presets](const KeyringReadiness::Result& result) {
        if (result.ok() || result.status == qrv::keychain::StatusNotAvailable) {
            exportAfterReauthentication(presets());
        } else if (result.status == qrv::keychain::StatusLeftLocked) {
            warnKeychainLeftLocked();
        }
    });
}

void PresetImportExport::exportAfterReauthentication(
    const std::vector<std::shared_ptr<QRVStreamingPreset>>& presets) {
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
    // Every secret is read under the preset's own identifier, before it gets a new one: a secret
    // that cannot be read fails this preset rather than leave its file without it.
    if (const auto error = preset->loadSecrets()) {
        logPresetCleanupFailure(*preset, QStringLiteral("read the secrets of an exported preset"), *error);
        warn(QStringLiteral("Error: Something went wrong with one or more presets !"),
             keyringFailure(QStringLiteral("The preset “%1” was not exported: we could not read its password "
                                           "and/or stream key")
                                .arg(QString::fromStdString(preset->name())),
                            QStringLiteral("from the Keychain"), keyringTroubleOf(*error)));
        return false;
    }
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
