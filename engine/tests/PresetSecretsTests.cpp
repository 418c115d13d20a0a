// Runs inside tests/support/with-keyring.
#include "KeyringTestSupport.h"
#include "PresetTestSupport.h"
#include "QRVKeychain.h"
#include "QRVStreamingPreset.h"

#include <gtest/gtest.h>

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

TEST(PresetSecrets, DeleteKeychainDataRemovesEveryItemOfThePreset) {
    qrvtest::TempDir dir;
    auto p = customPreset("Gone");
    p->setAuthLogin("user");
    p->setAuthPassword("pw");
    p->setStreamKey("sk");
    ASSERT_EQ(p->saveFileAtPath(dir.path()), std::nullopt);
    ASSERT_TRUE(QRVKeychain::setPassword("old login", itemService(*p, "serverLogin"), p->uniqueID()));

    // A preset read anew has nothing in memory: the items must go all the same.
    auto fresh = QRVStreamingPreset::initWithContentOfFile(dir / "Gone.plist");
    EXPECT_EQ(fresh->deleteKeychainData(), std::nullopt);
    for (const char* account : {"streamKey", "serverPassword", "serverLogin"}) {
        qrv::Error error;
        EXPECT_EQ(QRVKeychain::passwordForService(itemService(*p, account), p->uniqueID(), &error),
                  std::nullopt);
        EXPECT_EQ(error.code, -25300) << account;
    }
    // Nothing left to delete is no failure.
    EXPECT_EQ(fresh->deleteKeychainData(), std::nullopt);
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

} // namespace
