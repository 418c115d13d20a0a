// Runs inside tests/support/with-own-accounts: the accounts and groups are the test's own files,
// so that it can play a directory service that does not list every account, as sssd and LDAP
// without enumeration do.
#include "AtomicFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Writes a new file and renames it over path, which nss_wrapper then reads again.
void replaceFile(const std::string& path, const std::string& text) {
    const std::string temp = path + ".new";
    std::ofstream(temp) << text;
    ASSERT_EQ(std::rename(temp.c_str(), path.c_str()), 0);
}

// This user is "me", with the primary group `primary`; "other" is another user whose own primary
// group is 5002. The groups are as the row gives them.
void setAccounts(gid_t primary, const std::string& groups) {
    replaceFile(std::getenv("NSS_WRAPPER_PASSWD"),
                "me:x:" + std::to_string(::geteuid()) + ":" + std::to_string(primary) +
                    ":me:/nonexistent:/bin/false\nother:x:5001:5002:other:/nonexistent:/bin/false\n");
    replaceFile(std::getenv("NSS_WRAPPER_GROUP"), groups + "other:x:5002:\n");
}

// A group counts as this user's private group only on what the accounts show of it: this user's
// primary group, bearing this user's name, with no other user in its member list. That another
// account has it as primary group cannot be seen where the directory lists no accounts.
TEST(PrivateGroup, OnlyTheUsersOwnPrimaryGroupOfItsNameWithNoOtherMember) {
    if (!std::getenv("NSS_WRAPPER_GROUP") || !std::getenv("NSS_WRAPPER_PASSWD")) {
        GTEST_SKIP() << "run under tests/support/with-own-accounts";
    }
    struct Row {
        const char* name;
        gid_t primary;
        std::string groups;
        gid_t asked;
        bool isPrivate;
    };
    const Row rows[] = {
        {"own primary group, no members", 4000, "me:x:4000:\n", 4000, true},
        {"own primary group listing only this user", 4000, "me:x:4000:me\n", 4000, true},
        {"another user named only in its member list", 4000, "me:x:4000:me,other\n", 4000, false},
        {"another user alone in its member list", 4000, "me:x:4000:other\n", 4000, false},
        {"a shared primary group whose members no list shows", 100, "users:x:100:\n", 100, false},
        {"a group of its name, but another primary", 100, "users:x:100:\nme:x:4000:\n", 4000, false},
        {"a group the database does not know", 4000, "me:x:4000:\n", 4999, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setAccounts(row.primary, row.groups);
        EXPECT_EQ(qrv::files::isPrivateGroup(row.asked), row.isPrivate);
    }
}

} // namespace
