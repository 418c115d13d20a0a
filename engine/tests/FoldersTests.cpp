#include "Folders.h"
#include "PrivateTemporaryFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace folders = qrv::folders;

// Each test sets the environment it needs; the suite owns its process.
class Folders : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                              "QRV_SYSTEM_SUPPORT_DIR", "TMPDIR", "XDG_DESKTOP_DIR"}) {
            unsetenv(v);
        }
        setenv("HOME", (root + "/home").c_str(), 1);
    }
    qrvtest::TempDir dir;
    std::string root = dir.path();
};

TEST_F(Folders, DefaultsUnderHome) {
    EXPECT_EQ(folders::homeDir(), root + "/home");
    EXPECT_EQ(folders::userSupportDir(), root + "/home/.local/share");
    EXPECT_EQ(folders::preferencesDir(), root + "/home/.config");
    EXPECT_EQ(folders::logsDir(), root + "/home/.local/state");
    EXPECT_EQ(folders::cachesDir(), root + "/home/.cache");
    EXPECT_EQ(folders::libraryDir("Quorvel"), root + "/home/.local/share/Quorvel");
    EXPECT_EQ(folders::systemSupportDir(), "/var/lib");
    EXPECT_EQ(folders::temporaryDir(), "/tmp");
}

TEST_F(Folders, EnvironmentOverridesWhenAbsolute) {
    const struct {
        const char* variable;
        std::function<std::string()> folder;
        const char* fallback;
    } cases[] = {
        {"XDG_DATA_HOME", folders::userSupportDir, "/home/.local/share"},
        {"XDG_CONFIG_HOME", folders::preferencesDir, "/home/.config"},
        {"XDG_STATE_HOME", folders::logsDir, "/home/.local/state"},
        {"XDG_CACHE_HOME", folders::cachesDir, "/home/.cache"},
    };
    for (const auto& c : cases) {
        setenv(c.variable, "/elsewhere/x", 1);
        EXPECT_EQ(c.folder(), "/elsewhere/x") << c.variable;
        // A relative value is ignored, as the XDG rules say.
        setenv(c.variable, "relative/x", 1);
        EXPECT_EQ(c.folder(), root + c.fallback) << c.variable;
        unsetenv(c.variable);
    }
    setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(folders::libraryDir("Caches2"), "/data/Caches2");
    setenv("QRV_SYSTEM_SUPPORT_DIR", (root + "/system").c_str(), 1);
    EXPECT_EQ(folders::systemSupportDir(), root + "/system");
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(folders::temporaryDir(), "/var/tmp");
}

TEST_F(Folders, JoinTable) {
    const struct {
        const char *a, *b, *joined;
    } cases[] = {
        {"/var/lib", "Quorvel", "/var/lib/Quorvel"},
        {"/var/lib/", "/Quorvel", "/var/lib/Quorvel"},
        {"/", "x", "/x"},
        {"", "x", "x"},
        {"/a", "", "/a"},
        {"/a//", "b/c", "/a/b/c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(folders::join(c.a, c.b), c.joined) << c.a << " + " << c.b;
    }
}

TEST_F(Folders, EnsureDirectoryMakesParents) {
    const std::string path = root + "/system/Quorvel/Streaming Presets";
    EXPECT_EQ(folders::ensureDirectory(path), std::nullopt);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // A second call finds it there.
    EXPECT_EQ(folders::ensureDirectory(path), std::nullopt);
}

// The shared presets folder as the set-up script makes it, whatever the umask: sticky and open to
// every user, its missing parents open to read only. One that exists is left as it is.
TEST_F(Folders, EnsureSharedDirectoryMakesItStickyAndOpenWhateverTheUmask) {
    for (const mode_t mask : {0000, 0002, 0022, 0077}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        const std::string top = root + "/shared" + std::to_string(mask);
        const std::string path = top + "/Quorvel/Streaming Presets";
        const mode_t saved = ::umask(mask);
        const auto error = folders::ensureSharedDirectory(path);
        ::umask(saved);
        ASSERT_EQ(error, std::nullopt);
        for (const auto& [folder, mode] :
             {std::pair<std::string, mode_t>{path, 01777}, {top + "/Quorvel", 0755}, {top, 0755}}) {
            struct stat st {};
            ASSERT_EQ(stat(folder.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
            EXPECT_EQ(st.st_mode & 07777, mode) << folder;
        }
    }
    const std::string existing = root + "/existing";
    ASSERT_EQ(mkdir(existing.c_str(), 0700), 0);
    EXPECT_EQ(folders::ensureSharedDirectory(existing), std::nullopt);
    struct stat st {};
    ASSERT_EQ(stat(existing.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    std::ofstream(root + "/file") << "x";
    const auto inTheWay = folders::ensureSharedDirectory(root + "/file/below");
    ASSERT_TRUE(inTheWay);
    EXPECT_EQ(inTheWay->code, ENOTDIR);
}

TEST_F(Folders, EnsureDirectoryReportsAFileInTheWay) {
    std::ofstream(root + "/file") << "x";
    for (const std::string& path : {root + "/file", root + "/file/below"}) {
        const auto error = folders::ensureDirectory(path);
        ASSERT_TRUE(error) << path;
        EXPECT_EQ(error->domain, qrv::POSIXErrorDomain);
        EXPECT_EQ(error->code, ENOTDIR) << path;
        EXPECT_EQ(error->failureReason, path);
        EXPECT_NE(error->description.find(path), std::string::npos);
    }
    const auto empty = folders::ensureDirectory("");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->code, ENOENT);
}

TEST_F(Folders, DesktopFromVariableUserDirsOrHome) {
    EXPECT_EQ(folders::desktopDir(), root + "/home/Desktop");
    const std::string config = root + "/home/.config";
    ASSERT_EQ(folders::ensureDirectory(config), std::nullopt);
    const struct {
        const char* line;
        std::string desktop;
    } cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Bureau\"", root + "/home/Bureau"},
        {"XDG_DESKTOP_DIR=\"/srv/desk\"", "/srv/desk"},
        // Relative or unquoted values are not the file's form: the default stands.
        {"XDG_DESKTOP_DIR=\"desk\"", root + "/home/Desktop"},
        {"XDG_DESKTOP_DIR=$HOME/Bureau", root + "/home/Desktop"},
    };
    for (const auto& c : cases) {
        std::ofstream(config + "/user-dirs.dirs") << "# written by xdg-user-dirs-update\n" << c.line << "\n";
        EXPECT_EQ(folders::desktopDir(), c.desktop) << c.line;
    }
    setenv("XDG_DESKTOP_DIR", "/elsewhere/desk", 1);
    EXPECT_EQ(folders::desktopDir(), "/elsewhere/desk");
}

} // namespace

// The program's own temporary folder: a new name inside the temporary folder, open to the user
// alone whatever the umask, gone with all it holds when its owner lets it go; "/tmp" takes it
// when the temporary folder cannot, and says why.
TEST_F(Folders, PrivateTemporaryFolderIsTheUsersAloneAndGoesWithItsOwner) {
    const std::string notAFolder = root + "/a-file";
    std::ofstream(notAFolder) << "x";
    const struct {
        const char* what;
        std::string tmpdir;
        std::string inside;
        bool error;
    } cases[] = {
        {"the temporary folder", root, root + "/", false},
        {"a temporary folder that is a file", notAFolder, "/tmp/", true},
        {"a temporary folder that is missing", root + "/missing", "/tmp/", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("TMPDIR", c.tmpdir.c_str(), 1);
        const mode_t saved = ::umask(0);
        std::string path;
        {
            const qrv::PrivateTemporaryFolder first;
            const qrv::PrivateTemporaryFolder second;
            ::umask(saved);
            ASSERT_TRUE(first.isValid());
            path = first.path();
            EXPECT_EQ(path.rfind(c.inside, 0), 0u) << path;
            EXPECT_NE(path, second.path());
            EXPECT_EQ(first.error().has_value(), c.error);
            struct stat st {};
            ASSERT_EQ(::lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0700u);
            EXPECT_EQ(st.st_uid, ::geteuid());
            ASSERT_EQ(folders::ensureDirectory(path + "/inner"), std::nullopt);
            std::ofstream(path + "/inner/file") << "x";
            ASSERT_EQ(::symlink(root.c_str(), (path + "/link").c_str()), 0);
        }
        struct stat st {};
        EXPECT_NE(::lstat(path.c_str(), &st), 0);
        EXPECT_EQ(errno, ENOENT);
        EXPECT_EQ(::lstat(notAFolder.c_str(), &st), 0) << "a link inside is removed, never followed";
    }
    unsetenv("TMPDIR");
}
