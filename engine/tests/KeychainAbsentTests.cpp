// Runs with a session bus address that leads nowhere.
#include "PresetTestSupport.h"
#include "QRVKeychain.h"
#include "QRVStreamingPreset.h"

#include <gtest/gtest.h>

TEST(KeychainAbsent, EveryOperationReportsNoKeyring) {
    qrv::Error error;
    EXPECT_FALSE(QRVKeychain::setPassword("pw", "svc", "acc", &error));
    EXPECT_EQ(error.code, -25291);
    EXPECT_EQ(error.domain, "com.quorvelmedia.qrvkeychain");
    EXPECT_FALSE(error.description.empty());
    error = {};
    EXPECT_EQ(QRVKeychain::passwordForService("svc", "acc", &error), std::nullopt);
    EXPECT_EQ(error.code, -25291);
    error = {};
    EXPECT_FALSE(QRVKeychain::deletePasswordForService("svc", "acc", &error));
    EXPECT_EQ(error.code, -25291);
    error = {};
    EXPECT_FALSE(QRVKeychain::allAccounts(&error));
    EXPECT_EQ(error.code, -25291);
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
