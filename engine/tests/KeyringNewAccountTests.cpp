// Runs inside tests/support/with-keyring --no-login-collection: the keyring of a new account,
// whose secret service has no default collection yet. Creating one needs the user's new keyring
// password, so a prompt: none of the library's calls may try.
#include "KeyringTestSupport.h"
#include "PresetTestSupport.h"
#include "QRVKeychain.h"
#include "QRVStreamingPreset.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using qrvtest::customPreset;

TEST(NewAccountKeyring, CallsAnswerWithoutPromptingOrCreatingACollection) {
    ASSERT_EQ(qrv::keychain::findDefaultCollection().status, qrv::keychain::StatusNoSuchKeychain);
    qrvtest::PromptCallWatch prompts;
    qrv::Error error;
    EXPECT_FALSE(
        QRVKeychain::setPassword("pw", "new.account", "acc", std::optional<std::string>("G"), &error));
    EXPECT_EQ(error.domain, QRVKeyChainErrorDomain);
    EXPECT_EQ(error.code, -25294);
    error = {};
    EXPECT_EQ(QRVKeychain::passwordForService("new.account", "acc", &error), std::nullopt);
    EXPECT_EQ(error.code, -25300);
    error = {};
    EXPECT_FALSE(QRVKeychain::deletePasswordForService("new.account", "acc", &error));
    EXPECT_EQ(error.code, -25300);
    EXPECT_EQ(prompts.count(), 0) << prompts.seen();
    EXPECT_EQ(qrv::keychain::findDefaultCollection().status, qrv::keychain::StatusNoSuchKeychain);

    // The watch sees a call that prompts.
    qrvtest::attemptPromptingUnlockOrCreate();
    EXPECT_GT(prompts.count(), 0);
}

// A save writes the file without the secret and says why; the secret stays in memory. Deleting
// that preset finds no item, which is no failure.
TEST(NewAccountKeyring, APresetIsSavedWithoutItsSecretAndDeletes) {
    qrvtest::TempDir dir;
    auto p = customPreset("New");
    p->setStreamKey("SK-NEW");
    auto error = p->saveFileAtPath(dir.path());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, QRVStreamingPresetErrorKeyChainDomain);
    EXPECT_EQ(error->code, -25294);
    EXPECT_EQ(qrvtest::readText(dir / "New.plist").find("SK-NEW"), std::string::npos);
    EXPECT_EQ(p->streamKey(), "SK-NEW");

    EXPECT_EQ(p->deleteFile(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(dir / "New.plist"));
}

// The old-format re-save keeps a file whose key stands in it until the keyring can take the key.
TEST(NewAccountKeyring, MigrateFileWritesNothing) {
    qrvtest::SupportDir support;
    std::filesystem::create_directories(support.presetsFolder());
    const auto path = support.presetsFolder() + "/Old.plist";
    qrvtest::writeOldFormatFile(*customPreset("Old"), path, 1.2, {{"key", "PLAIN-KEY"}});
    const auto before = qrvtest::readText(path);
    auto error = QRVStreamingPreset::initWithContentOfFile(path)->migrateFile();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -25294);
    EXPECT_EQ(qrvtest::readText(path), before);
}

} // namespace
