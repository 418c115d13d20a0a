// Runs with a session bus address that leads nowhere.
#include "PresetTestSupport.h"
#include "QRVKeychain.h"
#include "QRVStreamingPreset.h"

#include <gtest/gtest.h>

#include <functional>

// Every operation, the keyring lock and the default collection's lookup included, fails as "no keyring
// service" (errSecNotAvailable, -25291) in the keychain domain, with a description.
TEST(KeychainAbsent, EveryOperationReportsNoKeyring) {
    struct Row {
        const char* operation;
        std::function<bool(qrv::Error*)> succeeds;
    };
    const Row rows[] = {
        {"setPassword", [](qrv::Error* e) { return QRVKeychain::setPassword("pw", "svc", "acc", e); }},
        {"passwordForService",
         [](qrv::Error* e) { return QRVKeychain::passwordForService("svc", "acc", e).has_value(); }},
        {"deletePasswordForService",
         [](qrv::Error* e) { return QRVKeychain::deletePasswordForService("svc", "acc", e); }},
        {"allAccounts", [](qrv::Error* e) { return QRVKeychain::allAccounts(e).has_value(); }},
        {"lockKeychain", [](qrv::Error* e) { return QRVKeychain::lockKeychain(e); }},
        {"findDefaultCollection",
         [](qrv::Error* e) { return QRVKeychainQuery::report(qrv::keychain::findDefaultCollection(), e); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.operation);
        qrv::Error error;
        EXPECT_FALSE(row.succeeds(&error));
        EXPECT_EQ(error.code, -25291);
        EXPECT_EQ(error.domain, "com.quorvelmedia.qrvkeychain");
        EXPECT_FALSE(error.description.empty());
    }
}

// Without a keyring the preset is still saved, without its secret, and says why.
TEST(KeychainAbsent, PresetSaveReportsNoKeyringAndKeepsTheSecretOutOfTheFile) {
    qrvtest::TempDir dir;
    QRVStreamingPreset p;
    p.setName("NoKeyring");
    p.setStreamKey("SK-absent");
    auto error = p.saveFileAtPath(dir.path());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, QRVStreamingPresetErrorKeyChainDomain);
    EXPECT_EQ(error->code, -25291);
    EXPECT_EQ(qrvtest::readText(dir / "NoKeyring.plist").find("SK-absent"), std::string::npos);
    EXPECT_NE(qrvtest::readText(dir / "NoKeyring.plist").find(p.uniqueID()), std::string::npos);
    EXPECT_EQ(p.streamKey(), "SK-absent");
}

// Without a keyring service the items cannot be removed: the delete fails and the file stays,
// so the preset is not left with secrets that outlive it.
TEST(KeychainAbsent, DeleteFileKeepsTheFileWhenTheItemsCannotGo) {
    qrvtest::TempDir dir;
    QRVStreamingPreset p;
    p.setName("Kept");
    ASSERT_EQ(p.saveFileAtPath(dir.path()), std::nullopt);
    auto error = p.deleteFile();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, QRVStreamingPresetErrorKeyChainDomain);
    EXPECT_EQ(error->code, -25291);
    EXPECT_NE(qrvtest::readText(dir / "Kept.plist").find(p.uniqueID()), std::string::npos);
}
