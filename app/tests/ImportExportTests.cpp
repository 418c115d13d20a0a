// Import and export of password-protected presets against the real preset store, export
// encryption and keyring (inside with-keyring); only the file panel and the keyring prompt are
// scripted.
#include "FilePanelStartingFolder.h"
#include "KeyringTestSupport.h"
#include "PresetFileDialog.h"
#include "PresetImportExport.h"
#include "PresetsListTestSupport.h"
#include "PresetsTestSupport.h"
#include "QRVKeychain.h"
#include "ShellTestSupport.h"

#include <QDBusConnection>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using PresetPtr = std::shared_ptr<QRVStreamingPreset>;

std::optional<std::string> storedKey(const std::string& uniqueID) {
    return QRVKeychain::passwordForService("com.quorvelmedia.Velloria." + uniqueID + ".streamKey", uniqueID);
}

const QString kMessageInvalid = "Error: Preset is invalid.";

class ImportExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearTestPresetsFolder();
        ASSERT_TRUE(exportDir.isValid());
        transfer.setFilePanel(panel);
        transfer.setKeychainReauth(reauth);
        view = std::make_unique<PresetsViewController>(nullptr, &transfer);
    }
    void TearDown() override {
        view.reset();
        clearTestPresetsFolder();
    }
    PresetsArrayController& model() { return *view->presetsArrayController(); }
    PresetPtr save(const std::string& name, std::optional<std::string> key = std::nullopt) {
        auto preset = makeListPreset(name, std::move(key));
        EXPECT_FALSE(preset->saveFile());
        model().reloadPresets();
        return model().arrangedObjects().empty() ? nullptr : model().presetAt(model().indexOf(find(name)));
    }
    PresetPtr find(const std::string& name) {
        for (const auto& preset : model().arrangedObjects()) {
            if (preset->name() == name) {
                return preset;
            }
        }
        return nullptr;
    }
    // Exports the listed presets of these names into the export folder with this password.
    void exportNamed(std::initializer_list<std::string> names, const QString& password) {
        PresetList picked;
        for (const auto& name : names) {
            picked.push_back(find(name));
        }
        model().setSelectedObjects(picked);
        panel->scripts.push_back({true, exportDir.path(), password, password});
        view->exportClickedOrSelectedPresets();
        ASSERT_TRUE(finishKeyringSteps());
    }
    void importFile(const QString& path, const QString& password) {
        panel->scripts.push_back({true, path, password, {}});
        transfer.importPresets();
        ASSERT_TRUE(finishKeyringSteps());
    }
    QString exported(const std::string& name) {
        return exportDir.filePath(QString::fromStdString(name) + ".plist");
    }
    QStringList presetFiles() {
        return QDir(QString::fromStdString(testPresetsFolder())).entryList(QDir::Files);
    }

    ScopedAlerts alerts;
    std::shared_ptr<ScriptedFilePanel> panel = std::make_shared<ScriptedFilePanel>();
    std::shared_ptr<ScriptedReauth> reauth = std::make_shared<ScriptedReauth>();
    PresetImportExport transfer;
    std::unique_ptr<PresetsViewController> view;
    QTemporaryDir exportDir;
};

TEST_F(ImportExportTest, RoundTripKeepsTheKeyOutOfTheFileAndBackInTheKeyring) {
    const std::string key = "roundtrip-key-" + std::to_string(::getpid());
    const QString password = "Tr0ub4dor&3-export";
    const PresetPtr listed = save("Studio", key);
    const std::string listedID = listed->uniqueID();
    const QByteArray listedFile = readTestPresetFile("Studio.plist").c_str();

    exportNamed({"Studio"}, password);
    ASSERT_EQ(reauth->calls, 1);
    ASSERT_EQ(alerts->messages(), QStringList{"Export succeded !"});
    EXPECT_EQ(alerts->alerts[0].style, AlertStyle::Informational);
    const QByteArray bytes = readAll(exported("Studio"));
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_FALSE(bytes.contains(QByteArray::fromStdString(key)));
    EXPECT_FALSE(bytes.contains(password.toUtf8()));
    auto file = QRVStreamingPreset::initWithContentOfFile(exported("Studio").toStdString());
    EXPECT_TRUE(file->isEncrypted());
    EXPECT_NE(file->uniqueID(), listedID);
    // The listed preset is untouched, in memory and on disk; the typed password is not kept.
    EXPECT_EQ(listed->uniqueID(), listedID);
    EXPECT_EQ(readTestPresetFile("Studio.plist").c_str(), listedFile);
    EXPECT_EQ(transfer.accessoryViewController(), nullptr);
    EXPECT_EQ(panel->lastAccessory, nullptr);

    model().setSelectedObjects({find("Studio")});
    alerts->alerts.clear();
    view->deleteSelectedPresets();
    ASSERT_TRUE(finishKeyringSteps());
    EXPECT_TRUE(model().arrangedObjects().empty());
    EXPECT_TRUE(presetFiles().isEmpty());
    EXPECT_FALSE(storedKey(listedID));

    alerts->alerts.clear();
    importFile(exported("Studio"), "wrong password");
    ASSERT_EQ(alerts->alerts.size(), 1u);
    EXPECT_EQ(alerts->alerts[0].message, "Error: Invalid password for preset 'Studio'");
    EXPECT_EQ(alerts->alerts[0].informative, "Import failed !");
    EXPECT_TRUE(model().arrangedObjects().empty());
    EXPECT_TRUE(presetFiles().isEmpty());

    alerts->alerts.clear();
    importFile(exported("Studio"), password);
    ASSERT_EQ(alerts->messages(), QStringList{"Import succeded !"});
    EXPECT_EQ(alerts->alerts[0].style, AlertStyle::Informational);
    ASSERT_EQ(listedNames(model()), std::vector<std::string>{"Studio"});
    const std::string importedID = model().presetAt(0)->uniqueID();
    EXPECT_EQ(storedKey(importedID), key);
    EXPECT_FALSE(QByteArray::fromStdString(readTestPresetFile("Studio.plist"))
                     .contains(QByteArray::fromStdString(key)));
    // Read back from the folder, the preset finds its key in the keyring.
    model().reloadPresets();
    EXPECT_EQ(model().presetAt(0)->streamKey(), key);
}

TEST_F(ImportExportTest, RefusedFilesChangeNothing) {
    QTemporaryDir dir;
    const QString good = dir.filePath("Good.plist");
    ASSERT_FALSE(makeListPreset("Good", "k")->saveFileAtPath(dir.path().toStdString()));
    auto writeFile = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    auto noUrl = makeListPreset("NoUrl");
    noUrl->setUrl(std::nullopt);
    ASSERT_FALSE(noUrl->saveFileAtPath(dir.path().toStdString()));
    std::filesystem::copy_file(good.toStdString(), dir.filePath("x.PLIST").toStdString());
    std::filesystem::copy_file(good.toStdString(), dir.filePath("x.txt").toStdString());
    ::symlink(dir.filePath("missing.plist").toUtf8().constData(),
              dir.filePath("dangling.plist").toUtf8().constData());
    ASSERT_EQ(::mkfifo(dir.filePath("fifo.plist").toUtf8().constData(), 0600), 0);
    QDir(dir.path()).mkdir("folder.plist");
    QByteArray big = readAll(good);
    big.append(QByteArray(17 * 1024 * 1024, ' '));

    struct Row {
        QString path;
        QString message;
    };
    const Row rows[] = {
        {dir.filePath("x.PLIST"), "Error: Invalid file type chosen."},
        {dir.filePath("x.txt"), "Error: Invalid file type chosen."},
        {writeFile("garbage.plist", "\x01\x02 not a property list"), kMessageInvalid},
        {writeFile("array.plist",
                   "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string></array></plist>"),
         kMessageInvalid},
        {dir.filePath("NoUrl.plist"), kMessageInvalid},
        {dir.filePath("dangling.plist"), kMessageInvalid},
        {dir.filePath("fifo.plist"), kMessageInvalid},
        {dir.filePath("folder.plist"), kMessageInvalid},
        {writeFile("big.plist", big), kMessageInvalid},
    };
    save("Listed");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        alerts->alerts.clear();
        importFile(row.path, "pw");
        ASSERT_EQ(alerts->messages(), QStringList{row.message});
        if (row.message == kMessageInvalid) {
            EXPECT_EQ(alerts->alerts[0].informative,
                      "Please check the file you want to import. It's possible that it was corrupted.");
        }
        EXPECT_EQ(listedNames(model()), std::vector<std::string>{"Listed"});
        EXPECT_EQ(presetFiles(), QStringList{"Listed.plist"});
    }
    // A panel accepted with nothing chosen.
    alerts->alerts.clear();
    panel->scripts.push_back({true, std::nullopt, "pw", {}});
    transfer.importPresets();
    EXPECT_EQ(alerts->messages(), QStringList{"Error: Invalid path specified."});
    // Cancelled panel, or one confirmed without a password: nothing at all.
    alerts->alerts.clear();
    panel->scripts.push_back({false, std::nullopt, {}, {}});
    transfer.importPresets();
    panel->scripts.push_back({true, good, "", {}});
    transfer.importPresets();
    EXPECT_TRUE(alerts->alerts.empty());
    EXPECT_EQ(panel->refusals, QStringList{"Please enter your password."});
    EXPECT_EQ(presetFiles(), QStringList{"Listed.plist"});
}

TEST_F(ImportExportTest, NameClashAsksAndReplacesOnlyWithTheRightPassword) {
    const PresetPtr old = save("Stage", "old-key");
    const std::string oldID = old->uniqueID();
    auto other = makeListPreset("Stage", "new-key");
    ASSERT_TRUE(other->encryptWithkey("right"));
    ASSERT_FALSE(other->saveFileAtPath(exportDir.path().toStdString()));
    struct Row {
        const char* name;
        std::deque<int> answers;
        QString password;
        QStringList messages;
        std::string key; // the listed Stage's key afterwards
    };
    const Row rows[] = {
        {"cancel", {1001}, "right", {"Another preset has already the same name."}, "old-key"},
        {"replace, wrong password",
         {1000},
         "wrong",
         {"Another preset has already the same name.", "Error: Invalid password for preset 'Stage'"},
         "old-key"},
        {"replace, right password",
         {1000},
         "right",
         {"Another preset has already the same name.", "Import succeded !"},
         "new-key"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        alerts->alerts.clear();
        alerts->answers = row.answers;
        importFile(exported("Stage"), row.password);
        EXPECT_EQ(alerts->messages(), row.messages);
        EXPECT_EQ(alerts->alerts[0].informative, "Do you want to replace this preset ?");
        EXPECT_EQ(alerts->alerts[0].buttons, QStringList({"Replace", "Cancel"}));
        EXPECT_EQ(presetFiles(), QStringList{"Stage.plist"});
        ASSERT_EQ(listedNames(model()), std::vector<std::string>{"Stage"});
        model().reloadPresets();
        EXPECT_EQ(model().presetAt(0)->streamKey(), row.key);
    }
    // The replaced preset's secrets went with it.
    EXPECT_FALSE(storedKey(oldID));
}

// The text the success alert adds for an imported preset without a stream key.
QString noKeyNote(const QString& name) {
    return "“" + name +
           "” has no stream key: the imported file does not carry one. Open the preset and type its stream "
           "key before you use it.";
}

// A plain preset file brings only the secrets it carries. A copy of a listed preset's own file,
// its server changed (as a file received from another user of the shared folder may be), holds
// the listed preset's identifier but no key: imported under another name, it gets no key of the
// listed preset's, the success alert says it has none, and the listed key stays where it was.
TEST_F(ImportExportTest, APlainFileBringsOnlyTheSecretsItCarries) {
    const PresetPtr main = save("Main", "main-key");
    const std::string mainID = main->uniqueID();
    // The key can be read under that identifier: what an import must not do.
    EXPECT_EQ(storedKey(mainID), "main-key");
    std::string text = readTestPresetFile("Main.plist");
    const std::string server = "rtmp://127.0.0.1:1935/live";
    ASSERT_NE(text.find(server), std::string::npos);
    text.replace(text.find(server), server.size(), "rtmp://elsewhere.example:1935/live");
    QTemporaryDir dir;
    QFile out(dir.filePath("Theirs.plist"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text.data(), qint64(text.size()));
    out.close();

    importFile(dir.filePath("Theirs.plist"), "anything");
    ASSERT_EQ(alerts->messages(), QStringList{"Import succeded !"});
    EXPECT_EQ(alerts->alerts[0].informative, noKeyNote("Theirs"));
    model().reloadPresets();
    const PresetPtr theirs = find("Theirs");
    ASSERT_NE(theirs, nullptr);
    EXPECT_NE(theirs->uniqueID(), mainID);
    EXPECT_EQ(theirs->streamKey(), std::nullopt);
    EXPECT_EQ(storedKey(theirs->uniqueID()), std::nullopt);
    EXPECT_EQ(find("Main")->streamKey(), "main-key");
}

// A Replace never deletes a secret of the replaced preset that the imported file does not carry
// unless the user chooses so. The listed "Main" holds a key or none; the imported file is an
// export that carries its own key, a plain copy of Main's own file (a backup, whose key is in the
// keyring, not in the file), or such a copy naming another server. Where the import would delete
// Main's key, an alert says so first: its first answer (Return, Escape) keeps Main whole, the
// other goes on. The imported preset never takes Main's key, and its success alert says when it
// has none.
TEST_F(ImportExportTest, AReplaceAsksBeforeItDeletesAKeyTheFileDoesNotCarry) {
    enum class File { ExportWithKey, PlainCopy, CopyNamingAnotherServer };
    enum class Key { Files, Mains, None };
    struct Row {
        const char* name;
        File file;
        bool mainHoldsKey;
        std::optional<int> answer; // to the question; none where there is none
        // Afterwards:
        std::string url;
        Key key;
        bool replaced;
    };
    const std::string here = "rtmp://127.0.0.1:1935/live";
    const std::string elsewhere = "rtmp://elsewhere.example:1935/live";
    const int keep = AlertFirstButtonReturn;
    const int goOn = AlertFirstButtonReturn + 1;
    const Row rows[] = {
        {"file with a key over a key", File::ExportWithKey, true, {}, here, Key::Files, true},
        {"file with a key over none", File::ExportWithKey, false, {}, here, Key::Files, true},
        {"backup copy over its key, kept", File::PlainCopy, true, keep, here, Key::Mains, false},
        {"backup copy over its key, deleted", File::PlainCopy, true, goOn, here, Key::None, true},
        {"backup copy over no key", File::PlainCopy, false, {}, here, Key::None, true},
        {"copy of another server, kept", File::CopyNamingAnotherServer, true, keep, here, Key::Mains, false},
        {"copy of another server, deleted", File::CopyNamingAnotherServer, true, goOn, elsewhere, Key::None,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Keys of their own, as the keyring keeps what each row leaves in it.
        const std::string mainKey = "main-key-" + std::to_string(&row - rows);
        const std::string fileKey = "file-key-" + std::to_string(&row - rows);
        view.reset();
        clearTestPresetsFolder();
        view = std::make_unique<PresetsViewController>(nullptr, &transfer);
        const std::string mainID =
            save("Main", row.mainHoldsKey ? std::optional(mainKey) : std::nullopt)->uniqueID();
        const std::string mainFile = readTestPresetFile("Main.plist");
        QTemporaryDir dir;
        const QString path = dir.filePath("Main.plist");
        if (row.file == File::ExportWithKey) {
            auto exported = makeListPreset("Main", fileKey);
            ASSERT_TRUE(exported->encryptWithkey("pw"));
            const std::string xml = qrv::plist::toXML(qrv::plist::Value(exported->settings()));
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(xml.data(), qint64(xml.size()));
        } else {
            std::string text = mainFile;
            if (row.file == File::CopyNamingAnotherServer) {
                text.replace(text.find(here), here.size(), elsewhere);
            }
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(text.data(), qint64(text.size()));
        }
        alerts->alerts.clear();
        alerts->answers = {AlertFirstButtonReturn}; // "Replace"
        if (row.answer) {
            alerts->answers.push_back(*row.answer);
        }

        importFile(path, "pw");

        QStringList messages{"Another preset has already the same name."};
        if (row.answer) {
            messages << "Replacing “Main” deletes its stream key.";
        }
        if (row.replaced) {
            messages << "Import succeded !";
        }
        ASSERT_EQ(alerts->messages(), messages);
        if (row.answer) {
            EXPECT_EQ(alerts->alerts[1].informative,
                      "The file you import does not carry the stream key of “Main”: replacing the preset "
                      "deletes it, and the imported preset does not have it.\nCancel keeps “Main” as it is.");
            EXPECT_EQ(alerts->alerts[1].buttons, QStringList({"Cancel", "Replace and Delete"}));
        }
        if (row.replaced) {
            EXPECT_EQ(alerts->alerts.back().informative,
                      row.key == Key::None ? noKeyNote("Main") : QString());
        }
        model().reloadPresets();
        ASSERT_EQ(listedNames(model()), std::vector<std::string>{"Main"});
        const PresetPtr listed = model().presetAt(0);
        EXPECT_EQ(listed->url()->absoluteString(), row.url);
        const std::optional<std::string> key = row.key == Key::Files   ? std::optional(fileKey)
                                               : row.key == Key::Mains ? std::optional(mainKey)
                                                                       : std::nullopt;
        EXPECT_EQ(listed->streamKey(), key);
        EXPECT_EQ(listed->uniqueID() == mainID, !row.replaced);
        if (!row.replaced) {
            EXPECT_EQ(readTestPresetFile("Main.plist"), mainFile);
        }
        // Main's key is where Main is, or nowhere: never under the imported preset's identifier.
        if (row.mainHoldsKey) {
            EXPECT_EQ(keyringItemsHolding(mainKey), row.key == Key::Mains ? 1 : 0);
        }
    }
}

// Sets the secret field of that keyring account text.
void setSecret(QRVStreamingPreset& preset, const std::string& account, const std::string& value) {
    if (account == QRVKeychainAccountStreamKey) {
        preset.setStreamKey(value);
    } else if (account == QRVKeychainAccountPassword) {
        preset.setAuthPassword(value);
    } else if (account == QRVKeychainAccountAccessToken) {
        preset.setAccessToken(value);
    } else {
        preset.setRefreshToken(value);
    }
}

// The question names every secret the Replace would delete, in the words of the preset's editor,
// whatever the destination or the login: each item that the replaced preset's identifier holds in
// the keyring (a key, a server password with or without a login, account tokens stored under it)
// and the secrets of its SRT address, less what the imported file brings. The first answer
// (Return) keeps the preset, its file and every item as they were; the other deletes what was
// named, and the imported preset holds what its file brought.
TEST_F(ImportExportTest, AReplaceNamesEverySecretItWouldDelete) {
    const std::string key = QRVKeychainAccountStreamKey, password = QRVKeychainAccountPassword,
                      access = QRVKeychainAccountAccessToken, refresh = QRVKeychainAccountRefreshToken;
    struct Row {
        const char* name;
        std::string destination;
        std::string url;                  // empty: a custom server's
        bool login;                       // a server login typed beside the secrets
        std::vector<std::string> held;    // the secrets the listed "Main" holds in the keyring
        std::vector<std::string> brought; // the secrets the imported file carries (an export)
        std::string copiedURL;            // the imported file's address; empty: Main's
        QString question;
    };
    const std::string srtWithSecrets = "srt://127.0.0.1:9000?passphrase=srt-secret-1&streamid=srt-id-1";
    const Row rows[] = {
        {"a server with a login",
         "custom",
         {},
         true,
         {key, password},
         {},
         {},
         "Replacing “Main” deletes its stream key and server password."},
        {"a server password without a login",
         "custom",
         {},
         false,
         {key, password},
         {},
         {},
         "Replacing “Main” deletes its stream key and server password."},
        {"a server password without a login, the import bringing a key",
         "custom",
         {},
         false,
         {key, password},
         {key},
         {},
         "Replacing “Main” deletes its server password."},
        {"a server with a login, the import bringing its password",
         "custom",
         {},
         true,
         {key, password},
         {password},
         {},
         "Replacing “Main” deletes its stream key."},
        {"an SRT address with its secrets",
         "srt",
         srtWithSecrets,
         false,
         {},
         {},
         "srt://127.0.0.1:9000",
         "Replacing “Main” deletes its SRT passphrase and stream identifier."},
        {"an SRT preset with a stored stream key",
         "srt",
         "srt://127.0.0.1:9000",
         false,
         {key},
         {},
         {},
         "Replacing “Main” deletes its stream key."},
        {"account tokens beside a key",
         "custom",
         {},
         false,
         {key, access, refresh},
         {},
         {},
         "Replacing “Main” deletes its stream key, access token and refresh token."},
        {"a YouTube preset's tokens, the import bringing its key",
         "youtube",
         {},
         false,
         {key, access, refresh},
         {key},
         {},
         "Replacing “Main” deletes its access token and refresh token."},
    };
    const int keep = AlertFirstButtonReturn;
    const int goOn = AlertFirstButtonReturn + 1;
    for (const Row& row : rows) {
        for (const int answer : {keep, goOn}) {
            SCOPED_TRACE(std::string(row.name) + (answer == keep ? ", kept" : ", deleted"));
            // Values of their own, as the keyring keeps what each run leaves in it.
            const std::string tag = "-" + std::to_string(&row - rows) + "-" + std::to_string(answer);
            const auto mains = [&](const std::string& account) { return account + "-main" + tag; };
            const auto files = [&](const std::string& account) { return account + "-file" + tag; };
            view.reset();
            clearTestPresetsFolder();
            view = std::make_unique<PresetsViewController>(nullptr, &transfer);
            auto main = makeListPreset("Main");
            main->setDestination(row.destination);
            if (!row.url.empty()) {
                main->setUrl(qrv::Url::parse(row.url));
            }
            if (row.login) {
                main->setAuthLogin("user");
            }
            for (const auto& account : {key, password}) {
                if (std::find(row.held.begin(), row.held.end(), account) != row.held.end()) {
                    setSecret(*main, account, mains(account));
                }
            }
            ASSERT_FALSE(main->saveFile());
            // Tokens no editor of this program writes, stored under Main's identifier all the same.
            for (const auto& account : {access, refresh}) {
                if (std::find(row.held.begin(), row.held.end(), account) != row.held.end()) {
                    ASSERT_TRUE(QRVKeychain::setPassword(
                        mains(account), main->keychainServiceName() + "." + account, main->uniqueID(),
                        QRVStreamingPreset::keychainAccessGroup()));
                }
            }
            for (const auto& account : row.held) {
                ASSERT_EQ(keyringItemsHolding(mains(account)), 1) << account;
            }
            model().reloadPresets();
            std::string text = readTestPresetFile("Main.plist");
            const std::string before = text;
            if (!row.copiedURL.empty()) {
                // As the file writes it: "&" is "&amp;" in XML.
                const std::string url =
                    QString::fromStdString(main->url()->absoluteString()).toHtmlEscaped().toStdString();
                ASSERT_NE(text.find(url), std::string::npos);
                text.replace(text.find(url), url.size(), row.copiedURL);
            }
            QTemporaryDir dir;
            const QString path = dir.filePath("Main.plist");
            {
                QFile out(path);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                out.write(text.data(), qint64(text.size()));
            }
            if (!row.brought.empty()) {
                auto exported = QRVStreamingPreset::initWithContentOfImportedFile(path.toStdString());
                for (const auto& account : row.brought) {
                    setSecret(*exported, account, files(account));
                }
                ASSERT_TRUE(exported->encryptWithkey("pw"));
                const std::string xml = qrv::plist::toXML(qrv::plist::Value(exported->settings()));
                QFile out(path);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
                out.write(xml.data(), qint64(xml.size()));
            }
            alerts->alerts.clear();
            alerts->answers = {AlertFirstButtonReturn, answer}; // "Replace", then the question

            importFile(path, "pw");

            QStringList messages{"Another preset has already the same name.", row.question};
            if (answer == goOn) {
                messages << "Import succeded !";
            }
            EXPECT_EQ(alerts->messages(), messages);
            if (alerts->alerts.size() > 1) {
                EXPECT_EQ(alerts->alerts[1].buttons, QStringList({"Cancel", "Replace and Delete"}));
            }
            model().reloadPresets();
            ASSERT_EQ(listedNames(model()), std::vector<std::string>{"Main"});
            const std::string after = readTestPresetFile("Main.plist");
            if (answer == keep) {
                EXPECT_EQ(after, before);
                EXPECT_EQ(model().presetAt(0)->uniqueID(), main->uniqueID());
                for (const auto& account : row.held) {
                    EXPECT_EQ(keyringItemsHolding(mains(account)), 1) << account;
                }
                continue;
            }
            // Gone: what was named, and what the imported file brought anew.
            EXPECT_NE(model().presetAt(0)->uniqueID(), main->uniqueID());
            EXPECT_EQ(after.find("srt-secret-1"), std::string::npos);
            EXPECT_EQ(after.find("srt-id-1"), std::string::npos);
            for (const auto& account : row.held) {
                EXPECT_EQ(keyringItemsHolding(mains(account)), 0) << account;
            }
            for (const auto& account : row.brought) {
                EXPECT_EQ(keyringItemsHolding(files(account)), 1) << account;
            }
        }
    }
}

// An import whose save fails is not listed, and nothing deleted later reaches the imported file.
TEST_F(ImportExportTest, FailedImportIsNotListedAndItsFileStays) {
    save("Kept");
    QTemporaryDir dir;
    ASSERT_FALSE(makeListPreset("Show", "show-key")->saveFileAtPath(dir.path().toStdString()));
    {
        UnreachablePresetsFolder unreachable;
        importFile(dir.filePath("Show.plist"), "anything");
    }
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(alerts->messages().last(), "Error saving your preset");
    EXPECT_EQ(listedNames(model()), std::vector<std::string>{"Kept"});

    alerts->answers = {1000};
    model().setSelectedObjects(model().arrangedObjects());
    view->deleteSelectedPresets();
    ASSERT_TRUE(finishKeyringSteps());
    EXPECT_TRUE(listedNames(model()).empty());
    EXPECT_TRUE(QFile::exists(dir.filePath("Show.plist")));
}

// A replacing import whose save fails (its folder cannot be made) changes nothing: the replaced
// preset's file stays byte for byte, its key in the keyring, its row in the list.
TEST_F(ImportExportTest, AReplacingImportThatFailsLeavesTheReplacedPresetAsItWas) {
    const std::string listedID = save("Show", "listed-secret-key")->uniqueID();
    const std::string before = readTestPresetFile("Show.plist");
    QTemporaryDir dir;
    ASSERT_FALSE(makeListPreset("Show", "imported-secret-key")->saveFileAtPath(dir.path().toStdString()));
    // "Replace", then "Replace and Delete": the file carries no key.
    alerts->answers = {AlertFirstButtonReturn, AlertFirstButtonReturn + 1};
    {
        UnreachablePresetsFolder unreachable;
        importFile(dir.filePath("Show.plist"), "anything");
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(alerts->messages().last(), "Error saving your preset");
    EXPECT_EQ(presetFiles(), QStringList{"Show.plist"});
    EXPECT_EQ(readTestPresetFile("Show.plist"), before);
    EXPECT_EQ(storedKey(listedID), "listed-secret-key");
    ASSERT_EQ(listedNames(model()), std::vector<std::string>{"Show"});
    EXPECT_EQ(model().presetAt(0)->uniqueID(), listedID);
}

// A duplicate of a preset whose file others may write holds that file's key, stored under the
// copy's own identifier; listed as Duplicate left it, its Replace by an import that brings no key
// asks about that key, and the key goes with it.
TEST_F(ImportExportTest, AReplaceOfADuplicateOfAFileOthersMayWriteTakesTheCopysKey) {
    const std::string key = "doubtful-file-key-" + std::to_string(::getpid());
    // A file of an older format, its key in it, that a save under umask 000 left writable by all.
    auto main = makeListPreset("Main", key);
    qrv::plist::Dict dict = main->settings();
    dict.set(QRVStreamingPresetVersionKey, 1.2);
    const std::string path = testPresetsFolder() + "/Main.plist";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(testPresetsFolder())));
    {
        QFile out(QString::fromStdString(path));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        const std::string xml = qrv::plist::toXML(qrv::plist::Value(std::move(dict)));
        out.write(xml.data(), qint64(xml.size()));
    }
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    model().reloadPresets();
    ASSERT_EQ(listedNames(model()), std::vector<std::string>{"Main"});
    ASSERT_TRUE(find("Main")->whyOthersMayHaveChangedItsFile());

    model().setSelectedObjects({find("Main")});
    view->duplicateSelectedPresets();
    ASSERT_TRUE(finishKeyringSteps());
    QCoreApplication::processEvents();
    ASSERT_EQ(listedNames(model()), (std::vector<std::string>{"Main", "Main copy 1"}));
    ASSERT_EQ(keyringItemsHolding(key), 1);

    // The copy's own file, which carries no key, imported under its name.
    QTemporaryDir dir;
    const QString imported = dir.filePath("Main copy 1.plist");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(testPresetsFolder() + "/Main copy 1.plist"), imported));
    alerts->alerts.clear();
    alerts->answers = {AlertFirstButtonReturn, AlertFirstButtonReturn + 1}; // "Replace", then delete
    importFile(imported, "pw");

    EXPECT_EQ(alerts->messages(),
              (QStringList{"Another preset has already the same name.",
                           "Replacing “Main copy 1” deletes its stream key.", "Import succeded !"}));
    EXPECT_EQ(keyringItemsHolding(key), 0);
}

// A preset file of this user's that others may write can name any identifier: here another
// user wrote into it the identifier of the user's "Studio", whose own file an earlier save under
// umask 000 left writable by all too (so no file of the user's alone vouches for the identifier).
// A Replace of it by an import names and deletes nothing of the keyring under that identifier:
// Studio keeps its key.
TEST_F(ImportExportTest, AReplaceOfAFileOthersMayWriteLeavesTheItemsOfTheIdentifierItNames) {
    const auto studio = save("Studio", "studio-secret-key");
    ASSERT_NE(studio, nullptr);
    const std::string junk = testPresetsFolder() + "/Junk.plist";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(testPresetsFolder() + "/Studio.plist"),
                            QString::fromStdString(junk)));
    for (const std::string& file : {junk, testPresetsFolder() + "/Studio.plist"}) {
        ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    }
    model().reloadPresets();
    ASSERT_TRUE(find("Junk")->whyOthersMayHaveChangedItsFile());
    ASSERT_EQ(find("Junk")->uniqueID(), studio->uniqueID());

    QTemporaryDir dir;
    ASSERT_FALSE(makeListPreset("Junk")->saveFileAtPath(dir.path().toStdString()));
    alerts->answers = {AlertFirstButtonReturn, AlertFirstButtonReturn + 1}; // "Replace", then delete
    importFile(dir.filePath("Junk.plist"), "pw");

    EXPECT_EQ(alerts->messages(),
              (QStringList{"Another preset has already the same name.", "Import succeded !"}));
    EXPECT_EQ(storedKey(studio->uniqueID()), "studio-secret-key");
    struct stat st {};
    ASSERT_EQ(::stat(junk.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(ImportExportTest, AcceptedFilesAndTheNamesTheyGet) {
    QTemporaryDir dir;
    // Not encrypted: any password opens it.
    ASSERT_FALSE(makeListPreset("Plain", "plain-key")->saveFileAtPath(dir.path().toStdString()));
    importFile(dir.filePath("Plain.plist"), "anything");
    EXPECT_EQ(alerts->messages(), QStringList{"Import succeded !"});

    // Renamed after the export: imported under the new name; the same file twice gets two
    // identifiers, so deleting one keeps the other's secrets.
    auto exportedPreset = makeListPreset("Original", "shared-key");
    ASSERT_TRUE(exportedPreset->encryptWithkey("pw"));
    ASSERT_FALSE(exportedPreset->saveFileAtPath(dir.path().toStdString()));
    QFile::rename(dir.filePath("Original.plist"), dir.filePath("Renamed.plist"));
    QFile::copy(dir.filePath("Renamed.plist"), dir.filePath("Again.plist"));
    importFile(dir.filePath("Renamed.plist"), "pw");
    importFile(dir.filePath("Again.plist"), "pw");
    EXPECT_EQ(listedNames(model()), (std::vector<std::string>{"Again", "Plain", "Renamed"}));
    const PresetPtr again = find("Again"), renamed = find("Renamed");
    EXPECT_NE(again->uniqueID(), renamed->uniqueID());
    model().setSelectedObjects({renamed});
    view->deleteSelectedPresets();
    ASSERT_TRUE(finishKeyringSteps());
    EXPECT_EQ(storedKey(again->uniqueID()), "shared-key");

    // A password typed decomposed at export opens with the composed form, and the other way.
    const QString decomposed = QString::fromUtf8("cafe\xCC\x81");
    const QString composed = QString::fromUtf8("caf\xC3\xA9");
    alerts->alerts.clear();
    exportNamed({"Plain"}, decomposed);
    importFile(exported("Plain"), composed);
    EXPECT_EQ(
        alerts->messages(),
        QStringList({"Export succeded !", "Another preset has already the same name.", "Import succeded !"}));

    // A file keyed on the decomposed bytes (made before the composed form was used) still opens
    // with the text as typed.
    auto legacy = makeListPreset("Legacy", "legacy-key");
    ASSERT_TRUE(legacy->encryptWithkey(decomposed.toStdString()));
    ASSERT_FALSE(legacy->saveFileAtPath(dir.path().toStdString()));
    alerts->alerts.clear();
    importFile(dir.filePath("Legacy.plist"), decomposed);
    EXPECT_EQ(alerts->messages(), QStringList{"Import succeded !"});
    const PresetPtr imported = find("Legacy");
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(storedKey(imported->uniqueID()), "legacy-key");
}

// An exported file is never writable by another user, whatever the umask; who may read it is the
// umask's to say (an export is how presets move between users). An export over an older file that
// others could write leaves a file they cannot.
TEST_F(ImportExportTest, AnExportIsNeverWritableByAnotherUser) {
    save("Listed", "listed-key");
    struct Row {
        mode_t umask;
        mode_t mode;
    };
    const Row rows[] = {{0000, 0644}, {0002, 0644}, {0022, 0644}, {0027, 0640}, {0077, 0600}};
    for (const Row& row : rows) {
        SCOPED_TRACE("umask " + std::to_string(row.umask));
        QFile older(exported("Listed"));
        ASSERT_TRUE(older.open(QIODevice::WriteOnly | QIODevice::Truncate));
        older.close();
        ASSERT_EQ(::chmod(QFile::encodeName(older.fileName()).constData(), 0666), 0);
        alerts->alerts.clear();
        const mode_t saved = ::umask(row.umask);
        exportNamed({"Listed"}, "pw-export");
        ::umask(saved);
        ASSERT_EQ(alerts->messages(), QStringList{"Export succeded !"});
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(exported("Listed")).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, row.mode);
    }
}

TEST_F(ImportExportTest, ExportReportsEachPresetAndRefusesBadFolders) {
    save("One", "k1");
    save("Two", "k2");
    save("Three", "k3");
    // A file of the same name is replaced.
    QFile stale(exported("Two"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("stale");
    stale.close();
    exportNamed({"One", "Two", "Three"}, "pw-export");
    EXPECT_EQ(alerts->messages(),
              QStringList({"Export succeded !", "Export succeded !", "Export succeded !"}));
    std::set<std::string> ids;
    for (const char* name : {"One", "Two", "Three"}) {
        auto file = QRVStreamingPreset::initWithContentOfFile(exported(name).toStdString());
        EXPECT_FALSE(file->loadError()) << name;
        EXPECT_TRUE(file->isEncrypted()) << name;
        ids.insert(file->uniqueID());
        ids.insert(find(name)->uniqueID());
    }
    EXPECT_EQ(ids.size(), 6u);

    struct Row {
        const char* name;
        PanelScript script;
        KeychainReauth::Result reauth;
        QStringList messages;
        int panels;
    };
    QTemporaryDir dir;
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString presetsFolder = QString::fromStdString(testPresetsFolder());
    const QString worse = "Error: Something went wrong with one or more presets !";
    const Row rows[] = {
        {"prompt dismissed", {true, exportDir.path(), "pw", "pw"}, KeychainReauth::Result::Cancelled, {}, 0},
        {"panel cancelled", {false, std::nullopt, {}, {}}, KeychainReauth::Result::Proceed, {}, 1},
        {"passwords differ", {true, exportDir.path(), "pw", "pW"}, KeychainReauth::Result::Proceed, {}, 1},
        {"no folder chosen",
         {true, std::nullopt, "pw", "pw"},
         KeychainReauth::Result::Proceed,
         {"Error: Presets cannot be exported at the selected path !"},
         1},
        {"the presets folder",
         {true, presetsFolder, "pw", "pw"},
         KeychainReauth::Result::Proceed,
         {"Error: Presets cannot be exported at the selected path !"},
         1},
        {"folder under a file",
         {true, dir.filePath("file/sub"), "pw", "pw"},
         KeychainReauth::Result::Proceed,
         {worse, worse},
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        alerts->alerts.clear();
        panel->shown.clear();
        panel->scripts.clear();
        reauth->answer = row.reauth;
        model().setSelectedObjects({find("One"), find("Two")});
        panel->scripts.push_back(row.script);
        view->exportClickedOrSelectedPresets();
        ASSERT_TRUE(finishKeyringSteps());
        EXPECT_EQ(alerts->messages(), row.messages);
        EXPECT_EQ(int(panel->shown.size()), row.panels);
        EXPECT_EQ(presetFiles(), QStringList({"One.plist", "Three.plist", "Two.plist"}));
    }
    EXPECT_EQ(panel->refusals,
              QStringList{"The \u2018Password\u2019 and \u2018Verify\u2019 fields do not match. Make "
                          "sure the \u2018Password\u2019 and \u2018Verify\u2019 fields have the same "
                          "value."});
}

// The panels' check, as the application makes it: the accessory's pending error.
FilePanel::Validator pendingErrorOf(ImportAccessoryViewController* accessory) {
    return [accessory](const QString&) -> std::optional<qrv::Error> {
        if (accessory->error()) {
            return toError(*accessory->error());
        }
        return std::nullopt;
    };
}

QString touch(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    return path;
}

TEST_F(ImportExportTest, FileDialogStaysOpenWhilePasswordIsMissing) {
    const QString presetFile = touch(exportDir.filePath("Show.plist"));
    for (const bool exporting : {false, true}) {
        SCOPED_TRACE(exporting ? "export" : "import");
        std::unique_ptr<ImportAccessoryViewController> accessory;
        if (exporting) {
            accessory = std::make_unique<ExportAccessoryViewController>();
        } else {
            accessory = std::make_unique<ImportAccessoryViewController>();
        }
        FilePanelOptions options;
        options.mode =
            exporting ? FilePanelOptions::Mode::ChooseDirectory : FilePanelOptions::Mode::ChooseFile;
        options.prompt = exporting ? "Export" : "Import";
        options.nameFilters = {"*.plist"};
        auto* raw = accessory.get();
        PresetFileDialog dialog(options, raw, pendingErrorOf(raw));
        dialog.setDirectory(exportDir.path());
        // The import chooses a file, the export a folder.
        const QString choice = exporting ? exportDir.path() : presetFile;
        dialog.selectFile(choice);
        dialog.open();
        ASSERT_TRUE(dialog.isVisible());
        EXPECT_TRUE(raw->isVisibleTo(&dialog));
        EXPECT_EQ(dialog.labelText(QFileDialog::Accept), options.prompt);
        static_cast<QDialog&>(dialog).accept();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.errorText(), "Please enter your password.");
        QTest::keyClicks(raw->passwordTextField(), "x");
        if (exporting) {
            QTest::keyClicks(static_cast<ExportAccessoryViewController*>(raw)->verifyPasswordTextField(),
                             "x");
        }
        dialog.selectFile(choice);
        static_cast<QDialog&>(dialog).accept();
        EXPECT_EQ(dialog.errorText(), "");
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        raw->setParent(nullptr);
    }
}

// A keyboard user moves through the import panel's folders with the password still empty: only
// choosing a file asks for it.
TEST_F(ImportExportTest, ImportPanelEntersFoldersBeforeThePasswordIsTyped) {
    const QString top = filepaneltest::canonical(exportDir.path());
    ASSERT_TRUE(QDir(top).mkdir("sub"));
    const QString sub = top + "/sub";
    touch(sub + "/Inner.plist");
    touch(top + "/Show.plist");
    FilePanelOptions options;
    options.mode = FilePanelOptions::Mode::ChooseFile;
    options.prompt = "Import";
    options.nameFilters = {"*.plist"};
    auto accessory = std::make_unique<ImportAccessoryViewController>();
    PresetFileDialog dialog(options, accessory.get(), pendingErrorOf(accessory.get()));
    dialog.setDirectory(top);
    dialog.open();
    QLineEdit* nameField = filepaneltest::focusFileNameField(dialog);
    auto* list = dialog.findChild<QListView*>("listView");
    auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_TRUE(nameField && list && buttons);
    QPushButton* importButton = buttons->button(QDialogButtonBox::Open);
    ASSERT_NE(importButton, nullptr);
    ASSERT_EQ(importButton->text(), "Import");
    const auto shown = [&] { return filepaneltest::canonical(dialog.directory().absolutePath()); };
    // The list fills from a worker thread, as the user sees it fill: each step starts once the
    // folder is listed.
    const auto showListed = [&](const QString& folder) {
        dialog.setDirectory(folder);
        const int entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
        return QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == entries; });
    };
    const auto typeAndReturn = [&](const QString& text) {
        nameField->setFocus();
        nameField->clear();
        QTest::keyClicks(nameField, text);
        QTest::keyClick(nameField, Qt::Key_Return);
    };

    struct Row {
        const char* name;
        QString from;
        std::function<void()> act;
        QString to;
    };
    const Row rows[] = {
        {"Return on a typed subfolder", top, [&] { typeAndReturn("sub"); }, sub},
        {"Return on ..", sub, [&] { typeAndReturn(".."); }, top},
        {"Import with the folder selected in the list", top,
         [&] {
             nameField->clear();
             list->setFocus();
             QTest::keyClicks(list, "sub");
             ASSERT_EQ(dialog.selectedFiles(), QStringList{sub});
             QTest::mouseClick(importButton, Qt::LeftButton);
         },
         sub},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(showListed(row.from));
        row.act();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(shown(), row.to);
        EXPECT_EQ(dialog.errorText(), "");
        ASSERT_TRUE(accessory->passwordTextField()->text().isEmpty());
    }

    // A file is a choice: it needs the password, and the panel stays where it is until then.
    ASSERT_TRUE(showListed(top));
    typeAndReturn("Show.plist");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(shown(), top);
    EXPECT_EQ(dialog.errorText(), "Please enter your password.");
    typeText(accessory->passwordTextField(), "pw");
    QTest::mouseClick(importButton, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedFiles(), QStringList{top + "/Show.plist"});
    accessory->setParent(nullptr);
}

TEST(PresetFilePanel, OpensAtHomeThenWhereItWasLastConfirmed) {
    PresetFileDialogPanel panel;
    filepaneltest::expectHomeThenLastConfirmedFolder(panel);
}

TEST(PresetFilePanel, OpensWhereATypedChoiceWasMade) {
    PresetFileDialogPanel panel;
    filepaneltest::expectFolderOfTypedChoiceRemembered(panel);
}

// With no display, no prompt can be shown: the export ends silently before its panel. The keyring
// is not locked first, since no prompt could unlock it again: every program keeps its secrets.
TEST_F(ImportExportTest, HeadlessReauthEndsTheExportBeforeItsPanel) {
    ASSERT_EQ(std::getenv("DISPLAY"), nullptr);
    const PresetPtr listed = save("Secretive", "headless-key");
    transfer.setKeychainReauth(std::make_shared<SecretServiceKeychainReauth>());
    exportNamed({"Secretive"}, "pw");
    EXPECT_TRUE(panel->shown.empty()) << "the export went on to its panel";
    EXPECT_TRUE(alerts->alerts.empty()) << alerts->messages().join("|").toStdString();
    EXPECT_FALSE(QFile::exists(exported("Secretive")));
    panel->scripts.clear();
    EXPECT_EQ(storedKey(listed->uniqueID()), "headless-key") << "the keyring was left locked";
}

} // namespace

namespace {

// With a display and a prompter on the bus, the collection is locked and the prompt asked to
// unlock it; a prompt that is dismissed (here: a prompter that answers nothing it is asked)
// ends the export.
TEST_F(ImportExportTest, DismissedPromptEndsTheExport) {
    const PresetPtr listed = save("Prompted", "prompted-key");
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerService("org.gnome.keyring.SystemPrompter"));
    setenv("DISPLAY", ":97", 1);
    // The prompter lives in this process: the event loop answers the keyring's calls to it while
    // the step waits.
    SecretServiceKeychainReauth real;
    std::optional<KeychainReauth::Result> answer;
    auto step = real.reauthenticate(
        [&answer](KeychainReauth::Result result, const qrv::keychain::Result&) { answer = result; });
    ASSERT_TRUE(QTest::qWaitFor([&answer] { return answer.has_value(); }, 20000));
    EXPECT_EQ(*answer, KeychainReauth::Result::Cancelled);
    unsetenv("DISPLAY");
    bus.unregisterService("org.gnome.keyring.SystemPrompter");
    // Locked by the attempt; the user's login unlocks it again.
    EXPECT_FALSE(storedKey(listed->uniqueID()));
    ASSERT_TRUE(qrvtest::unlockDefaultCollection());
    EXPECT_EQ(storedKey(listed->uniqueID()), "prompted-key");
}

} // namespace
