// The presets list's actions against the keyring's own prompt: gnome-keyring in a private session
// with its real prompter (gcr-prompter) on an X server of the harness's own, answered or
// dismissed by tests/support/answer-keyring-prompt as a user would; the program's windows stay on
// the offscreen platform. Each harness run takes its suites (see keyring-actions.cmake): a new
// account's keyring (no default collection), a locked login keyring, and one without a display.
#include "EditPresetViewController.h"
#include "KeychainBackend.h"
#include "KeyringPromptAnswer.h"
#include "KeyringTestSupport.h"
#include "PresetImportExport.h"
#include "PresetViewController.h"
#include "PresetsListTestSupport.h"
#include "PresetsTestSupport.h"
#include "QRVKeychain.h"
#include "SilentKeyringTestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

using PresetPtr = std::shared_ptr<QRVStreamingPreset>;

const QString kKeychainText = "We could not save your password and/or stream key in the Keychain.\n"
                              "Make sure that your local keychain is unlocked and try again.\n"
                              "You won't be able to use this Streaming Preset without this.";
const QString kChosenPassword = "chosen-keyring-password";
const QString kLeftLockedTitle = "Error: Your keychain is locked !";
const QString kLeftLockedText =
    "We locked your local keychain to confirm your password, and it could not ask you for it.\n"
    "Unlock it in your desktop's passwords and keys application (or log out and log in again), then "
    "export again.\n"
    "You won't be able to use your Streaming Presets until it is unlocked.";

std::optional<std::string> storedKey(const std::string& uniqueID) {
    return QRVKeychain::passwordForService("com.quorvelmedia.Velloria." + uniqueID + ".streamKey", uniqueID);
}

QString loginPassword() {
    return QString::fromLocal8Bit(qgetenv("WITH_KEYRING_PASSWORD"));
}

// Whether the secret service's default collection is locked, asked of the service itself;
// nothing when it has none or does not answer.
std::optional<bool> defaultCollectionLocked() {
    auto bus = QDBusConnection::sessionBus();
    auto readAlias = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                    "org.freedesktop.Secret.Service", "ReadAlias");
    readAlias.setArguments({QStringLiteral("default")});
    const auto alias = bus.call(readAlias);
    const QString path = qvariant_cast<QDBusObjectPath>(alias.arguments().value(0)).path();
    if (alias.type() != QDBusMessage::ReplyMessage || path.isEmpty() || path == "/") {
        return std::nullopt;
    }
    auto get = QDBusMessage::createMethodCall("org.freedesktop.secrets", path,
                                              "org.freedesktop.DBus.Properties", "Get");
    get.setArguments({QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
    const auto locked = bus.call(get);
    if (locked.type() != QDBusMessage::ReplyMessage) {
        return std::nullopt;
    }
    return qvariant_cast<QDBusVariant>(locked.arguments().value(0)).variant().toBool();
}

class KeyringActions : public ::testing::Test {
protected:
    void SetUp() override {
        clearTestPresetsFolder();
        transfer.setFilePanel(panel);
    }
    void TearDown() override {
        view.reset();
        clearTestPresetsFolder();
        // The next case starts from an unlocked login keyring.
        if (!loginPassword().isEmpty()) {
            qrvtest::unlockDefaultCollection();
        }
    }
    void makeView() {
        // The runs without GLib's main context in Qt's event loop are what they say.
        EXPECT_EQ(KeyringReadiness::eventLoopRunsGlib(), qgetenv("QT_NO_GLIB") != "1");
        view = std::make_unique<PresetsViewController>(nullptr, &transfer);
        view->resize(420, 600);
        view->show();
        alerts->rows = [this] { return model().rowCount(); };
    }
    PresetsArrayController& model() { return *view->presetsArrayController(); }
    // The listed preset of that name.
    PresetPtr listed(const std::string& name) {
        for (const auto& preset : model().arrangedObjects()) {
            if (preset->name() == name) {
                return preset;
            }
        }
        ADD_FAILURE() << name << " is not listed";
        return nullptr;
    }
    // Saves a preset with its key (the keyring is ready then) and lists it.
    PresetPtr seed(const std::string& name, std::optional<std::string> key) {
        EXPECT_FALSE(makeListPreset(name, std::move(key))->saveFile());
        model().reloadPresets();
        return listed(name);
    }
    // As a new user does: a new preset on the custom tile, its stream key typed, Apply.
    void applyNewPreset(const QString& name, const QString& key) {
        fillNewPreset(name, key);
        apply();
    }
    // A new preset on the custom tile, its stream key typed.
    void fillNewPreset(const QString& name, const QString& key) {
        view->newPreset();
        auto* sheet = view->editPresetViewController();
        ASSERT_TRUE(sheet->isVisible());
        QTest::mouseClick(sheet->destinationButton("custom"), Qt::LeftButton);
        auto* editor = sheet->presetViewController();
        retype(editor->nameTextField(), name);
        auto* host = editor->findChild<QLineEdit*>("hostTextField");
        auto* streamKey = editor->findChild<QLineEdit*>("streamKeyTextField");
        ASSERT_NE(host, nullptr);
        ASSERT_NE(streamKey, nullptr);
        pasteInto(host, "rtmp://127.0.0.1:1935/live");
        typeText(streamKey, key);
    }
    void apply() {
        auto* sheet = view->editPresetViewController();
        QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
        ASSERT_FALSE(sheet->isVisible());
    }
    // Runs the step under way to its end while the helper answers its prompt.
    void answerWhileWaiting(const QStringList& answer) {
        PromptAnswer helper(answer);
        EXPECT_TRUE(finishKeyringSteps());
        EXPECT_EQ(helper.finish(), 0) << answer.join(' ').toStdString();
        QCoreApplication::processEvents();
    }
    // Takes a road that ends with the new keyring's password typed into the keyring's prompt,
    // again where the keyring failed on its own to make that keyring (the program was told
    // "dismissed", as for a user's dismissal; see qrvtest::untilTheKeyringMakesIt).
    void untilTheKeyringMakesIt(const std::function<void()>& road,
                                const std::function<void()>& backToItsStart) {
        std::string said;
        const bool made = qrvtest::untilTheKeyringMakesIt(
            [&] {
                road();
                return !HasFatalFailure();
            },
            backToItsStart, &said);
        EXPECT_TRUE(made) << "the keyring failed every time to make the new keyring: " << said;
    }
    // The state a case starts from, but for the keyring: no list, no presets, no alerts.
    void startOver() {
        view.reset();
        clearTestPresetsFolder();
        alerts->alerts.clear();
        alerts->answers.clear();
        panel->scripts.clear();
    }
    // The keychain alert of a save whose secrets the keyring did not take, with its words for
    // what kept them from it.
    void expectOneKeychainAlert(const QString& informative = kKeychainText) {
        ASSERT_EQ(alerts->alerts.size(), 1u) << alerts->messages().join("|").toStdString();
        EXPECT_EQ(alerts->alerts[0].message, "Error saving your preset");
        EXPECT_EQ(alerts->alerts[0].informative, informative);
    }

    ScopedAlerts alerts;
    std::shared_ptr<ScriptedFilePanel> panel = std::make_shared<ScriptedFilePanel>();
    PresetImportExport transfer;
    std::unique_ptr<PresetsViewController> view;
};

// --- A new account: the keyring has no default collection yet ---------------------------------

using NewAccountKeyring = KeyringActions;

TEST_F(NewAccountKeyring, ApplyCreatesTheKeyringAndStoresTheKey) {
    untilTheKeyringMakesIt(
        [this] {
            ASSERT_EQ(qrv::keychain::findDefaultCollection().status, qrv::keychain::StatusNoSuchKeychain);
            makeView();
            applyNewPreset("First", "first-user-key");
            answerWhileWaiting({"new", kChosenPassword});
        },
        [this] { startOver(); });
    EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
    ASSERT_EQ(listedNames(model()), std::vector<std::string>{"First"});
    const std::string file = readTestPresetFile("First.plist");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.find("first-user-key"), std::string::npos);
    EXPECT_EQ(storedKey(model().presetAt(0)->uniqueID()), "first-user-key");
}

TEST_F(NewAccountKeyring, DismissedPromptSavesTheFileWithoutItsKeyAndSaysSo) {
    makeView();
    applyNewPreset("First", "first-user-key");
    answerWhileWaiting({"dismiss"});
    expectOneKeychainAlert();
    EXPECT_EQ(alerts->alerts[0].listedRows, 1);
    EXPECT_EQ(listedNames(model()), std::vector<std::string>{"First"});
    const std::string file = readTestPresetFile("First.plist");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.find("first-user-key"), std::string::npos);
    EXPECT_EQ(qrv::keychain::findDefaultCollection().status, qrv::keychain::StatusNoSuchKeychain);
}

// The list shows first; the old file is re-saved once the keyring is ready, and a dismissed prompt
// leaves it as it is, told once.
TEST_F(NewAccountKeyring, ReloadOfAnOldFileWaitsForTheKeyring) {
    const std::string before = writeOldPresetWithPlainKey("Old", "plain-old-key");
    writeOldPresetWithPlainKey("Older", "plain-older-key");
    const std::string olderBefore = readTestPresetFile("Older.plist");
    makeView();
    EXPECT_EQ(listedNames(model()), (std::vector<std::string>{"Old", "Older"}));
    EXPECT_EQ(KeyringReadiness::pendingCount(), 1);
    answerWhileWaiting({"dismiss"});
    // The preset can still be used, as the alert says: its file, untouched, holds its key.
    expectOneKeychainAlert(keychainMigrationText(KeyringCause::Refused));
    EXPECT_EQ(readTestPresetFile("Old.plist"), before);
    EXPECT_EQ(readTestPresetFile("Older.plist"), olderBefore);
    EXPECT_EQ(model().presetAt(0)->streamKey(), "plain-old-key");

    // The keyring's own failure to make the keyring leaves things as the dismissal did.
    untilTheKeyringMakesIt(
        [this] {
            alerts->alerts.clear();
            model().reloadPresets();
            answerWhileWaiting({"new", kChosenPassword});
        },
        [] {});
    EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
    for (const auto& [name, key] :
         {std::pair<std::string, std::string>{"Old", "plain-old-key"}, {"Older", "plain-older-key"}}) {
        SCOPED_TRACE(name);
        const std::string file = readTestPresetFile(name + ".plist");
        EXPECT_EQ(file.find(key), std::string::npos);
        EXPECT_NE(file.find("<real>1.5</real>"), std::string::npos);
        auto reread = QRVStreamingPreset::initWithContentOfFile(testPresetsFolder() + "/" + name + ".plist");
        EXPECT_EQ(storedKey(reread->uniqueID()), key);
    }
}

// An import that replaces a listed preset: the keyring is made ready before anything of the list
// changes, so the imported preset keeps its key and the replaced one goes.
TEST_F(NewAccountKeyring, ImportThatReplacesAPresetKeepsTheImportedKey) {
    QTemporaryDir dir;
    auto exported = makeListPreset("Same", "imported-key");
    ASSERT_TRUE(exported->encryptWithkey("pw"));
    ASSERT_FALSE(exported->saveFileAtPath(dir.path().toStdString()));
    untilTheKeyringMakesIt(
        [&] {
            makeView();
            seed("Same", {});
            alerts->answers = {AlertFirstButtonReturn}; // "Replace"
            panel->scripts.push_back({true, dir.filePath("Same.plist"), "pw", {}});
            view->importPresets();
            ASSERT_EQ(alerts->messages(), QStringList{"Another preset has already the same name."});
            answerWhileWaiting({"new", kChosenPassword});
        },
        [this] { startOver(); });
    EXPECT_EQ(alerts->messages(),
              QStringList({"Another preset has already the same name.", "Import succeded !"}));
    ASSERT_EQ(listedNames(model()), std::vector<std::string>{"Same"});
    EXPECT_EQ(readTestPresetFile("Same.plist").find("imported-key"), std::string::npos);
    EXPECT_EQ(storedKey(model().presetAt(0)->uniqueID()), "imported-key");
}

// --- The login keyring, locked: its prompt asks for the password ---------------------------------

using LockedKeyring = KeyringActions;

TEST_F(LockedKeyring, ApplyUnlocksAndStoresTheKey) {
    makeView();
    ASSERT_TRUE(qrvtest::lockDefaultCollection());
    applyNewPreset("Unlocked", "unlocked-key");
    answerWhileWaiting({"unlock", loginPassword()});
    EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
    EXPECT_EQ(readTestPresetFile("Unlocked.plist").find("unlocked-key"), std::string::npos);
    EXPECT_EQ(storedKey(model().presetAt(0)->uniqueID()), "unlocked-key");
}

TEST_F(LockedKeyring, DeleteWithThePromptDismissedKeepsFileAndRow) {
    makeView();
    const auto kept = seed("Kept", "kept-key");
    const std::string file = readTestPresetFile("Kept.plist");
    ASSERT_TRUE(qrvtest::lockDefaultCollection());
    model().setSelectedObjects({kept});
    view->deleteSelectedPresets();
    ASSERT_EQ(alerts->messages(), QStringList{"Warning !"});
    answerWhileWaiting({"dismiss"});
    ASSERT_EQ(alerts->alerts.size(), 2u) << alerts->messages().join("|").toStdString();
    EXPECT_EQ(alerts->alerts[1].message, "Error deleting the preset");
    EXPECT_EQ(alerts->alerts[1].informative, keychainDeleteFailedText(KeyringCause::Refused));
    EXPECT_EQ(listedNames(model()), std::vector<std::string>{"Kept"});
    EXPECT_EQ(readTestPresetFile("Kept.plist"), file);
    ASSERT_TRUE(qrvtest::unlockDefaultCollection());
    EXPECT_EQ(storedKey(kept->uniqueID()), "kept-key");
}

// Another user's preset in the shared folder has only what its file holds: opening it, testing
// its connection, applying an edit and deleting it ask nothing of this user's keyring, so its
// prompt never comes up; the edit and the delete are refused with their reason. The same open
// of this user's own preset does bring the prompt.
TEST_F(LockedKeyring, AnotherUsersPresetBringsUpNoPrompt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    makeView();
    const auto mine = seed("Mine", "my-key");
    ASSERT_FALSE(makeListPreset("Theirs")->saveFile());
    const std::string theirsPath = testPresetsFolder() + "/Theirs.plist";
    ASSERT_EQ(::chown(theirsPath.c_str(), 54321, 54321), 0);
    const std::string theirsFile = readTestPresetFile("Theirs.plist");
    model().reloadPresets();
    ASSERT_TRUE(qrvtest::lockDefaultCollection());
    view->editPreset(model().presetAt(0));
    ASSERT_EQ(KeyringReadiness::pendingCount(), 1) << "this user's own preset waits for the keyring";
    answerWhileWaiting({"dismiss"});

    qrvtest::PromptCallWatch watch;
    const auto theirs = model().presetAt(1);
    ASSERT_EQ(theirs->name(), "Theirs");
    view->editPreset(theirs);
    EXPECT_EQ(KeyringReadiness::pendingCount(), 0);
    auto* sheet = view->editPresetViewController();
    ASSERT_TRUE(sheet->isVisible());
    auto* editor = sheet->presetViewController();
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString url = QString("rtmp://127.0.0.1:%1/live").arg(closed.serverPort());
    closed.close();
    pasteInto(editor->findChild<QLineEdit*>("hostTextField"), url);
    auto* spinner = editor->findChild<QProgressBar*>("connectionProgressIndicator");
    QTest::mouseClick(editor->findChild<QPushButton*>("testConnectionButton"), Qt::LeftButton);
    EXPECT_EQ(KeyringReadiness::pendingCount(), 0);
    EXPECT_TRUE(QTest::qWaitFor([spinner] { return spinner->isHidden(); }, 30000));
    // Their file holds no key, and none of this user's stands in for it: the set-up refuses.
    EXPECT_EQ(editor->statusConnectionLabelString(), "Could not reach server");
    retype(editor->nameTextField(), "Renamed");
    QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
    EXPECT_EQ(KeyringReadiness::pendingCount(), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts->messages(), QStringList{"Error saving your preset"});
    EXPECT_TRUE(alerts->alerts[0].informative.contains("The preset “Theirs” belongs to another user."))
        << alerts->alerts[0].informative.toStdString();

    alerts->alerts.clear();
    alerts->answers = {AlertFirstButtonReturn}; // "Delete"
    model().setSelectedObjects({model().presetAt(1)});
    view->deleteSelectedPresets();
    EXPECT_EQ(KeyringReadiness::pendingCount(), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts->messages(), QStringList({"Warning !", "Error deleting the preset"}));
    EXPECT_EQ(alerts->alerts[1].informative, anotherUsersDeleteText("Theirs"));
    EXPECT_EQ(watch.count(), 0) << watch.seen();
    EXPECT_EQ(readTestPresetFile("Theirs.plist"), theirsFile);
    EXPECT_FALSE(testPresetFileExists("Renamed.plist"));
    ASSERT_TRUE(qrvtest::unlockDefaultCollection());
    EXPECT_EQ(storedKey(mine->uniqueID()), "my-key");
}

TEST_F(LockedKeyring, DuplicateWithThePromptDismissedMakesNoCopy) {
    makeView();
    seed("Studio", "studio-key");
    ASSERT_TRUE(qrvtest::lockDefaultCollection());
    model().setSelectedObjects(model().arrangedObjects());
    view->duplicateSelectedPresets();
    answerWhileWaiting({"dismiss"});
    expectOneKeychainAlert(keychainDuplicateNotMadeText("Studio", KeyringCause::Refused));
    EXPECT_EQ(listedNames(model()), std::vector<std::string>{"Studio"});
    EXPECT_EQ(QDir(QString::fromStdString(testPresetsFolder())).entryList(QDir::Files),
              QStringList{"Studio.plist"});
}

TEST_F(LockedKeyring, DuplicateWithThePromptAnsweredCopiesTheKey) {
    makeView();
    seed("Studio", "studio-key");
    ASSERT_TRUE(qrvtest::lockDefaultCollection());
    model().setSelectedObjects(model().arrangedObjects());
    view->duplicateSelectedPresets();
    answerWhileWaiting({"unlock", loginPassword()});
    EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
    ASSERT_EQ(listedNames(model()), (std::vector<std::string>{"Studio", "Studio copy 1"}));
    EXPECT_EQ(storedKey(model().presetAt(1)->uniqueID()), "studio-key");
}

// Export asks the user to prove again that the keyring is theirs: a dismissed prompt ends it
// before its panel; an answered one writes the key, read after the keyring was unlocked again.
TEST_F(LockedKeyring, ExportReauthenticatesThroughTheKeyringsPrompt) {
    makeView();
    const auto listed = seed("Exported", "exported-key");
    QTemporaryDir folder;
    model().setSelectedObjects({listed});
    panel->scripts.push_back({true, folder.path(), "pw", "pw"});
    view->exportClickedOrSelectedPresets();
    answerWhileWaiting({"dismiss"});
    EXPECT_TRUE(panel->shown.empty());
    EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
    EXPECT_EQ(defaultCollectionLocked(), std::optional<bool>(true)) << "the dismissed prompt unlocked it";

    model().setSelectedObjects({listed});
    view->exportClickedOrSelectedPresets();
    answerWhileWaiting({"unlock", loginPassword()});
    EXPECT_EQ(defaultCollectionLocked(), std::optional<bool>(false));
    ASSERT_EQ(panel->shown.size(), 1u);
    EXPECT_EQ(alerts->messages(), QStringList{"Export succeded !"});
    auto file = QRVStreamingPreset::initWithContentOfFile(folder.filePath("Exported.plist").toStdString());
    ASSERT_TRUE(file->decryptWithkey("pw"));
    EXPECT_EQ(file->streamKey(), "exported-key");
}

// --- The login keyring loaded locked from its file: it shows its items only by hashed attributes

using LockedOnDiskKeyring = KeyringActions;

// With the prompt dismissed, Delete keeps what it cannot take whole: file, row and key, and says
// so. With the prompt answered, the same Delete takes the preset and its key.
TEST_F(LockedOnDiskKeyring, DeleteKeepsThePresetUntilThePromptIsAnswered) {
    makeView();
    seed("Gone", "gone-key");
    seed("Kept", "kept-key");
    const auto gone = listed("Gone");
    const auto kept = listed("Kept");
    const std::string keptFile = readTestPresetFile("Kept.plist");
    ASSERT_TRUE(qrvtest::reloadKeyringLockedOnDisk());

    model().setSelectedObjects({kept});
    view->deleteSelectedPresets();
    ASSERT_EQ(alerts->messages(), QStringList{"Warning !"});
    answerWhileWaiting({"dismiss"});
    ASSERT_EQ(alerts->alerts.size(), 2u) << alerts->messages().join("|").toStdString();
    EXPECT_EQ(alerts->alerts[1].message, "Error deleting the preset");
    EXPECT_EQ(alerts->alerts[1].informative, keychainDeleteFailedText(KeyringCause::Refused));
    EXPECT_EQ(listedNames(model()), (std::vector<std::string>{"Gone", "Kept"}));
    EXPECT_EQ(readTestPresetFile("Kept.plist"), keptFile);

    alerts->alerts.clear();
    model().setSelectedObjects({listed("Gone")});
    view->deleteSelectedPresets();
    answerWhileWaiting({"unlock", loginPassword()});
    EXPECT_EQ(alerts->messages(), QStringList{"Warning !"});
    EXPECT_EQ(listedNames(model()), std::vector<std::string>{"Kept"});
    EXPECT_FALSE(QFile::exists(QString::fromStdString(testPresetsFolder() + "/Gone.plist")));
    qrv::Error error;
    EXPECT_EQ(QRVKeychain::passwordForService("com.quorvelmedia.Velloria." + gone->uniqueID() + ".streamKey",
                                              gone->uniqueID(), &error),
              std::nullopt);
    EXPECT_EQ(error.code, qrv::keychain::StatusItemNotFound);
    EXPECT_EQ(storedKey(kept->uniqueID()), "kept-key");
}

// With the prompt dismissed, Duplicate makes no copy that would lack the key, and says so; with
// it answered, the copy has the key.
TEST_F(LockedOnDiskKeyring, DuplicateCopiesTheKeyOrMakesNoCopy) {
    makeView();
    seed("Studio", "studio-key");
    ASSERT_TRUE(qrvtest::reloadKeyringLockedOnDisk());

    model().setSelectedObjects(model().arrangedObjects());
    view->duplicateSelectedPresets();
    answerWhileWaiting({"dismiss"});
    expectOneKeychainAlert(keychainDuplicateNotMadeText("Studio", KeyringCause::Refused));
    EXPECT_EQ(listedNames(model()), std::vector<std::string>{"Studio"});
    EXPECT_EQ(QDir(QString::fromStdString(testPresetsFolder())).entryList(QDir::Files),
              QStringList{"Studio.plist"});

    alerts->alerts.clear();
    model().setSelectedObjects(model().arrangedObjects());
    view->duplicateSelectedPresets();
    answerWhileWaiting({"unlock", loginPassword()});
    EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
    ASSERT_EQ(listedNames(model()), (std::vector<std::string>{"Studio", "Studio copy 1"}));
    EXPECT_EQ(storedKey(listed("Studio copy 1")->uniqueID()), "studio-key");
}

// --- A secret service that takes calls and answers none (its daemon stopped) --------------------

using HungKeyring = KeyringActions;

// A new preset's editor has nothing stored to read and asks the keyring nothing. Apply waits for
// the keyring one bounded time: the service is asked once for the whole action, the preset is
// saved without its key with the keychain alert, and the list takes input again.
TEST_F(HungKeyring, ApplyEndsWithTheKeychainAlertAndTheListTakesInputAgain) {
    makeView();
    qrvtest::ServiceCallWatch asked;
    const auto run = runOnSilentKeyring([this, &asked] {
        fillNewPreset("Hung", "hung-key");
        EXPECT_EQ(asked.count(), 0) << asked.seen();
        apply();
        EXPECT_FALSE(view->isEnabled());
    });
    EXPECT_EQ(asked.count(), 1) << asked.seen();
    expectOneBoundWithTheLoopLive(run);
    expectOneKeychainAlert(keychainSaveFailedText(KeyringCause::NoAnswer));
    EXPECT_TRUE(view->isEnabled());
    EXPECT_EQ(listedNames(model()), std::vector<std::string>{"Hung"});
    const std::string file = readTestPresetFile("Hung.plist");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.find("hung-key"), std::string::npos);
}

// An import reads nothing of the keyring before its step: the service is asked once for the whole
// import, which ends with the keychain alert.
TEST_F(HungKeyring, ImportAsksTheServiceOnceAndSaysSo) {
    QTemporaryDir dir;
    auto exported = makeListPreset("Imported", "imported-key");
    ASSERT_TRUE(exported->encryptWithkey("pw"));
    ASSERT_FALSE(exported->saveFileAtPath(dir.path().toStdString()));
    makeView();
    panel->scripts.push_back({true, dir.filePath("Imported.plist"), "pw", {}});
    qrvtest::ServiceCallWatch asked;
    const auto run = runOnSilentKeyring([this] { view->importPresets(); });
    EXPECT_EQ(asked.count(), 1) << asked.seen();
    expectOneBoundWithTheLoopLive(run);
    expectOneKeychainAlert(keychainSaveFailedText(KeyringCause::NoAnswer));
    EXPECT_TRUE(view->isEnabled());
    EXPECT_EQ(readTestPresetFile("Imported.plist").find("imported-key"), std::string::npos);
}

// An editor opened while the service does not answer says that it could not read the stored key,
// rather than show an empty field as if the preset had none, and its key field takes no input.
// Its Apply asks the service once (the action's one bound) and nothing more, saves the other
// fields and leaves the key in the keyring as it was: for a custom preset renamed, and for a
// YouTube preset, whose editor otherwise refuses an empty key.
TEST_F(HungKeyring, AnEditorSaysItsKeyCouldNotBeReadAndItsApplyKeepsTheKey) {
    makeView();
    auto youtube = makeListPreset("Hung YouTube", "youtube-key");
    youtube->setDestination("youtube");
    youtube->setUrl(qrv::Url::parse("rtmp://a.rtmp.youtube.com/live2"));
    ASSERT_FALSE(youtube->saveFile());
    seed("Hung custom", "custom-key");
    struct Row {
        std::string name, renamed, key;
        bool hasPasswordField;
    };
    const Row rows[] = {{"Hung custom", "Hung custom renamed", "custom-key", true},
                        {"Hung YouTube", "Hung YouTube renamed", "youtube-key", false}};
    const auto keyField = [this] {
        return view->editPresetViewController()->presetViewController()->findChild<QLineEdit*>(
            "streamKeyTextField");
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string id = listed(row.name)->uniqueID();
        auto* sheet = view->editPresetViewController();
        // With the keyring answering, the key shows and nothing is noted.
        view->editPreset(listed(row.name));
        ASSERT_TRUE(finishKeyringSteps());
        ASSERT_TRUE(sheet->isVisible());
        ASSERT_NE(keyField(), nullptr);
        EXPECT_EQ(keyField()->text().toStdString(), row.key);
        EXPECT_FALSE(sheet->noteLabel()->isVisible());
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
        // Listed anew, as at start-up: nothing of the preset's secrets read yet.
        model().reloadPresets();

        qrvtest::ServiceCallWatch asked;
        {
            qrvtest::StoppedKeyringDaemon daemon;
            ASSERT_TRUE(daemon.stopped());
            view->editPreset(listed(row.name));
            ASSERT_TRUE(finishKeyringSteps());
            ASSERT_TRUE(sheet->isVisible());
            EXPECT_EQ(asked.count(), 1) << asked.seen();
            ASSERT_NE(keyField(), nullptr);
            EXPECT_TRUE(keyField()->text().isEmpty());
            EXPECT_FALSE(keyField()->isEnabled());
            EXPECT_FALSE(keyField()->placeholderText().isEmpty());
            ASSERT_TRUE(sheet->noteLabel()->isVisible());
            const QString note = sheet->noteLabel()->text();
            EXPECT_TRUE(note.contains("stream key")) << note.toStdString();
            EXPECT_TRUE(note.contains("could not be read")) << note.toStdString();
            EXPECT_TRUE(note.contains("did not answer")) << note.toStdString();
            EXPECT_EQ(note.contains("password"), row.hasPasswordField) << note.toStdString();

            retype(sheet->presetViewController()->nameTextField(), QString::fromStdString(row.renamed));
            QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
            ASSERT_FALSE(sheet->isVisible()) << alerts->messages().join("|").toStdString();
            EXPECT_FALSE(view->isEnabled()) << "the Apply waits for the keyring";
            ASSERT_TRUE(finishKeyringSteps());
            QCoreApplication::processEvents();
            EXPECT_EQ(asked.count(), 2) << asked.seen();
        }
        EXPECT_TRUE(view->isEnabled());
        EXPECT_EQ(storedKey(id), row.key);
        EXPECT_TRUE(testPresetFileExists(row.renamed + ".plist"));
        EXPECT_FALSE(testPresetFileExists(row.name + ".plist"));
        EXPECT_EQ(readTestPresetFile(row.renamed + ".plist").find(row.key), std::string::npos);

        // Opened again with the keyring answering, the editor shows the key it kept.
        view->editPreset(listed(row.renamed));
        ASSERT_TRUE(finishKeyringSteps());
        ASSERT_TRUE(sheet->isVisible());
        EXPECT_EQ(keyField()->text().toStdString(), row.key);
        EXPECT_TRUE(keyField()->isEnabled());
        EXPECT_FALSE(sheet->noteLabel()->isVisible());
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    }
}

// Export meets a silent keyring as Apply does: its re-authentication asks the service once, and
// the event loop turns while it waits. The copies of the listed presets read their secrets only
// then, and fail at once with that answer: nothing is exported without its key, and the user is
// told why.
TEST_F(HungKeyring, ExportAsksTheServiceOnceWithTheLoopLiveAndSaysSo) {
    makeView();
    const auto listed = seed("Exported", "exported-key");
    QTemporaryDir folder;
    panel->scripts.push_back({true, folder.path(), "pw", "pw"});
    model().setSelectedObjects({listed});
    qrvtest::ServiceCallWatch asked;
    const auto run = runOnSilentKeyring([this] { view->exportClickedOrSelectedPresets(); });
    EXPECT_EQ(asked.count(), 1) << asked.seen();
    expectOneBoundWithTheLoopLive(run);
    EXPECT_EQ(panel->shown.size(), 1u);
    ASSERT_EQ(alerts->messages(), QStringList{"Error: Something went wrong with one or more presets !"});
    EXPECT_EQ(alerts->alerts[0].informative, keychainExportFailedText("Exported", KeyringCause::NoAnswer));
    EXPECT_FALSE(QFile::exists(folder.filePath("Exported.plist")));
    EXPECT_TRUE(view->isEnabled());
    // The keyring answers again (and, with no display here to prompt on, is taken as proven): the
    // same export writes the key.
    transfer.setKeychainReauth(std::make_shared<ScriptedReauth>());
    alerts->alerts.clear();
    panel->scripts.push_back({true, folder.path(), "pw", "pw"});
    model().setSelectedObjects({listed});
    view->exportClickedOrSelectedPresets();
    ASSERT_TRUE(finishKeyringSteps());
    EXPECT_EQ(alerts->messages(), QStringList{"Export succeded !"});
    auto file = QRVStreamingPreset::initWithContentOfFile(folder.filePath("Exported.plist").toStdString());
    ASSERT_TRUE(file->decryptWithkey("pw"));
    EXPECT_EQ(file->streamKey(), "exported-key");
}

// Delete meets a silent keyring once too: the preset stays, file, row and key, and the alert is
// about a delete that the keyring's silence stopped.
TEST_F(HungKeyring, DeleteKeepsThePresetAndSaysTheKeyringDidNotAnswer) {
    makeView();
    const auto kept = seed("Kept", "kept-key");
    const std::string file = readTestPresetFile("Kept.plist");
    model().setSelectedObjects({kept});
    alerts->answers = {AlertFirstButtonReturn}; // "Delete"
    qrvtest::ServiceCallWatch asked;
    const auto run = runOnSilentKeyring([this] { view->deleteSelectedPresets(); });
    EXPECT_EQ(asked.count(), 1) << asked.seen();
    expectOneBoundWithTheLoopLive(run);
    ASSERT_EQ(alerts->messages(), QStringList({"Warning !", "Error deleting the preset"}));
    EXPECT_EQ(alerts->alerts[1].informative, keychainDeleteFailedText(KeyringCause::NoAnswer));
    EXPECT_EQ(listedNames(model()), std::vector<std::string>{"Kept"});
    EXPECT_EQ(readTestPresetFile("Kept.plist"), file);
    EXPECT_EQ(storedKey(kept->uniqueID()), "kept-key");
}

// The list's start-up re-save of a preset of an older format meets a silent keyring once: the file
// stays as it was, with its key, and the alert says that the preset can still be used, as it can.
TEST_F(HungKeyring, AnOlderPresetStaysUsableAndTheAlertSaysSo) {
    const std::string before = writeOldPresetWithPlainKey("Old", "plain-old-key");
    qrvtest::ServiceCallWatch asked;
    const auto run = runOnSilentKeyring([this] { makeView(); });
    EXPECT_EQ(asked.count(), 1) << asked.seen();
    expectOneBoundWithTheLoopLive(run);
    expectOneKeychainAlert(keychainMigrationText(KeyringCause::NoAnswer));
    EXPECT_EQ(readTestPresetFile("Old.plist"), before);
    ASSERT_EQ(listedNames(model()), std::vector<std::string>{"Old"});
    EXPECT_EQ(model().presetAt(0)->streamKey(), "plain-old-key");
}

// --- A Secret Service provider other than gnome-keyring (KeePassXC, a desktop wallet) ----------

// tests/support/fake_secret_service, steered over its test interface.
QDBusMessage fakeProvider(const QString& method, const QVariantList& arguments = {}) {
    auto call = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                               "org.sendaro.test.FakeSecretService", method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
}

using OtherProvider = KeyringActions;

// The stream key of an exported file, opened with its password; nothing without a file that
// opens.
std::optional<std::string> exportedKey(const QString& path, const std::string& password) {
    if (!QFile::exists(path)) {
        return std::nullopt;
    }
    auto file = QRVStreamingPreset::initWithContentOfFile(path.toStdString());
    if (file->loadError() || !file->decryptWithkey(password)) {
        return std::nullopt;
    }
    return file->streamKey();
}

// Puts the fake provider back to an unlocked collection whose Lock and Unlock answer as usual,
// then has it answer as the row says.
void setFakeProvider(const QString& mode, const QString& lockError, const QString& unlockError) {
    for (const auto& [method, arguments] : std::vector<std::pair<QString, QVariantList>>{
             {"SetMode", {QStringLiteral("complete")}},
             {"SetError", {QStringLiteral("Lock"), QString()}},
             {"SetError", {QStringLiteral("Unlock"), QString()}},
             {"SetLocked", {false}},
             {"SetMode", {mode}},
             {"SetError", {QStringLiteral("Lock"), lockError}},
             {"SetError", {QStringLiteral("Unlock"), unlockError}},
         }) {
        ASSERT_EQ(fakeProvider(method, arguments).type(), QDBusMessage::ReplyMessage) << method.toStdString();
    }
}

// Each provider shows its own prompt for the Secret Service's Lock and Unlock: a dismissed one
// ends the export before its panel, with the keyring left locked; a completed one goes on to it.
// Where the provider will not ask to unlock the keyring the export has just locked, the user is
// told how to unlock it and the export ends; a lock the provider refuses leaves the keyring as it
// was, and the export goes on and reads the secrets.
TEST_F(OtherProvider, ExportReauthenticatesThroughTheProvidersOwnPrompt) {
    makeView();
    const auto listed = seed("Exported", "provider-key");
    ASSERT_EQ(storedKey(listed->uniqueID()), "provider-key") << "the provider did not store the key";
    QTemporaryDir folder;
    const QString denied = "org.freedesktop.DBus.Error.AccessDenied";
    const QString unsupported = "org.freedesktop.DBus.Error.NotSupported";
    enum class Outcome { Silent, Told, Exported };
    struct Row {
        const char* what;
        const char* mode;
        QString lockError;
        QString unlockError;
        QStringList calls;
        Outcome outcome;
        bool lockedAfter;
    };
    const QStringList prompted{"Lock", "Unlock", "Prompt"};
    const QStringList noPrompt{"Lock", "Unlock"};
    const Row rows[] = {
        {"prompt dismissed", "dismiss", {}, {}, prompted, Outcome::Silent, true},
        {"prompt completes", "complete", {}, {}, prompted, Outcome::Exported, false},
        {"unlock refused: locked", "refuse", {}, {}, noPrompt, Outcome::Told, true},
        {"unlock refused: access denied", "complete", {}, denied, noPrompt, Outcome::Told, true},
        {"unlock refused: not supported", "complete", {}, unsupported, noPrompt, Outcome::Told, true},
        {"lock refused: access denied", "complete", denied, {}, {"Lock"}, Outcome::Exported, false},
        {"lock refused: not supported", "complete", unsupported, {}, {"Lock"}, Outcome::Exported, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        setFakeProvider(QString::fromLatin1(row.mode), row.lockError, row.unlockError);
        QFile::remove(folder.filePath("Exported.plist"));
        const QStringList before = fakeProvider("Calls").arguments().value(0).toStringList();
        panel->shown.clear();
        panel->scripts.clear();
        alerts->alerts.clear();
        panel->scripts.push_back({true, folder.path(), "pw", "pw"});
        model().setSelectedObjects({listed});
        view->exportClickedOrSelectedPresets();
        ASSERT_TRUE(finishKeyringSteps());
        QCoreApplication::processEvents();
        QStringList calls = fakeProvider("Calls").arguments().value(0).toStringList().mid(before.size());
        calls.removeIf(
            [](const QString& call) { return call != "Lock" && call != "Unlock" && call != "Prompt"; });
        EXPECT_EQ(calls, row.calls);
        EXPECT_EQ(defaultCollectionLocked(), std::optional<bool>(row.lockedAfter));
        EXPECT_EQ(panel->shown.size(), row.outcome == Outcome::Exported ? 1u : 0u);
        switch (row.outcome) {
        case Outcome::Silent:
            EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
            break;
        case Outcome::Told:
            EXPECT_EQ(alerts->messages(), QStringList{kLeftLockedTitle});
            for (const auto& alert : alerts->alerts) {
                EXPECT_EQ(alert.style, AlertStyle::Warning);
                EXPECT_EQ(alert.informative, kLeftLockedText);
                EXPECT_EQ(alert.buttons, QStringList{"OK"});
            }
            break;
        case Outcome::Exported:
            EXPECT_EQ(alerts->messages(), QStringList{"Export succeded !"});
            EXPECT_EQ(exportedKey(folder.filePath("Exported.plist"), "pw"), "provider-key");
            break;
        }
        EXPECT_EQ(QFile::exists(folder.filePath("Exported.plist")), row.outcome == Outcome::Exported);
    }
}

// Watches for the next alert of the program, shown as the program shows it (a message box):
// notes what it says and which window it belongs to, then answers its first button.
class NextMessageBox : public QObject {
public:
    NextMessageBox() : previous_(QRVAlertUtilities::setPresenter(nullptr)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~NextMessageBox() override {
        QCoreApplication::instance()->removeEventFilter(this);
        QRVAlertUtilities::setPresenter(previous_);
    }
    NextMessageBox(const NextMessageBox&) = delete;
    NextMessageBox& operator=(const NextMessageBox&) = delete;

    int shown = 0;
    QString text;
    const QWindow* transientParent = nullptr;

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && event->type() == QEvent::Show) {
            ++shown;
            text = box->text();
            transientParent = box->windowHandle() ? box->windowHandle()->transientParent() : nullptr;
            QTimer::singleShot(0, box, [box] { box->buttons().first()->click(); });
        }
        return false;
    }

private:
    std::shared_ptr<AlertPresenter> previous_;
};

// The alert that the keyring stays locked belongs to the list's window, as every alert of the
// program does to the window it is about: the window manager keeps it above that window.
TEST_F(OtherProvider, TheLockedKeychainAlertBelongsToTheListWindow) {
    makeView();
    const auto listed = seed("Exported", "provider-key");
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    setFakeProvider("refuse", {}, {});
    NextMessageBox alert;
    model().setSelectedObjects({listed});
    view->exportClickedOrSelectedPresets();
    ASSERT_TRUE(finishKeyringSteps());
    EXPECT_TRUE(QTest::qWaitFor([&alert] { return alert.shown > 0; }, 10000));
    EXPECT_EQ(alert.text, kLeftLockedTitle);
    EXPECT_EQ(alert.transientParent, view->windowHandle());
    EXPECT_TRUE(panel->shown.empty());
}

// While the prompt is up the list takes no input and no keyring action of it starts again, yet
// the event loop runs: a timer fires and the list paints.
TEST_F(LockedKeyring, WhileThePromptIsUpTheListWaitsAndDraws) {
    makeView();
    seed("Studio", "studio-key");
    ASSERT_TRUE(qrvtest::lockDefaultCollection());
    model().setSelectedObjects(model().arrangedObjects());
    view->duplicateSelectedPresets();
    ASSERT_EQ(answerPrompt({"wait-shown"}), 0);
    EXPECT_FALSE(view->isEnabled());
    EXPECT_EQ(KeyringReadiness::pendingCount(), 1);

    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    view->tableView()->viewport()->installEventFilter(&counter);
    view->tableView()->viewport()->update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired && counter.paints > 0; }, 10000));

    // A second trigger of the same action, and other keyring actions of the list, do nothing.
    view->duplicateSelectedPresets();
    view->deleteSelectedPresets();
    view->editFirstSelectedPreset();
    EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
    EXPECT_FALSE(view->editPresetViewController()->isVisible());
    EXPECT_EQ(KeyringReadiness::pendingCount(), 1);

    answerWhileWaiting({"unlock", loginPassword()});
    EXPECT_TRUE(view->isEnabled());
    EXPECT_EQ(listedNames(model()), (std::vector<std::string>{"Studio", "Studio copy 1"}));
    EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
}

// The editor opens once the keyring is unlocked, showing the stored key; a dismissed prompt opens
// nothing. Its connection test, which reads the key, waits for the keyring the same way, the
// sheet taking no input meanwhile.
TEST_F(LockedKeyring, EditorAndItsConnectionTestWaitForTheKeyring) {
    makeView();
    seed("Edited", "edited-key");
    ASSERT_TRUE(qrvtest::lockDefaultCollection());
    model().setSelectedObjects(model().arrangedObjects());
    view->editFirstSelectedPreset();
    answerWhileWaiting({"dismiss"});
    auto* sheet = view->editPresetViewController();
    EXPECT_FALSE(sheet->isVisible());

    view->editFirstSelectedPreset();
    answerWhileWaiting({"unlock", loginPassword()});
    ASSERT_TRUE(sheet->isVisible());
    auto* editor = sheet->presetViewController();
    auto* streamKey = editor->findChild<QLineEdit*>("streamKeyTextField");
    ASSERT_NE(streamKey, nullptr);
    EXPECT_EQ(streamKey->text(), "edited-key");

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString url = QString("rtmp://127.0.0.1:%1/live").arg(closed.serverPort());
    closed.close();
    pasteInto(editor->findChild<QLineEdit*>("hostTextField"), url);
    auto* button = editor->findChild<QPushButton*>("testConnectionButton");
    auto* spinner = editor->findChild<QProgressBar*>("connectionProgressIndicator");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(spinner, nullptr);
    ASSERT_TRUE(qrvtest::lockDefaultCollection());
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(answerPrompt({"wait-shown"}), 0);
    EXPECT_FALSE(sheet->isEnabled());
    EXPECT_TRUE(spinner->isHidden()) << "the test started before the keyring was ready";
    editor->testConnectionButtonPushed();
    EXPECT_EQ(KeyringReadiness::pendingCount(), 1);
    answerWhileWaiting({"unlock", loginPassword()});
    EXPECT_TRUE(sheet->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([spinner] { return spinner->isHidden(); }, 30000));
    EXPECT_EQ(editor->statusConnectionLabelString(), "Server reached but could not connect");
    sheet->cancelButtonPushed();
    EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
}

// Quit (and the session's end, which takes Quit's path) ends the program with the prompt gone
// and the waiting action never run.
TEST_F(LockedKeyring, QuitTakesThePromptAway) {
    makeView();
    seed("Studio", "studio-key");
    ASSERT_TRUE(qrvtest::lockDefaultCollection());
    model().setSelectedObjects(model().arrangedObjects());
    view->duplicateSelectedPresets();
    ASSERT_EQ(answerPrompt({"wait-shown"}), 0);
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(KeyringReadiness::pendingCount(), 0);
    EXPECT_EQ(answerPrompt({"wait-gone"}), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(listedNames(model()), std::vector<std::string>{"Studio"});
    EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
}

// A list that goes while its prompt is up takes the prompt with it; nothing answers it later.
TEST_F(LockedKeyring, ClosingTheListTakesThePromptAway) {
    makeView();
    seed("Studio", "studio-key");
    ASSERT_TRUE(qrvtest::lockDefaultCollection());
    model().setSelectedObjects(model().arrangedObjects());
    view->duplicateSelectedPresets();
    ASSERT_EQ(answerPrompt({"wait-shown"}), 0);
    view.reset();
    EXPECT_EQ(KeyringReadiness::pendingCount(), 0);
    EXPECT_EQ(answerPrompt({"wait-gone"}), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(QDir(QString::fromStdString(testPresetsFolder())).entryList(QDir::Files),
              QStringList{"Studio.plist"});
    EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
}

// --- No display: no prompt can be shown ---------------------------------------------------------

using KeyringWithoutDisplay = KeyringActions;

TEST_F(KeyringWithoutDisplay, ApplyOnALockedKeyringIsTold) {
    ASSERT_TRUE(qgetenv("DISPLAY").isEmpty());
    makeView();
    ASSERT_TRUE(qrvtest::lockDefaultCollection());
    applyNewPreset("Told", "told-key");
    ASSERT_TRUE(finishKeyringSteps());
    QCoreApplication::processEvents();
    expectOneKeychainAlert();
    EXPECT_EQ(listedNames(model()), std::vector<std::string>{"Told"});
    EXPECT_EQ(readTestPresetFile("Told.plist").find("told-key"), std::string::npos);
}

// Secrets that still cannot be read fail the preset: no copy and no exported file without them.
TEST_F(KeyringWithoutDisplay, UnreadableSecretsMakeNoKeylessCopyOrFile) {
    makeView();
    auto reauth = std::make_shared<ScriptedReauth>();
    transfer.setKeychainReauth(reauth);
    seed("Studio", "studio-key");
    ASSERT_TRUE(qrvtest::lockDefaultCollection());

    QTemporaryDir folder;
    model().setSelectedObjects(model().arrangedObjects());
    panel->scripts.push_back({true, folder.path(), "pw", "pw"});
    view->exportClickedOrSelectedPresets();
    ASSERT_TRUE(finishKeyringSteps());
    EXPECT_EQ(reauth->calls, 1);
    ASSERT_EQ(alerts->messages(), QStringList{"Error: Something went wrong with one or more presets !"});
    EXPECT_EQ(alerts->alerts[0].informative, keychainExportFailedText("Studio", KeyringCause::Refused));
    EXPECT_FALSE(QFile::exists(folder.filePath("Studio.plist")));

    alerts->alerts.clear();
    model().setSelectedObjects(model().arrangedObjects());
    view->duplicateSelectedPresets();
    ASSERT_TRUE(finishKeyringSteps());
    QCoreApplication::processEvents();
    expectOneKeychainAlert(keychainDuplicateNotMadeText("Studio", KeyringCause::Refused));
    EXPECT_EQ(listedNames(model()), std::vector<std::string>{"Studio"});
    EXPECT_EQ(QDir(QString::fromStdString(testPresetsFolder())).entryList(QDir::Files),
              QStringList{"Studio.plist"});
    ASSERT_TRUE(qrvtest::unlockDefaultCollection());
}

} // namespace
