// Runs inside tests/support/with-keyring, as root (CI does): root can give a file to another
// user, which is how a preset of another user of the shared presets folder is made here.
#include "KeyringTestSupport.h"
#include "PresetTestSupport.h"
#include "QRVKeychain.h"
#include "QRVStreamingPreset.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <unistd.h>

namespace {

using qrvtest::customPreset;

// No user of the test machine has this id.
constexpr uid_t kOtherUser = 54321;

std::string itemService(const QRVStreamingPreset& p, const std::string& account) {
    return p.keychainServiceName() + "." + account;
}

std::optional<std::string> stored(const QRVStreamingPreset& p, const std::string& account) {
    return QRVKeychain::passwordForService(itemService(p, account), p.uniqueID());
}

// A preset of this user, saved with its key in this user's keyring, and beside its file a copy
// of that file given to another user: same uniqueID, the key standing in it when plainKey is set
// (a file of version 1.2).
class AnotherUsersFile : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "giving a file to another user needs root";
        }
        mine_ = customPreset("Mine");
        mine_->setStreamKey("MY-KEY");
        ASSERT_EQ(mine_->saveFileAtPath(dir_.path()), std::nullopt);
    }
    std::shared_ptr<QRVStreamingPreset> theirs(const std::optional<std::string>& plainKey) {
        const auto path = dir_ / "Theirs.plist";
        if (plainKey) {
            qrvtest::writeOldFormatFile(*mine_, path, 1.2, {{"key", *plainKey}});
        } else {
            std::filesystem::copy_file(dir_ / "Mine.plist", path);
        }
        EXPECT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);
        return QRVStreamingPreset::initWithContentOfFile(path);
    }

    qrvtest::SupportDir support_; // where a save of the folder would go
    qrvtest::TempDir dir_;
    std::shared_ptr<QRVStreamingPreset> mine_;
};

void expectRefused(const std::optional<qrv::Error>& error) {
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "NSPOSIXErrorDomain");
    EXPECT_EQ(error->code, EPERM);
    EXPECT_EQ(error->description, "The preset “Theirs” belongs to another user.");
}

// This user's own preset reads the key from the keyring: what another user's file must not do.
TEST_F(AnotherUsersFile, ItsSecretsAreOnlyWhatItsFileHolds) {
    auto own = QRVStreamingPreset::initWithContentOfFile(dir_ / "Mine.plist");
    EXPECT_FALSE(own->isOwnedByAnotherUser());
    EXPECT_EQ(own->streamKey(), "MY-KEY");

    auto keyless = theirs(std::nullopt);
    EXPECT_TRUE(keyless->isOwnedByAnotherUser());
    EXPECT_EQ(keyless->uniqueID(), mine_->uniqueID());
    EXPECT_EQ(keyless->streamKey(), std::nullopt);
    EXPECT_EQ(keyless->loadSecrets(), std::nullopt);
    EXPECT_EQ(keyless->streamKey(), std::nullopt);
    std::string missing;
    EXPECT_FALSE(keyless->canRetrieveAuthenticationDataInKeychainWithErrorString(&missing));
    EXPECT_EQ(missing, "streamKey");
    std::filesystem::remove(dir_ / "Theirs.plist");

    auto plain = theirs("FILE-KEY");
    EXPECT_EQ(plain->streamKey(), "FILE-KEY");
    EXPECT_TRUE(plain->canRetrieveAuthenticationDataInKeychainWithErrorString());
}

TEST_F(AnotherUsersFile, NeverWritesOrDeletesThisUsersItems) {
    auto p = theirs("FILE-KEY");
    p->setStreamKey("CHANGED");
    EXPECT_EQ(p->saveSettingsInKeychain(), std::nullopt);
    EXPECT_EQ(stored(*mine_, "streamKey"), "MY-KEY");
    EXPECT_EQ(p->deleteKeychainData(), std::nullopt);
    EXPECT_EQ(stored(*mine_, "streamKey"), "MY-KEY");
}

TEST_F(AnotherUsersFile, DeleteAndSavesAreRefusedBeforeAnythingChanges) {
    auto p = theirs("FILE-KEY");
    const auto before = qrvtest::readText(dir_ / "Theirs.plist");
    expectRefused(p->deleteFile());
    expectRefused(p->saveFileAtPath(dir_.path()));
    expectRefused(p->migrateFile());
    EXPECT_EQ(qrvtest::readText(dir_ / "Theirs.plist"), before);
    EXPECT_EQ(stored(*mine_, "streamKey"), "MY-KEY");

    // This user's own preset saved onto that file (a rename or an edit): refused, nothing stored.
    auto own = customPreset("Theirs");
    own->setStreamKey("OWN-KEY");
    expectRefused(own->saveFileAtPath(dir_.path()));
    qrv::Error error;
    EXPECT_EQ(QRVKeychain::passwordForService(itemService(*own, "streamKey"), own->uniqueID(), &error),
              std::nullopt);
    EXPECT_EQ(error.code, -25300);
    EXPECT_EQ(qrvtest::readText(dir_ / "Theirs.plist"), before);
    // A file of this user in that place is saved over, as always.
    std::filesystem::remove(dir_ / "Theirs.plist");
    EXPECT_EQ(own->saveFileAtPath(dir_.path()), std::nullopt);
    EXPECT_EQ(stored(*own, "streamKey"), "OWN-KEY");
}

// A copy is this user's own (the program gives a duplicate its own uniqueID), holding the secrets
// of the other user's file and nothing of this user's keyring.
TEST_F(AnotherUsersFile, ACopyIsThisUsersOwnWithTheFilesSecrets) {
    auto keyless = theirs(std::nullopt);
    auto copy = keyless->copy();
    EXPECT_FALSE(copy->isOwnedByAnotherUser());
    EXPECT_EQ(copy->streamKey(), std::nullopt);
    std::filesystem::remove(dir_ / "Theirs.plist");

    auto plainCopy = theirs("FILE-KEY")->copy();
    EXPECT_EQ(plainCopy->streamKey(), "FILE-KEY");
    plainCopy->setUniqueID("DUPLICATE-ID");
    plainCopy->setName("Duplicate");
    EXPECT_EQ(plainCopy->saveFileAtPath(dir_.path()), std::nullopt);
    EXPECT_EQ(stored(*plainCopy, "streamKey"), "FILE-KEY");
    EXPECT_EQ(plainCopy->deleteFile(), std::nullopt);
}

} // namespace
