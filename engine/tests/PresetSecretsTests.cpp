// Runs inside tests/support/with-keyring.
#include "KeyringTestSupport.h"
#include "PresetTestSupport.h"
#include "QRVKeychain.h"
#include "QRVStreamingPreset.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using qrvtest::customPreset;
using qrvtest::run;
using qrvtest::shellQuote;

std::string itemService(const QRVStreamingPreset& p, const std::string& account) {
    return "com.quorvelmedia.Velloria." + p.uniqueID() + "." + account;
}

std::optional<std::string> stored(const QRVStreamingPreset& p, const std::string& account) {
    return QRVKeychain::passwordForService(itemService(p, account), p.uniqueID());
}

// Keyrings of earlier installs hold the secrets under these names: the service
// "com.quorvelmedia.Velloria.<uniqueID>.<field>", the account <uniqueID>, in the access group
// "K3V9TQ7WXP.com.quorvelmedia.Velloria". A preset read from its file must find them there.
TEST(PresetSecrets, FindsSecretsStoredUnderTheNamesEarlierInstallsUsed) {
    struct Row {
        const char* field;
        std::optional<std::string> (QRVStreamingPreset::*read)() const;
    };
    const Row rows[] = {
        {"streamKey", &QRVStreamingPreset::streamKey},
        {"serverPassword", &QRVStreamingPreset::authPassword},
    };
    qrvtest::TempDir dir;
    auto p = customPreset("Earlier");
    ASSERT_EQ(p->saveFileAtPath(dir.path()), std::nullopt);
    for (const Row& row : rows) {
        ASSERT_TRUE(QRVKeychain::setPassword(std::string("earlier-") + row.field, itemService(*p, row.field),
                                             p->uniqueID(), "K3V9TQ7WXP.com.quorvelmedia.Velloria"));
    }
    auto reread = QRVStreamingPreset::initWithContentOfFile(dir / "Earlier.plist");
    for (const Row& row : rows) {
        EXPECT_EQ(((*reread).*row.read)(), std::string("earlier-") + row.field) << row.field;
    }
}

// A key set in memory goes to the keyring on save, never to the file, and reads back after.
TEST(PresetSecrets, SaveMovesSecretsIntoSynchronizableGroupItems) {
    qrvtest::TempDir dir;
    auto p = customPreset("Secrets");
    p->setStreamKey("SK-1");
    p->setAuthLogin("user");
    p->setAuthPassword("PW-1");
    EXPECT_EQ(p->streamKey(), "SK-1");

    ASSERT_EQ(p->saveFileAtPath(dir.path()), std::nullopt);
    const auto file = qrvtest::readDict(dir / "Secrets.plist");
    EXPECT_FALSE(file.contains("key"));
    EXPECT_FALSE(file.contains("password"));
    EXPECT_EQ(file.find("login")->string() ? *file.find("login")->string() : "", "user");
    EXPECT_EQ(qrvtest::readText(dir / "Secrets.plist").find("SK-1"), std::string::npos);

    EXPECT_EQ(stored(*p, "streamKey"), "SK-1");
    EXPECT_EQ(stored(*p, "serverPassword"), "PW-1");
    EXPECT_EQ(p->streamKey(), "SK-1");
    EXPECT_EQ(p->authPassword(), "PW-1");

    const auto listed =
        run("secret-tool search --all service " + shellQuote(itemService(*p, "streamKey")) + " 2>&1");
    EXPECT_NE(listed.find("attribute.account = " + p->uniqueID()), std::string::npos) << listed;
    EXPECT_NE(listed.find("attribute.access-group = K3V9TQ7WXP.com.quorvelmedia.Velloria"),
              std::string::npos);
    EXPECT_NE(listed.find("attribute.synchronizable = true"), std::string::npos);
    EXPECT_NE(listed.find("secret = SK-1"), std::string::npos);
}

TEST(PresetSecrets, ReadingAPresetFromItsFileBringsTheStoredSecretsBack) {
    qrvtest::TempDir dir;
    auto p = customPreset("Reread");
    p->setStreamKey("SK-2");
    ASSERT_EQ(p->saveFileAtPath(dir.path()), std::nullopt);
    auto again = QRVStreamingPreset::initWithContentOfFile(dir / "Reread.plist");
    EXPECT_EQ(again->uniqueID(), p->uniqueID());
    EXPECT_EQ(again->streamKey(), "SK-2");
    EXPECT_EQ(again->authPassword(), std::nullopt);
}

// A key set before the first read (a re-imported preset whose ID exists here) is the one the
// user meant: it must survive the save instead of being replaced by the older stored key.
TEST(PresetSecrets, AValueSetBeforeTheFirstReadWins) {
    qrvtest::TempDir dir;
    auto p = customPreset("Twice");
    p->setStreamKey("old");
    ASSERT_EQ(p->saveFileAtPath(dir.path()), std::nullopt);

    auto setFirst = QRVStreamingPreset::initWithContentOfFile(dir / "Twice.plist");
    setFirst->setStreamKey("new");
    EXPECT_EQ(setFirst->streamKey(), "new");
    ASSERT_EQ(setFirst->saveFileAtPath(dir.path()), std::nullopt);
    EXPECT_EQ(stored(*p, "streamKey"), "new");

    auto readFirst = QRVStreamingPreset::initWithContentOfFile(dir / "Twice.plist");
    EXPECT_EQ(readFirst->streamKey(), "new");
    readFirst->setStreamKey("newer");
    EXPECT_EQ(readFirst->streamKey(), "newer");
}

TEST(PresetSecrets, AnEmptyPasswordIsWrittenAndReadsBackAsNone) {
    qrvtest::TempDir dir;
    auto p = customPreset("Empty");
    p->setAuthPassword("");
    ASSERT_EQ(p->saveFileAtPath(dir.path()), std::nullopt);
    auto data = QRVKeychain::passwordDataForService(itemService(*p, "serverPassword"), p->uniqueID());
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->empty());
    EXPECT_EQ(QRVStreamingPreset::initWithContentOfFile(dir / "Empty.plist")->authPassword(), std::nullopt);
}

TEST(PresetSecrets, CanRetrieveAsksTheKeyringForWhatThePresetNeeds) {
    struct Row {
        bool login, streamKeyItem, passwordItem;
        bool answer;
        const char* missing;
    };
    const Row rows[] = {
        {false, false, false, false, "streamKey"},    {false, true, false, true, ""},
        {true, true, false, false, "serverPassword"}, {true, false, false, false, "streamKey"},
        {true, false, true, false, "streamKey"},      {true, true, true, true, ""},
    };
    for (const auto& row : rows) {
        QRVStreamingPreset p;
        if (row.login) {
            p.setAuthLogin("user");
        }
        if (row.streamKeyItem) {
            ASSERT_TRUE(QRVKeychain::setPassword("sk", itemService(p, "streamKey"), p.uniqueID()));
        }
        if (row.passwordItem) {
            ASSERT_TRUE(QRVKeychain::setPassword("pw", itemService(p, "serverPassword"), p.uniqueID()));
        }
        // Values in memory do not count: only the keyring is asked.
        p.setStreamKey("in memory");
        p.setAuthPassword("in memory");
        std::string missing;
        EXPECT_EQ(p.canRetrieveAuthenticationDataInKeychainWithErrorString(&missing), row.answer)
            << row.login << row.streamKeyItem << row.passwordItem;
        EXPECT_EQ(missing, row.missing) << row.login << row.streamKeyItem << row.passwordItem;
    }
}

// Every item that can be named after the preset's identifier goes, whatever the preset: its key
// and server password, with or without a login, the login's former item, and account tokens that
// no preset of this system writes but another program may have stored under it.
TEST(PresetSecrets, DeleteKeychainDataRemovesEveryItemOfThePreset) {
    qrvtest::TempDir dir;
    for (const bool login : {true, false}) {
        SCOPED_TRACE(login ? "with a login" : "without a login");
        auto p = customPreset("Gone");
        if (login) {
            p->setAuthLogin("user");
        }
        p->setAuthPassword("pw");
        p->setStreamKey("sk");
        ASSERT_EQ(p->saveFileAtPath(dir.path()), std::nullopt);
        for (const char* account : {"serverLogin", "accessToken", "refreshToken"}) {
            ASSERT_TRUE(QRVKeychain::setPassword(std::string("old ") + account, itemService(*p, account),
                                                 p->uniqueID()));
        }

        // A preset read anew has nothing in memory: the items must go all the same.
        auto fresh = QRVStreamingPreset::initWithContentOfFile(dir / "Gone.plist");
        EXPECT_EQ(fresh->deleteKeychainData(), std::nullopt);
        for (const char* account :
             {"streamKey", "serverPassword", "serverLogin", "accessToken", "refreshToken"}) {
            qrv::Error error;
            EXPECT_EQ(QRVKeychain::passwordForService(itemService(*p, account), p->uniqueID(), &error),
                      std::nullopt);
            EXPECT_EQ(error.code, -25300) << account;
        }
        // Nothing left to delete is no failure.
        EXPECT_EQ(fresh->deleteKeychainData(), std::nullopt);
    }
}

// Locked keyring: the save reports it in the keychain domain, the file is written without the
// secret, the secret stays in memory, and nothing older from the keyring replaces it later.
TEST(PresetSecrets, LockedKeyringKeepsTheSecretInMemoryAndOutOfTheFile) {
    qrvtest::TempDir dir;
    auto p = customPreset("Locked");
    p->setStreamKey("first");
    ASSERT_EQ(p->saveFileAtPath(dir.path()), std::nullopt);
    auto unread = QRVStreamingPreset::initWithContentOfFile(dir / "Locked.plist");

    ASSERT_TRUE(qrvtest::lockDefaultCollection());
    p->setStreamKey("second");
    auto error = p->saveFileAtPath(dir.path());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "com.quorvelmedia.qrvkeychain");
    EXPECT_EQ(error->code, -25308);
    EXPECT_EQ(qrvtest::readText(dir / "Locked.plist").find("second"), std::string::npos);
    EXPECT_FALSE(qrvtest::readDict(dir / "Locked.plist").contains("key"));
    EXPECT_EQ(p->streamKey(), "second");
    // A failed read is not "nothing stored": asked again once the keyring opens.
    EXPECT_EQ(unread->streamKey(), std::nullopt);

    ASSERT_TRUE(qrvtest::unlockDefaultCollection());
    EXPECT_EQ(unread->streamKey(), "first");
    EXPECT_EQ(p->streamKey(), "second");
    EXPECT_EQ(p->saveFileAtPath(dir.path()), std::nullopt);
    EXPECT_EQ(stored(*p, "streamKey"), "second");
}

TEST(PresetSecrets, LockedKeyringFailsDeleteInsteadOfLeavingItemsBehind) {
    qrvtest::TempDir dir;
    auto p = customPreset("LockedDelete");
    p->setStreamKey("sk");
    ASSERT_EQ(p->saveFileAtPath(dir.path()), std::nullopt);
    ASSERT_TRUE(qrvtest::lockDefaultCollection());
    auto error = p->deleteKeychainData();
    ASSERT_TRUE(qrvtest::unlockDefaultCollection());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -25308);
    EXPECT_EQ(stored(*p, "streamKey"), "sk");
}

// The items go before the file: a locked keyring fails the delete and keeps both, so the preset
// is still there with its secrets; once it opens, both go.
TEST(PresetSecrets, DeleteFileRemovesTheItemsFirstAndKeepsTheFileWhenTheyCannotGo) {
    qrvtest::TempDir dir;
    auto p = customPreset("Doomed");
    p->setStreamKey("sk");
    ASSERT_EQ(p->saveFileAtPath(dir.path()), std::nullopt);
    auto listed = QRVStreamingPreset::initWithContentOfFile(dir / "Doomed.plist");

    ASSERT_TRUE(qrvtest::lockDefaultCollection());
    auto error = listed->deleteFile();
    ASSERT_TRUE(qrvtest::unlockDefaultCollection());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, QRVStreamingPresetErrorKeyChainDomain);
    EXPECT_EQ(error->code, -25308);
    EXPECT_TRUE(std::filesystem::exists(dir / "Doomed.plist"));
    EXPECT_EQ(stored(*p, "streamKey"), "sk");

    EXPECT_EQ(listed->deleteFile(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(dir / "Doomed.plist"));
    qrv::Error gone;
    EXPECT_EQ(QRVKeychain::passwordForService(itemService(*p, "streamKey"), p->uniqueID(), &gone),
              std::nullopt);
    EXPECT_EQ(gone.code, -25300);
}

// What the keyring is sent when a save stores a secret: a new item, or a new value for one.
bool storesASecret(const std::string& call) {
    return call == "org.freedesktop.Secret.Collection.CreateItem" ||
           call == "org.freedesktop.Secret.Item.SetSecret";
}

// A save whose file cannot be written leaves the keyring as it found it: no item for a preset
// that was not saved, an item that was there keeps its value, and the secret stays in memory for
// the next attempt. The file is blocked once the secret is on its way to the keyring (a folder
// appears in its place), after the save's first look at the folder found nothing in the way.
TEST(PresetSecrets, AFileThatCannotBeWrittenLeavesTheKeyringAsItWas) {
    qrvtest::TempDir good;
    qrvtest::TempDir blocked;
    const std::string blocker = blocked / "Blocked.plist";
    qrvtest::SecretCallHook blockTheFile([&](const std::string&, const std::string& call) {
        if (storesASecret(call) && !std::filesystem::exists(blocker)) {
            std::filesystem::create_directories(blocker + "/inside");
        }
        return false;
    });

    auto fresh = customPreset("Blocked");
    fresh->setStreamKey("NEW-1");
    auto error = fresh->saveFileAtPath(blocked.path());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "NSPOSIXErrorDomain");
    ASSERT_TRUE(std::filesystem::is_directory(blocker)) << "the keyring was not reached";
    qrv::Error absent;
    EXPECT_EQ(QRVKeychain::passwordForService(itemService(*fresh, "streamKey"), fresh->uniqueID(), &absent),
              std::nullopt);
    EXPECT_EQ(absent.code, -25300);
    EXPECT_EQ(fresh->streamKey(), "NEW-1");

    std::filesystem::remove_all(blocker);
    auto saved = customPreset("Blocked");
    saved->setStreamKey("OLD");
    ASSERT_EQ(saved->saveFileAtPath(good.path()), std::nullopt);
    ASSERT_EQ(stored(*saved, "streamKey"), "OLD");
    saved->setStreamKey("NEW-2");
    ASSERT_TRUE(saved->saveFileAtPath(blocked.path()));
    ASSERT_TRUE(std::filesystem::is_directory(blocker)) << "the keyring was not reached";
    EXPECT_EQ(stored(*saved, "streamKey"), "OLD");
    EXPECT_EQ(saved->streamKey(), "NEW-2");
    // The keyring still works: the same save into a folder that takes the file stores it.
    ASSERT_EQ(saved->saveFileAtPath(good.path()), std::nullopt);
    EXPECT_EQ(stored(*saved, "streamKey"), "NEW-2");
}

// When the keyring refuses to take back what a failed save stored, the technical trace says so,
// naming the item but not the secret; the secret stays in memory.
TEST(PresetSecrets, ARestoreThatFailsIsLogged) {
    qrvtest::TempDir blocked;
    qrvtest::LogCapture log;
    const std::string blocker = blocked / "Stuck.plist";
    int refusedDeletes = 0;
    qrvtest::SecretCallHook hook([&](const std::string&, const std::string& call) {
        if (storesASecret(call)) {
            std::filesystem::create_directories(blocker + "/inside");
        }
        if (call == "org.freedesktop.Secret.Item.Delete") {
            ++refusedDeletes;
            return true;
        }
        return false;
    });
    auto p = customPreset("Stuck");
    p->setStreamKey("STUCK-SECRET");
    ASSERT_TRUE(p->saveFileAtPath(blocked.path()));
    ASSERT_EQ(refusedDeletes, 1) << "the save did not try to take its item back";
    // The refused restore left the item: this is what the log line reports.
    EXPECT_EQ(stored(*p, "streamKey"), "STUCK-SECRET");
    const auto lines = log.matching("Cannot restore keyring item (" + itemService(*p, "streamKey") + ")");
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_TRUE(log.matching("STUCK-SECRET").empty());
    EXPECT_EQ(p->streamKey(), "STUCK-SECRET");
}

// An older file holds its secrets in plain text. Its re-save to the current format must not
// drop one the keyring cannot take (locked): it writes nothing, and a later attempt succeeds.
// Rows: a secret to read first (the password, in the keyring), and secrets all in the file.
TEST(PresetSecrets, MigrateFileKeepsAPlainSecretUntilTheKeyringTakesIt) {
    struct Row {
        const char* what;
        std::map<std::string, std::string> inFile;
    };
    const Row rows[] = {
        {"a secret to read", {{"key", "PLAIN-KEY"}}},
        {"secrets to store", {{"key", "PLAIN-KEY"}, {"password", "PLAIN-PW"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        qrvtest::SupportDir support;
        std::filesystem::create_directories(support.presetsFolder());
        auto original = customPreset("Old");
        original->setAuthLogin("user");
        original->setAuthPassword("STORED-PW");
        ASSERT_EQ(original->saveFile(), std::nullopt);
        const auto path = support.presetsFolder() + "/Old.plist";
        qrvtest::writeOldFormatFile(*original, path, 1.2, row.inFile);
        const auto before = qrvtest::readText(path);

        auto old = QRVStreamingPreset::initWithContentOfFile(path);
        ASSERT_TRUE(qrvtest::lockDefaultCollection());
        auto error = old->migrateFile();
        ASSERT_TRUE(qrvtest::unlockDefaultCollection());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, QRVStreamingPresetErrorKeyChainDomain);
        EXPECT_EQ(error->code, -25308);
        EXPECT_EQ(qrvtest::readText(path), before);

        auto reread = QRVStreamingPreset::initWithContentOfFile(path);
        EXPECT_EQ(reread->migrateFile(), std::nullopt);
        const auto file = qrvtest::readDict(path);
        EXPECT_FALSE(file.contains("key"));
        EXPECT_FALSE(file.contains("password"));
        ASSERT_TRUE(file.find("version") && file.find("version")->number());
        EXPECT_EQ(*file.find("version")->number(), 1.5);
        EXPECT_EQ(stored(*original, "streamKey"), "PLAIN-KEY");
        const auto password = row.inFile.count("password") ? row.inFile.at("password") : "STORED-PW";
        EXPECT_EQ(stored(*original, "serverPassword"), password);
        ASSERT_EQ(original->deleteKeychainData(), std::nullopt);
    }
}

// An edit of a preset whose older file still holds its key in plain text, saved while the keyring
// cannot take the key (locked), under the same name or a new one: nothing is written, the old
// file keeps its key byte for byte, and nothing is left in the keyring. Once the keyring takes
// the key, the same save writes the current format without it.
TEST(PresetSecrets, AnEditOfAnOlderFileIsNotWrittenWithoutItsKey) {
    for (const std::string newName : {"Old", "Renamed"}) {
        SCOPED_TRACE(newName);
        qrvtest::SupportDir support;
        std::filesystem::create_directories(support.presetsFolder());
        const auto path = support.presetsFolder() + "/Old.plist";
        qrvtest::writeOldFormatFile(*customPreset("Old"), path, 1.2, {{"key", "PLAIN-KEY"}});
        const auto before = qrvtest::readText(path);
        auto old = QRVStreamingPreset::initWithContentOfFile(path);
        ASSERT_TRUE(old->isOfOlderFormat());
        ASSERT_EQ(old->streamKey(), "PLAIN-KEY");
        auto edited = old->copy();
        edited->setName(newName);
        edited->setVideoBitrate(4'500'000);

        ASSERT_TRUE(qrvtest::lockDefaultCollection());
        const auto error = edited->saveFile();
        const auto again = old->saveFile();
        ASSERT_TRUE(qrvtest::unlockDefaultCollection());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, QRVStreamingPresetErrorKeyChainDomain);
        EXPECT_EQ(error->code, -25308);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->code, -25308);
        EXPECT_EQ(qrvtest::readText(path), before);
        EXPECT_FALSE(std::filesystem::exists(support.presetsFolder() + "/Renamed.plist"));
        EXPECT_EQ(stored(*old, "streamKey"), std::nullopt);
        EXPECT_EQ(edited->streamKey(), "PLAIN-KEY");
        EXPECT_EQ(edited->sourcePath(), "") << "told as written";

        ASSERT_EQ(edited->saveFile(), std::nullopt);
        const auto file = qrvtest::readDict(support.presetsFolder() + "/" + newName + ".plist");
        EXPECT_FALSE(file.contains("key"));
        EXPECT_EQ(*file.find("version")->number(), 1.5);
        EXPECT_EQ(stored(*old, "streamKey"), "PLAIN-KEY");
        ASSERT_EQ(old->deleteKeychainData(), std::nullopt);
    }
}

// loadSecrets reads what is not read yet, or says why it cannot, so that a copy made next holds
// every secret; a failed read is asked again later.
TEST(PresetSecrets, LoadSecretsReadsEverySecretNowOrSaysWhy) {
    qrvtest::TempDir dir;
    auto p = customPreset("Load");
    p->setAuthLogin("user");
    p->setAuthPassword("pw");
    p->setStreamKey("sk");
    ASSERT_EQ(p->saveFileAtPath(dir.path()), std::nullopt);
    auto listed = QRVStreamingPreset::initWithContentOfFile(dir / "Load.plist");

    ASSERT_TRUE(qrvtest::lockDefaultCollection());
    auto error = listed->loadSecrets();
    ASSERT_TRUE(qrvtest::unlockDefaultCollection());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, QRVStreamingPresetErrorKeyChainDomain);
    EXPECT_EQ(error->code, -25308);

    EXPECT_EQ(listed->loadSecrets(), std::nullopt);
    ASSERT_TRUE(qrvtest::lockDefaultCollection());
    auto copy = listed->copy();
    ASSERT_TRUE(qrvtest::unlockDefaultCollection());
    EXPECT_EQ(listed->streamKey(), "sk");
    EXPECT_EQ(listed->authPassword(), "pw");
    const auto copied = copy->settings();
    for (const auto& [key, value] : {std::pair{"key", "sk"}, std::pair{"password", "pw"}}) {
        ASSERT_TRUE(copied.find(key) && copied.find(key)->string()) << key;
        EXPECT_EQ(*copied.find(key)->string(), value);
    }

    // Nothing stored is no failure.
    EXPECT_EQ(customPreset("Nothing")->loadSecrets(), std::nullopt);
}

// unreadSecrets names the secret fields whose stored value a preset does not know: all of them
// for a listed preset not read yet, those a locked keyring kept back, none once read; none for a
// preset made in memory, which has nothing stored, nor for a key its older file held in clear.
TEST(PresetSecrets, UnreadSecretsNamesTheFieldsWhoseStoredValueIsNotKnown) {
    qrvtest::TempDir dir;
    auto p = customPreset("Unread");
    p->setAuthPassword("pw");
    p->setStreamKey("sk");
    EXPECT_TRUE(p->unreadSecrets().empty());
    ASSERT_EQ(p->saveFileAtPath(dir.path()), std::nullopt);
    const std::vector<std::string> both{"serverPassword", "streamKey"};

    auto listed = QRVStreamingPreset::initWithContentOfFile(dir / "Unread.plist");
    EXPECT_EQ(listed->unreadSecrets(), both);
    ASSERT_TRUE(qrvtest::lockDefaultCollection());
    EXPECT_TRUE(listed->loadSecrets());
    ASSERT_TRUE(qrvtest::unlockDefaultCollection());
    EXPECT_EQ(listed->unreadSecrets(), both);
    EXPECT_EQ(listed->loadSecrets(), std::nullopt);
    EXPECT_TRUE(listed->unreadSecrets().empty());

    // A key set in memory is known, whatever the keyring holds.
    auto edited = QRVStreamingPreset::initWithContentOfFile(dir / "Unread.plist");
    edited->setStreamKey("typed");
    EXPECT_EQ(edited->unreadSecrets(), std::vector<std::string>{"serverPassword"});
    ASSERT_EQ(listed->deleteKeychainData(), std::nullopt);
}

} // namespace
