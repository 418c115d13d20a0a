// Runs inside tests/support/with-keyring. Each test writes its items while the login keyring is
// open, then has the daemon replaced by one that loads that keyring locked from its file
// (tests/support/keyring-locked-on-disk), as after an automatic log-in or a restart of the
// daemon. Such a keyring shows its locked items only by hashed attributes, not by their schema:
// a locked item must still read as "locked", never as "not found".
#include "KeyringTestSupport.h"
#include "PresetTestSupport.h"
#include "QRVKeychain.h"
#include "QRVStreamingPreset.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

std::string itemService(const QRVStreamingPreset& p, const std::string& account) {
    return p.keychainServiceName() + "." + account;
}

std::optional<std::string> stored(const QRVStreamingPreset& p, const std::string& account) {
    return QRVKeychain::passwordForService(itemService(p, account), p.uniqueID());
}

class LockedOnDisk : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(std::getenv("WITH_KEYRING_PASSWORD"), nullptr); }
    // The next test starts from an open keyring, as the login leaves it.
    void TearDown() override { qrvtest::unlockDefaultCollection(); }
};

TEST_F(LockedOnDisk, AStoredItemIsLockedAndAnAbsentOneNotFound) {
    ASSERT_TRUE(QRVKeychain::setPassword("kept", "test.disk.stored", "acc"));
    ASSERT_TRUE(qrvtest::reloadKeyringLockedOnDisk());
    qrvtest::PromptCallWatch prompts;

    struct Row {
        const char* what;
        std::function<bool(qrv::Error*)> call;
        long code;
    };
    const std::vector<Row> rows = {
        {"read a stored item",
         [](qrv::Error* e) {
             return QRVKeychain::passwordForService("test.disk.stored", "acc", e).has_value();
         },
         -25308},
        {"read an absent item",
         [](qrv::Error* e) {
             return QRVKeychain::passwordForService("test.disk.absent", "acc", e).has_value();
         },
         -25300},
        {"delete a stored item",
         [](qrv::Error* e) { return QRVKeychain::deletePasswordForService("test.disk.stored", "acc", e); },
         -25308},
        {"delete an absent item",
         [](qrv::Error* e) { return QRVKeychain::deletePasswordForService("test.disk.absent", "acc", e); },
         -25300},
        {"replace a stored item",
         [](qrv::Error* e) { return QRVKeychain::setPassword("replaced", "test.disk.stored", "acc", e); },
         -25308},
        {"list a stored item",
         [](qrv::Error* e) { return QRVKeychain::accountsForService("test.disk.stored", e).has_value(); },
         -25308},
        {"list an absent item",
         [](qrv::Error* e) { return QRVKeychain::accountsForService("test.disk.absent", e).has_value(); },
         -25300},
    };
    for (const auto& row : rows) {
        qrv::Error error;
        EXPECT_FALSE(row.call(&error)) << row.what;
        EXPECT_EQ(error.domain, QRVKeyChainErrorDomain) << row.what;
        EXPECT_EQ(error.code, row.code) << row.what << ": " << error.description;
    }
    EXPECT_EQ(prompts.count(), 0) << prompts.seen();

    // Nothing was removed or replaced, and once open the keyring shows the item whole again.
    ASSERT_TRUE(qrvtest::unlockDefaultCollection());
    EXPECT_EQ(QRVKeychain::passwordForService("test.disk.stored", "acc"), "kept");
    auto listed = QRVKeychain::accountsForService("test.disk.stored");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().at("account"), "acc");
}

// The items go before the file; items that cannot go keep the file, so the preset stays whole.
TEST_F(LockedOnDisk, DeleteFileKeepsTheFileAndItsItems) {
    qrvtest::TempDir dir;
    auto p = qrvtest::customPreset("Kept");
    p->setStreamKey("kept-key");
    ASSERT_EQ(p->saveFileAtPath(dir.path()), std::nullopt);
    ASSERT_TRUE(qrvtest::reloadKeyringLockedOnDisk());

    auto listed = QRVStreamingPreset::initWithContentOfFile(dir / "Kept.plist");
    auto error = listed->deleteFile();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, QRVStreamingPresetErrorKeyChainDomain);
    EXPECT_EQ(error->code, -25308) << error->description;
    EXPECT_TRUE(std::filesystem::exists(dir / "Kept.plist"));

    ASSERT_TRUE(qrvtest::unlockDefaultCollection());
    EXPECT_EQ(stored(*p, "streamKey"), "kept-key");
    // Once open, the same delete takes both.
    EXPECT_EQ(listed->deleteFile(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(dir / "Kept.plist"));
    qrv::Error gone;
    EXPECT_EQ(QRVKeychain::passwordForService(itemService(*p, "streamKey"), p->uniqueID(), &gone),
              std::nullopt);
    EXPECT_EQ(gone.code, -25300);
}

// A secret that cannot be read is not "no secret": nothing is taken for it, and the read is
// made again once the keyring opens.
TEST_F(LockedOnDisk, LoadSecretsSaysLockedAndTakesNothingForNoKey) {
    qrvtest::TempDir dir;
    auto p = qrvtest::customPreset("Load");
    p->setAuthLogin("user");
    p->setAuthPassword("load-pw");
    p->setStreamKey("load-key");
    ASSERT_EQ(p->saveFileAtPath(dir.path()), std::nullopt);
    ASSERT_TRUE(qrvtest::reloadKeyringLockedOnDisk());

    auto listed = QRVStreamingPreset::initWithContentOfFile(dir / "Load.plist");
    auto error = listed->loadSecrets();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, QRVStreamingPresetErrorKeyChainDomain);
    EXPECT_EQ(error->code, -25308) << error->description;
    EXPECT_EQ(listed->streamKey(), std::nullopt);
    EXPECT_FALSE(listed->canRetrieveAuthenticationDataInKeychainWithErrorString());

    ASSERT_TRUE(qrvtest::unlockDefaultCollection());
    EXPECT_EQ(listed->loadSecrets(), std::nullopt);
    EXPECT_EQ(listed->streamKey(), "load-key");
    EXPECT_EQ(listed->authPassword(), "load-pw");
}

} // namespace
