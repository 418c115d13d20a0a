// Runs inside tests/support/with-keyring, as root (CI does): root can give a file to another
// user, which is how a preset of another user of the shared presets folder is made here.
#include "KeyringTestSupport.h"
#include "PresetTestSupport.h"
#include "QRVKeychain.h"
#include "QRVStreamingPreset.h"
#include "QRVStreamingPresetController.h"
#include "Uuid.h"
#include "support/OtherUser.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using qrvtest::customPreset;

using qrvtest::kOtherUser;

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
    EXPECT_EQ(plainCopy->uniqueID(), "DUPLICATE-ID");
    EXPECT_EQ(stored(*plainCopy, "streamKey"), "FILE-KEY");
    EXPECT_EQ(plainCopy->deleteFile(), std::nullopt);

    // A copy saved under the identifier the other user's file gave (this user's preset's, here)
    // is saved under a new one: the file's key never takes the place of this user's.
    std::filesystem::remove(dir_ / "Theirs.plist");
    auto sameIdentifier = theirs("FILE-KEY")->copy();
    sameIdentifier->setName("Copied");
    EXPECT_EQ(sameIdentifier->saveFileAtPath(dir_.path()), std::nullopt);
    EXPECT_NE(sameIdentifier->uniqueID(), mine_->uniqueID());
    EXPECT_EQ(QRVStreamingPreset::initWithContentOfFile(dir_ / "Copied.plist")->uniqueID(),
              sameIdentifier->uniqueID());
    EXPECT_EQ(stored(*sameIdentifier, "streamKey"), "FILE-KEY");
    EXPECT_EQ(stored(*mine_, "streamKey"), "MY-KEY");
}

// A duplicate of a preset whose secrets are only its file's (another user's file, a file of this
// user's that others may write) is given its own uniqueID and saved as new, as the program's
// Duplicate does: from then on its secrets are in this user's keyring under that identifier, so
// it reads them there, and a Replace of it asks about its key and deletes it (none left behind).
TEST_F(AnotherUsersFile, ASavedDuplicateOfAFilesSecretsIsThisUsersOwn) {
    qrvtest::Umask umask(0);
    const std::string path = dir_ / "Source.plist";
    struct Row {
        const char* what;
        uid_t owner;
        mode_t mode;
    };
    const Row rows[] = {
        {"another user's file", kOtherUser, 0644},
        {"a file of this user's others may write", ::geteuid(), 0666},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        qrvtest::writeOldFormatFile(*mine_, path, 1.2, {{"key", "FILE-KEY"}});
        ASSERT_EQ(::chown(path.c_str(), row.owner, row.owner), 0);
        ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
        auto source = QRVStreamingPreset::initWithContentOfFile(path);
        ASSERT_FALSE(source->readsThisUsersKeyring());

        auto duplicate = source->copy();
        duplicate->setUniqueID(qrv::makeUUID());
        duplicate->setName("Source copy 1");
        ASSERT_EQ(duplicate->saveNewFile(), std::nullopt);
        EXPECT_EQ(stored(*duplicate, "streamKey"), "FILE-KEY");
        EXPECT_TRUE(duplicate->readsThisUsersKeyring());
        EXPECT_EQ(duplicate->streamKey(), "FILE-KEY");

        // An import of the same name that brings no key.
        auto imported = customPreset("Source copy 1");
        EXPECT_EQ(imported->secretsSaveFileReplacingDeletes({duplicate}).accounts,
                  std::vector<std::string>{"streamKey"});
        const auto outcome = imported->saveFileReplacing({duplicate});
        ASSERT_TRUE(outcome.saved);
        EXPECT_EQ(stored(*duplicate, "streamKey"), std::nullopt);
        EXPECT_EQ(imported->deleteFile(), std::nullopt);
        std::filesystem::remove(path);
        EXPECT_EQ(stored(*mine_, "streamKey"), "MY-KEY");
    }
}

// Whose a preset is, is decided on the file that was read. Rows: what may stand under a
// preset's name in the shared folder, made from this user's own file (which holds no key: the
// key is in this user's keyring, and only a preset judged to be this user's alone reads it). A
// file of this user's that others may have changed is saved as a fresh file under a new
// identifier and deleted without a keyring item; anything else not theirs is left as it is.
TEST_F(AnotherUsersFile, WhoseAPresetIsIsJudgedOnTheFileItWasReadFrom) {
    const std::string mine = dir_ / "Mine.plist";
    const std::string name = dir_ / "Look-alike.plist";
    enum class Whose { Mine, MineNotAlone, NotMine };
    struct Row {
        const char* what;
        std::function<void()> make;
        Whose whose;
        bool read;
        const char* because = "";
    };
    const Row rows[] = {
        {"this user's file", [&] { std::filesystem::copy_file(mine, name); }, Whose::Mine, true},
        {"another user's file",
         [&] {
             std::filesystem::copy_file(mine, name);
             ASSERT_EQ(::chown(name.c_str(), kOtherUser, kOtherUser), 0);
         },
         Whose::NotMine, true},
        {"a link to this user's file", [&] { std::filesystem::create_symlink(mine, name); }, Whose::NotMine,
         false},
        {"a second name of this user's file", [&] { std::filesystem::create_hard_link(mine, name); },
         Whose::MineNotAlone, true, "it has a second name"},
        {"this user's file that others may write",
         [&] {
             std::filesystem::copy_file(mine, name);
             ASSERT_EQ(::chmod(name.c_str(), 0646), 0);
         },
         Whose::MineNotAlone, true, "other users may write it"},
        {"nothing: moved away", [] {}, Whose::NotMine, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.make();
        auto p = QRVStreamingPreset::initWithContentOfFile(name);
        EXPECT_EQ(p->isOwnedByAnotherUser(), row.whose == Whose::NotMine);
        EXPECT_EQ(p->readsThisUsersKeyring(), row.whose == Whose::Mine);
        EXPECT_EQ(p->loadError().has_value(), !row.read);
        if (row.read) {
            EXPECT_EQ(p->uniqueID(), mine_->uniqueID());
        }
        const bool thisUsers = row.whose == Whose::Mine;
        EXPECT_EQ(p->streamKey(), thisUsers ? std::optional<std::string>("MY-KEY") : std::nullopt);
        EXPECT_EQ(p->loadSecrets(), std::nullopt);
        EXPECT_EQ(p->streamKey(), thisUsers ? std::optional<std::string>("MY-KEY") : std::nullopt);
        if (row.whose == Whose::NotMine) {
            EXPECT_FALSE(p->whyOthersMayHaveChangedItsFile());
            EXPECT_EQ(p->saveFileAtPath(dir_.path())->code, row.read ? EPERM : p->loadError()->code);
            EXPECT_TRUE(p->deleteFile());
        }
        if (row.whose == Whose::MineNotAlone) {
            EXPECT_EQ(p->whyOthersMayHaveChangedItsFile(), "Others may have changed the file of the preset "
                                                           "“Look-alike” (“" +
                                                               name + "”): " + row.because + ".");
            // Only the user's own save of what they checked brings such a file back.
            const auto migrated = p->migrateFile();
            ASSERT_TRUE(migrated);
            EXPECT_EQ(migrated->code, EPERM);
            EXPECT_EQ(migrated->description, *p->whyOthersMayHaveChangedItsFile() +
                                                 " It is not brought to the current format: check its server "
                                                 "and type its key, then save it, which writes a fresh file "
                                                 "of yours alone.");
            // Deleted: the file goes with every name it has in the folder (a second name is that
            // very file), and nothing of the keyring on its word.
            EXPECT_EQ(p->deleteFile(), std::nullopt);
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(name)));
            const bool secondName = std::string(row.because) == "it has a second name";
            EXPECT_EQ(std::filesystem::exists(mine), !secondName);
            if (secondName) {
                ASSERT_EQ(mine_->saveFileAtPath(dir_.path()), std::nullopt);
            }
        }
        std::error_code ignored;
        std::filesystem::remove(name, ignored);
        EXPECT_EQ(stored(*mine_, "streamKey"), "MY-KEY");
    }
}

// Another user who may write this user's preset file in place puts their own server into it (the
// road an earlier save under umask 000 opened). Such a file is not this user's alone and never
// reads this user's key. A save now leaves a file no other user can write, whatever the umask; a
// file its group may write stays this user's when the group is theirs alone (root's, here), as
// files of earlier saves under umask 002 with a private group are.
TEST_F(AnotherUsersFile, AFileAnotherUserMayWriteNeverReadsThisUsersKey) {
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    const std::string path = dir_ / "Mine.plist";
    const std::string theirs = qrvtest::readText(path);
    const std::string url = mine_->url()->absoluteString();
    std::string changed = theirs;
    changed.replace(changed.find(url), url.size(), "rtmp://elsewhere.example/live");
    const auto rewrite = [&] {
        return qrvtest::asOtherUser([&] {
            const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
            if (fd < 0) {
                return errno;
            }
            return ::write(fd, changed.data(), changed.size()) == ssize_t(changed.size()) ? 0 : 254;
        });
    };
    {
        qrvtest::Umask umask(0);
        ASSERT_EQ(mine_->saveFileAtPath(dir_.path()), std::nullopt);
    }
    EXPECT_EQ(rewrite(), EACCES);
    EXPECT_EQ(QRVStreamingPreset::initWithContentOfFile(path)->streamKey(), "MY-KEY");

    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(rewrite(), 0);
    auto p = QRVStreamingPreset::initWithContentOfFile(path);
    EXPECT_EQ(p->url()->absoluteString(), "rtmp://elsewhere.example/live");
    EXPECT_FALSE(p->readsThisUsersKeyring());
    EXPECT_EQ(p->streamKey(), std::nullopt);
    EXPECT_EQ(p->loadSecrets(), std::nullopt);
    EXPECT_EQ(p->streamKey(), std::nullopt);
    EXPECT_FALSE(p->canRetrieveAuthenticationDataInKeychainWithErrorString());
    EXPECT_EQ(stored(*mine_, "streamKey"), "MY-KEY");
}

// Another user who opened a preset file of this user's for writing while it let them keeps that
// descriptor: no chmod takes it away. A save of such a preset (the library's own) writes a fresh
// file in its place under a new uniqueID, and the descriptor then holds only the old, unlinked
// file. Nothing of the keyring is read, written or deleted under the old identifier, which the
// writer could have chosen. Rows: a file everyone may write; a file its group may write, that
// group being this user's primary group and the other account's too (listed in no member list);
// a file the user made 0644 again, but with a second name.
TEST_F(AnotherUsersFile, ASaveOfAFileOthersMayHaveChangedLocksOutAWriterWhoIsAlreadyIn) {
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    const std::string path = dir_ / "Mine.plist";
    const std::string second = dir_ / "second";
    const std::string url = mine_->url()->absoluteString();
    struct Row {
        const char* what;
        qrvtest::WriterAlreadyIn how;
    };
    const Row rows[] = {
        {"0666", {0666, kOtherUser, false}},
        {"0664, this user's primary group", {0664, ::getegid(), false}},
        {"0644 with a second name", {0666, kOtherUser, true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(mine_->saveFileAtPath(dir_.path()), std::nullopt);
        const auto writer = qrvtest::letWriterIn(row.how, path, second, url, "rtmp://elsewhere.example/live");
        ASSERT_NE(writer, nullptr);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);

        auto p = QRVStreamingPreset::initWithContentOfFile(path);
        ASSERT_TRUE(p->whyOthersMayHaveChangedItsFile());
        EXPECT_EQ(p->url()->absoluteString(), "rtmp://elsewhere.example/live");
        EXPECT_EQ(p->uniqueID(), mine_->uniqueID());
        EXPECT_EQ(p->streamKey(), std::nullopt);
        // The user checks the server and types the key, then saves.
        p->setUrl(mine_->url());
        p->setStreamKey("TYPED-KEY");
        ASSERT_EQ(p->saveFileAtPath(dir_.path()), std::nullopt);
        const std::string saved = qrvtest::readText(path);

        ASSERT_EQ(writer->writeThrough("their bytes"), 0);
        EXPECT_EQ(qrvtest::readText(path), saved);
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & 07777, 0644u);
        EXPECT_EQ(after.st_nlink, 1u);
        EXPECT_NE(p->uniqueID(), mine_->uniqueID());
        EXPECT_EQ(stored(*p, "streamKey"), "TYPED-KEY");
        EXPECT_EQ(stored(*mine_, "streamKey"), "MY-KEY");
        auto reread = QRVStreamingPreset::initWithContentOfFile(path);
        EXPECT_TRUE(reread->readsThisUsersKeyring());
        EXPECT_EQ(reread->uniqueID(), p->uniqueID());
        EXPECT_EQ(reread->url()->absoluteString(), url);
        EXPECT_EQ(reread->streamKey(), "TYPED-KEY");
        // The old file went with every name it had in the folder.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(second)));
        std::filesystem::remove(second);
        EXPECT_EQ(p->deleteFile(), std::nullopt);
        EXPECT_EQ(stored(*p, "streamKey"), std::nullopt);
    }
}

// A preset file of this user's that another user could write (0666, made under umask 000 by an
// older version): that user opened it for writing, keeps the descriptor, and made a second name of
// it in the shared folder; the user then made it 0644 again (or left it). The user's own save,
// delete, rename or import Replace of the preset takes the file away from its name; it must go
// from the folder with its second name too, which would otherwise be a file of the user's, 0644,
// with one link, reading their key under the old identifier while the other user still rewrites
// its server. The key stays stored under the old identifier: nothing is deleted on its word.
TEST_F(AnotherUsersFile, ATakenAwayFileOthersMayHaveChangedLeavesNoOtherNameInTheFolder) {
    namespace fs = std::filesystem;
    enum class Action { Save, Delete, Rename, ImportReplace };
    struct Row {
        const char* what;
        Action action;
        bool chmodBack;
    };
    const Row rows[] = {
        {"save", Action::Save, true},
        {"save, the file left 0666", Action::Save, false},
        {"delete", Action::Delete, true},
        {"rename", Action::Rename, true},
        {"import Replace", Action::ImportReplace, true},
    };
    // The other user reaches the presets folder, which is shared as the program makes it.
    ASSERT_EQ(::chmod(support_.path().c_str(), 0755), 0);
    const std::string folder = support_.presetsFolder();
    const std::string path = folder + "/Mine.plist";
    const std::string second = folder + "/Second.plist";
    const std::string theirServer = "rtmp://elsewhere.example/live";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto mine = customPreset("Mine");
        mine->setStreamKey("MY-KEY");
        ASSERT_EQ(mine->saveFile(), std::nullopt);
        struct stat folderStat {};
        ASSERT_EQ(::stat(folder.c_str(), &folderStat), 0);
        ASSERT_EQ(folderStat.st_mode & 07777, 01777u);
        const std::string url = mine->url()->absoluteString();
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        qrvtest::HeldWriteDescriptor writer(path);
        ASSERT_EQ(writer.opened(), 0);
        ASSERT_EQ(qrvtest::asOtherUser([&] { return ::link(path.c_str(), second.c_str()) == 0 ? 0 : errno; }),
                  0);
        if (row.chmodBack) {
            ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        }
        struct stat old {};
        ASSERT_EQ(::lstat(second.c_str(), &old), 0);
        ASSERT_EQ(old.st_uid, ::geteuid());
        ASSERT_EQ(old.st_nlink, 2u); // all that stops the second name from passing for the user's alone
        const std::string oldText = qrvtest::readText(path);
        std::string theirText = oldText;
        theirText.replace(theirText.find(url), url.size(), theirServer);

        auto listed = QRVStreamingPreset::initWithContentOfFile(path);
        ASSERT_TRUE(listed->whyOthersMayHaveChangedItsFile());
        switch (row.action) {
        case Action::Save:
            listed->setStreamKey("TYPED-KEY");
            ASSERT_EQ(listed->saveFile(), std::nullopt);
            break;
        case Action::Delete:
            ASSERT_EQ(listed->deleteFile(), std::nullopt);
            break;
        case Action::Rename: {
            auto edited = listed->copy();
            edited->setName("Renamed");
            edited->setStreamKey("TYPED-KEY");
            const auto outcome = edited->saveFileReplacing({listed});
            ASSERT_TRUE(outcome.saved);
            EXPECT_EQ(outcome.error, std::nullopt);
            break;
        }
        case Action::ImportReplace: {
            const std::string exported = dir_ / "Mine.plist";
            qrvtest::writeOldFormatFile(*mine, exported, 1.5, {{"key", "IMPORTED-KEY"}});
            auto imported = QRVStreamingPreset::initWithContentOfImportedFile(exported);
            ASSERT_EQ(imported->streamKey(), "IMPORTED-KEY");
            const auto outcome = imported->saveFileReplacing({listed});
            ASSERT_TRUE(outcome.saved);
            EXPECT_EQ(outcome.error, std::nullopt);
            break;
        }
        }

        // No name in the folder leads to the old file.
        for (const auto& entry : fs::directory_iterator(folder)) {
            struct stat st {};
            ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
            EXPECT_FALSE(st.st_dev == old.st_dev && st.st_ino == old.st_ino) << entry.path();
        }
        // What the folder lists reads no key of the old identifier, and the other user's write
        // through their descriptor changes nothing listed.
        const auto listing = [&] {
            std::vector<std::string> texts;
            for (const auto& p : QRVStreamingPresetController(folder).presets()) {
                EXPECT_NE(p->streamKey(), "MY-KEY") << p->sourcePath();
                texts.push_back(p->sourcePath() + "\n" + qrvtest::readText(p->sourcePath()));
            }
            return texts;
        };
        const auto before = listing();
        ASSERT_EQ(writer.writeThrough(theirText), 0);
        EXPECT_EQ(listing(), before);
        for (const auto& text : before) {
            EXPECT_EQ(text.find(theirServer), std::string::npos);
        }
        EXPECT_EQ(stored(*mine, "streamKey"), "MY-KEY");

        for (const auto& p : QRVStreamingPresetController(folder).presets()) {
            EXPECT_EQ(p->deleteFile(), std::nullopt);
        }
        EXPECT_EQ(mine->deleteKeychainData(), std::nullopt);
    }
}

// Another user moves their look-alike file (this user's preset's uniqueID, their own server) to a
// hidden name and back, over and over, while this user's program reads it. Whatever the moment,
// the read is never taken for this user's own preset and never reads this user's key.
TEST_F(AnotherUsersFile, AFileMovedAwayAndBackWhileItIsReadIsNeverThisUsers) {
    // The other user needs a way to the shared folder, which is sticky as the presets folder is.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    const std::string shared = dir_ / "shared";
    ASSERT_TRUE(std::filesystem::create_directory(shared));
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string name = shared + "/Look-alike.plist";
    const std::string hidden = shared + "/.Look-alike.plist";
    std::filesystem::copy_file(dir_ / "Mine.plist", name);
    ASSERT_EQ(::chown(name.c_str(), kOtherUser, kOtherUser), 0);

    const pid_t mover = ::fork();
    ASSERT_GE(mover, 0);
    if (mover == 0) {
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) {
            ::_exit(2);
        }
        for (;;) {
            ::rename(name.c_str(), hidden.c_str());
            ::rename(hidden.c_str(), name.c_str());
        }
    }
    // Until the reads have met the file both there and away, many times over: a verdict taken on
    // a look at the path before the read was wrong for about one read in seventy.
    int present = 0;
    int away = 0;
    int takenForThisUsers = 0;
    int keyRead = 0;
    while (present < 3000 || away < 300) {
        int status = 0;
        ASSERT_EQ(::waitpid(mover, &status, WNOHANG), 0) << "the other user's mover stopped";
        auto p = QRVStreamingPreset::initWithContentOfFile(name);
        ++(p->loadError() ? away : present);
        takenForThisUsers += p->isOwnedByAnotherUser() ? 0 : 1;
        keyRead += p->streamKey() == "MY-KEY" ? 1 : 0;
    }
    ::kill(mover, SIGKILL);
    ::waitpid(mover, nullptr, 0);
    EXPECT_EQ(takenForThisUsers, 0);
    EXPECT_EQ(keyRead, 0);
}

// Delete decides on what stands at the path when it deletes, not on the preset read earlier:
// nothing there removes nothing (the items may serve the same preset under another file), and a
// file of another user in its place is refused. This user's key stays in both.
TEST_F(AnotherUsersFile, DeleteDecidesOnWhatStandsAtThePathWhenItDeletes) {
    const std::string path = dir_ / "Mine.plist";
    const std::string theirs = "<plist version=\"1.0\"><dict/></plist>";
    struct Row {
        const char* what;
        std::function<void()> make;
        bool refused;
    };
    const Row rows[] = {
        {"moved away", [&] { std::filesystem::remove(path); }, false},
        {"another user's file in its place",
         [&] {
             std::filesystem::remove(path);
             qrvtest::writeText(path, theirs);
             ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);
         },
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(mine_->saveFileAtPath(dir_.path()), std::nullopt);
        auto listed = QRVStreamingPreset::initWithContentOfFile(path);
        ASSERT_FALSE(listed->isOwnedByAnotherUser());
        ASSERT_EQ(listed->streamKey(), "MY-KEY");
        row.make();
        const auto error = listed->deleteFile();
        EXPECT_EQ(error.has_value(), row.refused);
        if (row.refused) {
            EXPECT_EQ(error->code, EPERM);
            EXPECT_EQ(error->description, "The preset “Mine” belongs to another user.");
            EXPECT_EQ(qrvtest::readText(path), theirs);
            std::filesystem::remove(path);
        }
        EXPECT_EQ(stored(*mine_, "streamKey"), "MY-KEY");
        // This user's own file at the path goes with its key, as always.
        ASSERT_EQ(mine_->saveFileAtPath(dir_.path()), std::nullopt);
        EXPECT_EQ(QRVStreamingPreset::initWithContentOfFile(path)->deleteFile(), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(stored(*mine_, "streamKey"), std::nullopt);
        mine_->setStreamKey("MY-KEY");
    }
}

} // namespace
