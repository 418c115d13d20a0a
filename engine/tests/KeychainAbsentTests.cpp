// Runs with a session bus address that leads nowhere.
#include "QRVKeychain.h"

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
