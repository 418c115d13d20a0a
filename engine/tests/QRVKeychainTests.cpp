// Runs inside tests/support/with-keyring: a private gnome-keyring on a private session bus.
#include "KeyringTestSupport.h"
#include "QRVKeychain.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using qrvtest::run;
using qrvtest::shellQuote;

const std::string kDomain = "com.quorvelmedia.qrvkeychain";

// Every test works on services of its own, so the order of the tests does not matter.
std::string uniqueService(const std::string& tag) {
    static int n = 0;
    return "test." + tag + "." + std::to_string(++n);
}

size_t itemsForService(const std::string& service) {
    auto items = QRVKeychain::accountsForService(service);
    return items ? items->size() : 0;
}

TEST(Keychain, ExportsOneDomainUnderBothNames) {
    EXPECT_EQ(QRVKeyChainErrorDomain, kDomain);
    EXPECT_EQ(QRVStreamingPresetErrorKeyChainDomain, kDomain);
}

TEST(Keychain, MissingServiceAccountOrDataIsRefusedBeforeTheKeyring) {
    struct Row {
        const char* what;
        std::function<bool(qrv::Error*)> call;
    };
    const std::vector<Row> rows = {
        {"save without account",
         [](qrv::Error* e) { return QRVKeychain::setPassword("pw", "svc", std::nullopt, e); }},
        {"save without service",
         [](qrv::Error* e) { return QRVKeychain::setPassword("pw", std::nullopt, "acc", e); }},
        {"save without data",
         [](qrv::Error* e) { return QRVKeychain::setPassword(std::nullopt, "svc", "acc", e); }},
        {"fetch without account",
         [](qrv::Error* e) {
             return QRVKeychain::passwordDataForService("svc", std::nullopt, e).has_value();
         }},
        {"delete without service",
         [](qrv::Error* e) { return QRVKeychain::deletePasswordForService(std::nullopt, "acc", e); }},
    };
    for (const auto& row : rows) {
        qrv::Error error;
        EXPECT_FALSE(row.call(&error)) << row.what;
        EXPECT_EQ(error.domain, kDomain) << row.what;
        EXPECT_EQ(error.code, -1001) << row.what;
    }
}

TEST(Keychain, AttributesThatAreNotTextAreRefused) {
    const std::vector<std::string> bad = {std::string("acc\0unt", 7), "\xff\xfe"};
    for (const auto& account : bad) {
        qrv::Error error;
        EXPECT_FALSE(QRVKeychain::setPassword("pw", uniqueService("param"), account, &error));
        EXPECT_EQ(error.code, -50);
    }
}

TEST(Keychain, SavingTwiceUpdatesTheOneItem) {
    const auto service = uniqueService("twice");
    qrv::Error error;
    ASSERT_TRUE(QRVKeychain::setPassword("first", service, "acc", &error)) << error.description;
    ASSERT_TRUE(QRVKeychain::setPassword("second", service, "acc", &error)) << error.description;
    EXPECT_EQ(itemsForService(service), 1u);
    EXPECT_EQ(QRVKeychain::passwordForService(service, "acc"), "second");
}

// An item written synchronizable in a group and a later plain save of the same service and
// account must stay one item: the plain save matches any group and any synchronization state.
TEST(Keychain, PlainSaveUpdatesAGroupItemInsteadOfAddingOne) {
    const auto service = uniqueService("group");
    ASSERT_TRUE(QRVKeychain::setPassword("grouped", service, "acc", std::optional<std::string>("G.group")));
    ASSERT_TRUE(QRVKeychain::setPassword("plain", service, "acc"));
    auto items = QRVKeychain::accountsForService(service);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().at("access-group"), "G.group");
    EXPECT_EQ(items->front().at("synchronizable"), "true");
    EXPECT_EQ(items->front().at("label"), service);
    EXPECT_EQ(QRVKeychain::passwordForService(service, "acc"), "plain");

    const auto listed = run("secret-tool search --all service " + shellQuote(service) + " 2>&1");
    EXPECT_NE(listed.find("attribute.synchronizable = true"), std::string::npos) << listed;
    EXPECT_NE(listed.find("attribute.access-group = G.group"), std::string::npos) << listed;
}

TEST(Keychain, APlainSaveAddsANonSynchronizableItemWithTheQueryLabel) {
    QRVKeychainQuery q;
    q.setService(uniqueService("label"));
    q.setAccount("acc");
    q.setLabel("Shown name");
    q.setPassword("pw");
    ASSERT_TRUE(q.save());
    auto items = QRVKeychain::accountsForService(*q.service());
    ASSERT_TRUE(items && items->size() == 1);
    EXPECT_EQ(items->front().at("synchronizable"), "false");
    EXPECT_EQ(items->front().count("access-group"), 0u);
    EXPECT_EQ(items->front().at("label"), "Shown name");
}

TEST(Keychain, EmptyPasswordReadsBackAsNoPassword) {
    const auto service = uniqueService("empty");
    ASSERT_TRUE(QRVKeychain::setPassword("", service, "acc"));
    qrv::Error error;
    EXPECT_EQ(QRVKeychain::passwordForService(service, "acc", &error), std::nullopt);
    auto data = QRVKeychain::passwordDataForService(service, "acc");
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->empty());
}

TEST(Keychain, BinarySecretsRoundTripWithNulBytes) {
    const auto service = uniqueService("binary");
    const qrv::Bytes secret = {0x00, 'a', 0x00, 0xff, 0xfe, 0x00};
    ASSERT_TRUE(QRVKeychain::setPasswordData(secret, service, "acc"));
    EXPECT_EQ(QRVKeychain::passwordDataForService(service, "acc"), secret);
    // Bytes that are not UTF-8 are no text.
    EXPECT_EQ(QRVKeychain::passwordForService(service, "acc"), std::nullopt);
}

TEST(Keychain, AbsentItemsAreNotFound) {
    const auto service = uniqueService("absent");
    qrv::Error error;
    EXPECT_EQ(QRVKeychain::passwordForService(service, "acc", &error), std::nullopt);
    EXPECT_EQ(error.code, -25300);
    error = {};
    EXPECT_FALSE(QRVKeychain::deletePasswordForService(service, "acc", &error));
    EXPECT_EQ(error.domain, kDomain);
    EXPECT_EQ(error.code, -25300);
}

TEST(Keychain, DeleteRemovesTheItemAndOnlyIt) {
    const auto service = uniqueService("delete");
    ASSERT_TRUE(QRVKeychain::setPassword("one", service, "a1"));
    ASSERT_TRUE(QRVKeychain::setPassword("two", service, "a2"));
    qrv::Error error;
    ASSERT_TRUE(QRVKeychain::deletePasswordForService(service, "a1", &error)) << error.description;
    EXPECT_EQ(QRVKeychain::passwordForService(service, "a1"), std::nullopt);
    EXPECT_EQ(QRVKeychain::passwordForService(service, "a2"), "two");
}

TEST(Keychain, ItemsOfOtherProgramsAreNeverListedOrTouched) {
    const auto service = uniqueService("foreign");
    int status = 0;
    run("printf foreign | secret-tool store --label=other service " + shellQuote(service) + " account acc",
        &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(QRVKeychain::setPassword("ours", uniqueService("ours"), "acc"));

    auto all = QRVKeychain::allAccounts();
    ASSERT_TRUE(all);
    EXPECT_TRUE(
        std::none_of(all->begin(), all->end(), [&](const auto& a) { return a.at("service") == service; }));
    qrv::Error error;
    EXPECT_EQ(QRVKeychain::passwordForService(service, "acc", &error), std::nullopt);
    EXPECT_EQ(error.code, -25300);
    EXPECT_FALSE(QRVKeychain::deletePasswordForService(service, "acc"));
    EXPECT_EQ(run("secret-tool lookup service " + shellQuote(service) + " account acc"), "foreign");
}

// Items are found by service and account, whatever their schema: an item of another program under
// the same names (another schema, or none) is not ours. It is never read, replaced or removed,
// and ours lives beside it.
TEST(Keychain, AnotherProgramsItemUnderTheSameNamesIsLeftAlone) {
    for (const std::string schema : {"xdg:schema org.example.Other ", ""}) {
        SCOPED_TRACE(schema.empty() ? "no schema" : schema);
        const auto service = uniqueService("theirs");
        int status = -1;
        run("printf theirs | secret-tool store --label=theirs " + schema + "service " + shellQuote(service) +
                " account acc",
            &status);
        ASSERT_EQ(status, 0);
        auto theirs = [&] {
            return run("secret-tool search --all service " + shellQuote(service) + " 2>&1");
        };

        qrv::Error error;
        EXPECT_EQ(QRVKeychain::passwordForService(service, "acc", &error), std::nullopt);
        EXPECT_EQ(error.code, -25300);
        error = {};
        EXPECT_FALSE(QRVKeychain::deletePasswordForService(service, "acc", &error));
        EXPECT_EQ(error.code, -25300);

        ASSERT_TRUE(QRVKeychain::setPassword("ours", service, "acc", std::optional<std::string>("G")));
        EXPECT_EQ(QRVKeychain::passwordForService(service, "acc"), "ours");
        EXPECT_EQ(itemsForService(service), 1u);
        const auto both = theirs();
        EXPECT_NE(both.find("secret = theirs"), std::string::npos) << both;
        EXPECT_NE(both.find("secret = ours"), std::string::npos) << both;

        EXPECT_TRUE(QRVKeychain::deletePasswordForService(service, "acc"));
        EXPECT_EQ(QRVKeychain::passwordForService(service, "acc"), std::nullopt);
        const auto left = theirs();
        EXPECT_NE(left.find("secret = theirs"), std::string::npos) << left;
        EXPECT_EQ(left.find("secret = ours"), std::string::npos) << left;
    }
}

TEST(Keychain, PasswordObjectKeepsStringsOnly) {
    const auto service = uniqueService("object");
    QRVKeychainQuery q;
    q.setService(service);
    q.setAccount("acc");
    q.setPasswordObject("tökén <&>");
    ASSERT_TRUE(q.save());
    QRVKeychainQuery back;
    back.setService(service);
    back.setAccount("acc");
    ASSERT_TRUE(back.fetch());
    EXPECT_EQ(back.passwordObject(), "tökén <&>");
    back.setPassword("not a property list");
    EXPECT_EQ(back.passwordObject(), std::nullopt);
    back.setPassword("<plist version=\"1.0\"><integer>3</integer></plist>");
    EXPECT_EQ(back.passwordObject(), std::nullopt);
}

// A locked keyring must read as "locked", never as "no secret", and lose nothing; and no call
// may try to unlock it: that would prompt, and a synchronous call may run on a main thread.
TEST(Keychain, LockedKeyringReportsLockedKeepsItemsAndNeverPrompts) {
    const auto service = uniqueService("locked");
    ASSERT_TRUE(QRVKeychain::setPassword("kept", service, "acc"));
    ASSERT_TRUE(qrvtest::lockDefaultCollection());
    qrvtest::PromptCallWatch prompts;

    qrv::Error error;
    EXPECT_EQ(QRVKeychain::passwordForService(service, "acc", &error), std::nullopt);
    EXPECT_EQ(error.code, -25308) << error.description;
    error = {};
    EXPECT_FALSE(QRVKeychain::setPassword("lost?", service, "acc", &error));
    EXPECT_EQ(error.code, -25308) << error.description;
    error = {};
    EXPECT_FALSE(QRVKeychain::setPassword("new", uniqueService("locked-new"), "acc", &error));
    EXPECT_EQ(error.code, -25308) << error.description;
    error = {};
    EXPECT_FALSE(QRVKeychain::deletePasswordForService(service, "acc", &error));
    EXPECT_EQ(error.code, -25308) << error.description;
    error = {};
    EXPECT_FALSE(
        QRVKeychain::setPassword("grouped", service, "acc", std::optional<std::string>("G"), &error));
    EXPECT_EQ(error.code, -25308) << error.description;
    EXPECT_EQ(prompts.count(), 0) << prompts.seen();

    // The watch sees a call that prompts.
    qrvtest::attemptPromptingUnlockOrCreate();
    EXPECT_GT(prompts.count(), 0);

    ASSERT_TRUE(qrvtest::unlockDefaultCollection());
    EXPECT_EQ(QRVKeychain::passwordForService(service, "acc"), "kept");
}

// With the keyring open nothing prompts either: not a save that adds an item, nor one that
// replaces, nor a read or a delete.
TEST(Keychain, UnlockedKeyringCallsNeverPrompt) {
    const auto service = uniqueService("open");
    qrvtest::PromptCallWatch prompts;
    ASSERT_TRUE(QRVKeychain::setPassword("one", service, "acc"));
    ASSERT_TRUE(QRVKeychain::setPassword("two", service, "acc", std::optional<std::string>("G")));
    EXPECT_EQ(QRVKeychain::passwordForService(service, "acc"), "two");
    EXPECT_TRUE(QRVKeychain::deletePasswordForService(service, "acc"));
    EXPECT_EQ(prompts.count(), 0) << prompts.seen();
}

// A secret is named by its service and account alone. An item an older save left with other
// flags (no group, not synchronizable) must neither hide the key saved after it nor stay beside
// it: the save leaves one item, carrying what it asked for.
TEST(Keychain, SaveFetchAndDeleteAgreeOnWhichItemNamesASecret) {
    const auto service = uniqueService("agree");
    ASSERT_TRUE(QRVKeychain::setPassword("KEY-OLD", service, "acc"));
    ASSERT_TRUE(QRVKeychain::setPassword("KEY-NEW", service, "acc", std::optional<std::string>("G.group")));
    EXPECT_EQ(QRVKeychain::passwordForService(service, "acc"), "KEY-NEW");
    auto items = QRVKeychain::accountsForService(service);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().at("access-group"), "G.group");
    EXPECT_EQ(items->front().at("synchronizable"), "true");
    EXPECT_EQ(run("secret-tool search --all service " + shellQuote(service) + " 2>&1").find("KEY-OLD"),
              std::string::npos);
}

// Keyrings may already hold several items for one secret (earlier versions added one per set of
// flags): a save leaves one, and a delete removes them all.
TEST(Keychain, ASaveLeavesOneItemAndADeleteLeavesNone) {
    const auto service = uniqueService("several");
    const auto attrs = "service " + shellQuote(service) + " account acc";
    ASSERT_TRUE(qrvtest::storeRawItem(attrs + " synchronizable false", "stale-1"));
    ASSERT_TRUE(qrvtest::storeRawItem(attrs + " access-group OLD synchronizable true", "stale-2"));
    ASSERT_EQ(itemsForService(service), 2u);

    ASSERT_TRUE(QRVKeychain::setPassword("KEY-NEW", service, "acc", std::optional<std::string>("G.group")));
    EXPECT_EQ(itemsForService(service), 1u);
    EXPECT_EQ(QRVKeychain::passwordForService(service, "acc"), "KEY-NEW");
    auto items = QRVKeychain::accountsForService(service);
    ASSERT_TRUE(items && items->size() == 1);
    EXPECT_EQ(items->front().at("access-group"), "G.group");

    ASSERT_TRUE(qrvtest::storeRawItem(attrs + " synchronizable false", "stale-3"));
    ASSERT_EQ(itemsForService(service), 2u);
    qrv::Error error;
    EXPECT_TRUE(QRVKeychain::deletePasswordForService(service, "acc", &error)) << error.description;
    EXPECT_EQ(itemsForService(service), 0u);
}

// The library locks the keyring (the export's re-authentication), after which nothing reads its
// secrets until the user gives the password again. No synchronous call of the library asks for
// it: each answers "locked" and the collection stays locked; the login's unlock opens it.
TEST(Keychain, LockKeepsTheItemsUntilTheUserUnlocks) {
    const auto service = uniqueService("relock");
    ASSERT_TRUE(QRVKeychain::setPassword("kept", service, "acc"));
    ASSERT_TRUE(QRVKeychain::lockKeychain());

    qrv::Error error;
    EXPECT_EQ(QRVKeychain::passwordForService(service, "acc", &error), std::nullopt);
    EXPECT_EQ(error.code, -25308) << error.description;
    EXPECT_EQ(error.domain, QRVKeyChainErrorDomain);
    EXPECT_EQ(QRVKeychain::passwordForService(service, "acc"), std::nullopt);

    ASSERT_TRUE(qrvtest::unlockDefaultCollection());
    EXPECT_EQ(QRVKeychain::passwordForService(service, "acc"), "kept");
}

} // namespace
