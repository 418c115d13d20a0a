#include "AtomicFile.h"
#include "NaturalCompare.h"
#include "support/OtherUser.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using qrvtest::TempDir;

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        out.push_back(e.path().filename());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PresetStoreFiles, WriteReplacesWholeAndLeavesNoTemporaryFile) {
    TempDir dir;
    const auto target = dir.path() + "/A.plist";
    ASSERT_FALSE(qrv::files::writeAtomically(dir.path(), "A.plist", qrv::bytesFromString("old")));
    ASSERT_FALSE(qrv::files::writeAtomically(dir.path(), "A.plist", qrv::bytesFromString("new content")));
    EXPECT_EQ(slurp(target), "new content");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"A.plist"});
}

TEST(PresetStoreFiles, ModeIsTheUmasksAndASymlinkIsReplacedNotFollowed) {
    TempDir dir;
    const auto outside = dir.path() + "/outside";
    { std::ofstream(outside) << "untouched"; }
    fs::create_directory(dir.path() + "/store");
    fs::create_symlink(outside, dir.path() + "/store/A.plist");

    const mode_t old = umask(022);
    auto err = qrv::files::writeAtomically(dir.path() + "/store", "A.plist", qrv::bytesFromString("x"));
    umask(old);
    ASSERT_FALSE(err);
    EXPECT_EQ(slurp(outside), "untouched");
    struct stat st {};
    ASSERT_EQ(lstat((dir.path() + "/store/A.plist").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(PresetStoreFiles, FailedWriteNamesThePathAndKeepsTheOldFile) {
    TempDir dir;
    // A folder in the place of the file: rename cannot replace it.
    fs::create_directory(dir.path() + "/A.plist");
    auto err = qrv::files::writeAtomically(dir.path(), "A.plist", qrv::bytesFromString("x"));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->domain, "NSPOSIXErrorDomain");
    EXPECT_NE(err->description.find(dir.path() + "/A.plist"), std::string::npos);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"A.plist"});

    auto missing = qrv::files::writeAtomically(dir.path() + "/none", "B.plist", {});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code, ENOENT);
}

TEST(PresetStoreFiles, ReadTakesRegularFilesUpToTheLimitOnly) {
    TempDir dir;
    { std::ofstream(dir.path() + "/small") << "12345"; }
    { std::ofstream(dir.path() + "/big") << std::string(11, 'x'); }
    fs::create_directory(dir.path() + "/dir");
    ASSERT_EQ(mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);

    struct Row {
        const char* name;
        int code;
    };
    for (const Row& row : {Row{"small", 0}, Row{"big", EFBIG}, Row{"dir", EISDIR}, Row{"fifo", EINVAL},
                           Row{"missing", ENOENT}}) {
        qrv::Bytes out;
        auto err = qrv::files::readRegularFile(dir.path() + "/" + row.name, 10, out);
        EXPECT_EQ(err ? err->code : 0, row.code) << row.name;
        if (!row.code) {
            EXPECT_EQ(qrv::stringFromBytes(out), "12345");
        } else {
            EXPECT_NE(err->description.find(row.name), std::string::npos);
        }
    }
}

TEST(PresetStoreFiles, NaturalOrder) {
    std::vector<std::string> names = {"Preset 10", "preset 2", "Preset 1", "b", "A", "a",
                                      "x02",       "x2",       "x1",       "Ä", "_"};
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return qrv::naturalCompare(a, b) < 0; });
    const std::vector<std::string> want = {"_",         "A",  "a",   "b",  "Preset 1", "preset 2",
                                           "Preset 10", "x1", "x02", "x2", "Ä"};
    EXPECT_EQ(names, want);
    EXPECT_EQ(qrv::naturalCompare("a", "a"), 0);
    EXPECT_LT(qrv::naturalCompare("x9", "x10"), 0);
    EXPECT_LT(qrv::naturalCompare("x99999999999999999999", "x100000000000000000000"), 0);
}

// In the shared presets folder a save replaces, and a delete removes, only a regular file of this
// user's, alone or not, and a save under a free name (a new preset) replaces nothing at all
// (EEXIST); anything else is left exactly as it was, with no temporary file beside it. A replaced
// file is never written through: a fresh one (new inode, 0644) takes its name, and its other name
// keeps what it held. Rows: what stands under the name, and the error code of the write and of
// the removal.
TEST(PresetStoreFiles, OnlyAFileOfThisUsersIsReplacedOrRemoved) {
    TempDir dir;
    const std::string name = "A.plist";
    const std::string target = dir.path() + "/" + name;
    const std::string outside = dir.path() + "/outside";
    struct Row {
        const char* what;
        std::function<void()> make;
        int code; // of a write that may replace a file of this user's; 0: replaced and removed
        bool needsRoot = false;
    };
    const Row rows[] = {
        {"nothing", [] {}, 0},
        {"this user's file", [&] { std::ofstream(target) << "old"; }, 0},
        {"this user's file that others may write",
         [&] {
             std::ofstream(target) << "old";
             ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
         },
         0},
        {"a second name of this user's file", [&] { fs::create_hard_link(outside, target); }, 0},
        {"a link", [&] { fs::create_symlink(outside, target); }, EPERM},
        {"a dangling link", [&] { fs::create_symlink(dir.path() + "/nowhere", target); }, EPERM},
        {"a folder", [&] { fs::create_directories(target + "/inside"); }, EISDIR},
        {"another user's file",
         [&] {
             std::ofstream(target) << "theirs";
             ASSERT_EQ(::chown(target.c_str(), 54321, 54321), 0);
         },
         EPERM, true},
    };
    for (const auto replace : {qrv::files::Replace::OnlyFileOfMine, qrv::files::Replace::Nothing}) {
        for (const auto& row : rows) {
            const bool newName = replace == qrv::files::Replace::Nothing;
            SCOPED_TRACE(std::string(row.what) + (newName ? ", new name" : ""));
            if (row.needsRoot && ::geteuid() != 0) {
                continue;
            }
            { std::ofstream(outside) << "outside"; }
            row.make();
            const auto before = entries(dir.path());
            struct stat was {};
            const bool taken = ::lstat(target.c_str(), &was) == 0;
            const std::string content = S_ISREG(was.st_mode) ? slurp(target) : "";
            const int code = !newName ? row.code : taken ? EEXIST : 0;

            const auto written =
                qrv::files::writeAtomically(dir.path(), name, qrv::bytesFromString("new"), replace);
            EXPECT_EQ(written ? written->code : 0, code);
            if (!code) {
                EXPECT_EQ(slurp(target), "new");
                struct stat now {};
                ASSERT_EQ(::lstat(target.c_str(), &now), 0);
                EXPECT_NE(now.st_ino, was.st_ino);
                EXPECT_EQ(now.st_mode & 07777, qrv::files::SharedFileMode);
                EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{name, "outside"}));
            } else {
                EXPECT_NE(written->description.find(target), std::string::npos) << written->description;
                EXPECT_EQ(entries(dir.path()), before);
                struct stat now {};
                ASSERT_EQ(::lstat(target.c_str(), &now), 0);
                EXPECT_EQ(now.st_ino, was.st_ino);
                EXPECT_EQ(S_ISREG(now.st_mode) ? slurp(target) : "", content);
            }
            EXPECT_EQ(slurp(outside), "outside");

            if (!newName) {
                const auto removed = qrv::files::removeFileOfMine(target);
                EXPECT_EQ(removed ? removed->code : 0, row.code);
                EXPECT_EQ(fs::exists(fs::symlink_status(target)), row.code != 0);
                EXPECT_EQ(slurp(outside), "outside");
            }
            fs::remove_all(target);
        }
    }
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"outside"});
}

// A file taken away from its name goes from the folder with every other name it has there: the
// entries that are that very file. Rows: what else stands in the folder or near it, and whether it
// stays. A link to the file is an entry of its own, neither removed nor followed.
TEST(PresetStoreFiles, EveryNameOfAFileInTheFolderGoesAndNothingElse) {
    TempDir dir;
    const std::string file = dir.path() + "/Mine.plist";
    { std::ofstream(file) << "content"; }
    fs::create_directory(dir.path() + "/sub");
    struct Row {
        const char* name;
        std::function<void(const std::string&)> make;
        bool stays;
    };
    const Row rows[] = {
        {"Second.plist", [&](const std::string& at) { fs::create_hard_link(file, at); }, false},
        {".hidden", [&](const std::string& at) { fs::create_hard_link(file, at); }, false},
        {"sub/Third.plist", [&](const std::string& at) { fs::create_hard_link(file, at); }, true},
        // Links to a name of the file that stays, so that a look that followed them would meet it.
        {"Link.plist",
         [&](const std::string& at) { fs::create_symlink(dir.path() + "/sub/Third.plist", at); }, true},
        {"Relative.plist", [&](const std::string& at) { fs::create_symlink("sub/Third.plist", at); }, true},
        {"Copy.plist", [&](const std::string& at) { std::ofstream(at) << "content"; }, true},
    };
    for (const auto& row : rows) {
        row.make(dir.path() + "/" + row.name);
    }

    std::optional<qrv::files::FileIdentity> removed;
    ASSERT_EQ(qrv::files::removeFileOfMine(file, &removed), std::nullopt);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->links, 4u); // its own name, the two others in the folder, one in sub
    EXPECT_EQ(qrv::files::removeEveryNameOf(dir.path(), *removed), std::nullopt);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string at = dir.path() + "/" + row.name;
        struct stat st {};
        EXPECT_EQ(::lstat(at.c_str(), &st) == 0, row.stays);
    }
    EXPECT_EQ(slurp(dir.path() + "/sub/Third.plist"), "content");
    EXPECT_EQ(slurp(dir.path() + "/Copy.plist"), "content");
    EXPECT_TRUE(fs::is_symlink(dir.path() + "/Link.plist"));
    EXPECT_TRUE(fs::is_symlink(dir.path() + "/Relative.plist"));
}

// The verdict on a read is the descriptor's: a link is not followed, and what fstat told of the
// file read comes back beside its bytes.
TEST(PresetStoreFiles, ReadWithoutFollowingALinkTellsWhatWasRead) {
    TempDir dir;
    { std::ofstream(dir.path() + "/file") << "bytes"; }
    fs::create_symlink(dir.path() + "/file", dir.path() + "/link");
    qrv::Bytes out;
    struct stat st {};
    ASSERT_FALSE(qrv::files::readRegularFileNoFollow(dir.path() + "/file", 10, out, st));
    EXPECT_EQ(qrv::stringFromBytes(out), "bytes");
    EXPECT_TRUE(qrv::files::isRegularFileOfMineAlone(st));

    auto err = qrv::files::readRegularFileNoFollow(dir.path() + "/link", 10, out, st);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, ELOOP);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_FALSE(qrv::files::isRegularFileOfMineAlone(st));

    fs::create_hard_link(dir.path() + "/file", dir.path() + "/second");
    ASSERT_FALSE(qrv::files::readRegularFileNoFollow(dir.path() + "/second", 10, out, st));
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_FALSE(qrv::files::isRegularFileOfMineAlone(st));
}

} // namespace

namespace {

// What another user gets when opening path for writing: 0, or the errno of the refusal.
int otherUsersWriteOpen(const std::string& path) {
    return qrvtest::asOtherUser([&] {
        const int fd = ::open(path.c_str(), O_WRONLY);
        return fd >= 0 ? 0 : errno;
    });
}

} // namespace

// In the shared folder a preset file is the user's alone whatever the umask: every user may read
// it, no other user may write it; and the verdict on it stays "this user's alone".
TEST(PresetStoreFiles, AFileOfTheSharedFolderIsWrittenSoThatNoOtherUserCanWriteIt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "acting as another user needs root";
    }
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    const std::string path = dir.path() + "/P.plist";
    for (const mode_t mask : {0000, 0002, 0022, 0077}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        {
            qrvtest::Umask umask(mask);
            ASSERT_FALSE(qrv::files::writeAtomically(dir.path(), "P.plist", qrv::bytesFromString("mine"),
                                                     qrv::files::Replace::OnlyFileOfMine));
        }
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_TRUE(qrv::files::isRegularFileOfMineAlone(st));
        EXPECT_EQ(otherUsersWriteOpen(path), EACCES);
        EXPECT_EQ(slurp(path), "mine");
    }
    // What the umask alone gives a file, the other user could write: the refusal above is the
    // mode's doing.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    EXPECT_EQ(otherUsersWriteOpen(path), 0);
}

// The one rule of whose a file is, judged from fstat's facts: a file is this user's alone only when
// it is a regular file of theirs, with one name, that neither its group nor others may write,
// whatever the group. No account database proves a group private: another account may have this
// user's primary group as its own and be listed nowhere. Every combination of mode, group, link
// count and owner; whatever is this user's is taken by a save or a delete, alone or not.
TEST(PresetStoreFiles, AFileIsThisUsersAloneOnlyWithoutGroupOrOtherWriteAndWithOneName) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another group or user needs root";
    }
    TempDir dir;
    const std::string path = dir.path() + "/P.plist";
    const std::string second = dir.path() + "/second";
    struct Mode {
        mode_t mode;
        bool noGroupOrOtherWrite;
    };
    const Mode modes[] = {{0644, true},  {0664, false}, {0646, false},
                          {0666, false}, {0640, true},  {0600, true}};
    struct Group {
        const char* what;
        gid_t gid;
    };
    // Root's primary group is its own here; nogroup is the primary group of "nobody".
    const Group groups[] = {{"own primary group", ::getegid()}, {"another group", 65534}};
    for (const auto& m : modes) {
        for (const auto& g : groups) {
            for (const int links : {1, 2}) {
                for (const bool mine : {true, false}) {
                    SCOPED_TRACE(std::to_string(m.mode) + ", " + g.what + ", " + std::to_string(links) +
                                 " link(s), " + (mine ? "mine" : "another user's"));
                    { std::ofstream(path) << "data"; }
                    if (links == 2) {
                        fs::create_hard_link(path, second);
                    }
                    ASSERT_EQ(::chown(path.c_str(), mine ? ::geteuid() : qrvtest::kOtherUser, g.gid), 0);
                    ASSERT_EQ(::chmod(path.c_str(), m.mode), 0);
                    qrv::Bytes out;
                    struct stat st {};
                    ASSERT_FALSE(qrv::files::readRegularFileNoFollow(path, 16, out, st));
                    const bool alone = m.noGroupOrOtherWrite && links == 1 && mine;
                    EXPECT_EQ(qrv::files::isRegularFileOfMineAlone(st), alone);
                    EXPECT_EQ(qrv::files::standingAt(path),
                              mine ? qrv::files::Standing::FileOfMine : qrv::files::Standing::Other);
                    fs::remove(path);
                    fs::remove(second);
                }
            }
        }
    }
}

namespace {

// Another user of the machine who watches a shared folder with inotify and, the moment a file
// appears in it, opens it for writing: a descriptor got that way outlives the rename that puts
// the file in place, and writes the finished file. Runs in a child process as kOtherUser.
class WriteOpener {
public:
    struct Tally {
        int seen = 0;   // files that appeared while it watched
        int opened = 0; // of those, opened for writing
    };

    explicit WriteOpener(const std::string& folder) {
        int ready[2];
        int stop[2];
        int result[2];
        if (::pipe(ready) != 0 || ::pipe(stop) != 0 || ::pipe(result) != 0) {
            throw std::runtime_error("pipe failed");
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            ::close(result[0]);
            ::_exit(watch(folder, ready[1], stop[0], result[1]));
        }
        ::close(ready[1]);
        ::close(stop[0]);
        ::close(result[1]);
        stop_ = stop[1];
        result_ = result[0];
        // Once it watches, every file that appears is seen.
        char byte = 0;
        watching_ = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~WriteOpener() { finish(); }
    WriteOpener(const WriteOpener&) = delete;
    WriteOpener& operator=(const WriteOpener&) = delete;

    bool watching() const { return watching_; }

    // Stops the watcher once it has dealt with what it was told of, and tells its tally.
    Tally finish() {
        if (child_ <= 0) {
            return tally_;
        }
        ::close(stop_);
        if (::read(result_, &tally_, sizeof tally_) != sizeof tally_) {
            tally_ = {-1, -1};
        }
        ::close(result_);
        ::waitpid(child_, nullptr, 0);
        child_ = -1;
        return tally_;
    }

private:
    static int watch(const std::string& folder, int ready, int stop, int result) {
        if (::setgid(qrvtest::kOtherUser) != 0 || ::setuid(qrvtest::kOtherUser) != 0) {
            return 2;
        }
        const int events = ::inotify_init1(IN_CLOEXEC);
        if (events < 0 || ::inotify_add_watch(events, folder.c_str(), IN_CREATE) < 0) {
            return 3;
        }
        if (::write(ready, "r", 1) != 1) {
            return 4;
        }
        Tally tally;
        alignas(struct inotify_event) char buffer[64 * 1024];
        for (;;) {
            pollfd fds[2] = {{events, POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                return 5;
            }
            // Events pending are dealt with before a stop is obeyed.
            if (!(fds[0].revents & POLLIN)) {
                break;
            }
            const ssize_t n = ::read(events, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                at += sizeof(struct inotify_event) + event->len;
                if (event->len == 0) {
                    continue;
                }
                ++tally.seen;
                const int fd = ::open((folder + "/" + event->name).c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ++tally.opened;
                    ::close(fd);
                }
            }
        }
        return ::write(result, &tally, sizeof tally) == sizeof tally ? 0 : 6;
    }

    pid_t child_ = -1;
    int stop_ = -1;
    int result_ = -1;
    bool watching_ = false;
    Tally tally_;
};

// The folder every user writes to, as the presets folder is, and whose files take the group of
// the other user (a setgid folder of a group the two users share): a file our umask leaves
// writable by its group is the other user's to write.
std::string sharedFolderOfAGroupWithTheOtherUser(const TempDir& dir) {
    const std::string shared = dir / "shared";
    if (::chmod(dir.path().c_str(), 0755) != 0 || ::mkdir(shared.c_str(), 0700) != 0 ||
        ::chown(shared.c_str(), 0, qrvtest::kOtherUser) != 0 || ::chmod(shared.c_str(), 03777) != 0) {
        throw std::runtime_error("cannot make the shared folder");
    }
    return shared;
}

constexpr int kSavesWatched = 300;

} // namespace

// Another user who opens each new file of the shared folder for writing the moment it appears
// never gets a descriptor of ours, whatever the umask (000, or 002 in a folder whose group they
// share): preset files and exports alike are created with a mode no other user can write.
TEST(PresetStoreFiles, AnotherUserWatchingTheFolderNeverOpensAFileOfOursForWriting) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "acting as another user needs root";
    }
    struct Row {
        const char* name;
        mode_t umask;
        qrv::files::Replace replace;
    };
    const Row rows[] = {
        {"preset file, umask 000", 0000, qrv::files::Replace::OnlyFileOfMine},
        {"preset file, umask 002", 0002, qrv::files::Replace::OnlyFileOfMine},
        {"export, umask 000", 0000, qrv::files::Replace::Anything},
        {"export, umask 002", 0002, qrv::files::Replace::Anything},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const std::string shared = sharedFolderOfAGroupWithTheOtherUser(dir);
        WriteOpener other(shared);
        ASSERT_TRUE(other.watching());
        {
            qrvtest::Umask umask(row.umask);
            for (int i = 0; i < kSavesWatched; ++i) {
                ASSERT_FALSE(qrv::files::writeAtomically(
                    shared, "P.plist", qrv::bytesFromString("save " + std::to_string(i)), row.replace));
            }
        }
        const auto tally = other.finish();
        EXPECT_EQ(tally.seen, kSavesWatched);
        EXPECT_EQ(tally.opened, 0);
        EXPECT_EQ(slurp(shared + "/P.plist"), "save " + std::to_string(kSavesWatched - 1));
    }
}

// The watcher above is quick enough to meet a file created as the umask alone would have it: it
// opens such files for writing under either umask.
TEST(PresetStoreFiles, TheWatchingUserOpensFilesTheUmaskLeavesWritable) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "acting as another user needs root";
    }
    for (const mode_t mask : {0000, 0002}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        TempDir dir;
        const std::string shared = sharedFolderOfAGroupWithTheOtherUser(dir);
        WriteOpener other(shared);
        ASSERT_TRUE(other.watching());
        {
            qrvtest::Umask umask(mask);
            for (int i = 0; i < kSavesWatched; ++i) {
                const std::string temp = shared + "/.loose-" + std::to_string(i);
                const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::write(fd, "x", 1), 1);
                ::close(fd);
                ASSERT_EQ(::rename(temp.c_str(), (shared + "/P.plist").c_str()), 0);
            }
        }
        const auto tally = other.finish();
        EXPECT_EQ(tally.seen, kSavesWatched);
        EXPECT_GT(tally.opened, 0);
    }
}
