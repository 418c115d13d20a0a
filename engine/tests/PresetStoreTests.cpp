// Runs inside tests/support/with-keyring (saving touches the keyring).
#include "KeyringTestSupport.h"
#include "PresetTestSupport.h"
#include "QRVKeychain.h"
#include "QRVStreamingPreset.h"
#include "QRVStreamingPresetController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using qrvtest::customPreset;
using qrvtest::readDict;
using qrvtest::readText;
using qrvtest::writeText;

// Counts the keyring entries a preset owns by asking for the accounts under its service name with
// ".streamKey" and with ".serverPassword" appended. A lookup that yields nothing adds zero, so a
// result of 0 means neither secret reached the keyring. The tests use it to show that a refused
// save or delete left the keyring untouched.
size_t itemsOf(const QRVStreamingPreset& p) {
    size_t n = 0;
    for (const char* account : {"streamKey", "serverPassword"}) {
        auto items = QRVKeychain::accountsForService(p.keychainServiceName() + "." + account);
        n += items ? items->size() : 0;
    }
    return n;
}

TEST(PresetStore, SaveFileCreatesTheFolderAndNamesTheFileAfterThePreset) {
    qrvtest::SupportDir support;
    qrvtest::LogCapture log;
    EXPECT_EQ(QRVStreamingPreset::locationPath(), support.presetsFolder());
    auto p = customPreset("My Preset");
    // A key no temporary folder's name can hold: the log names the folder.
    p->setStreamKey("store-test-key");
    ASSERT_EQ(p->saveFile(), std::nullopt);
    // The file sits directly inside the presets folder and is named after the preset plus
    // ".plist".
    const auto path = support.presetsFolder() + "/My Preset.plist";
    ASSERT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(p->fileName(), "My Preset.plist");
    EXPECT_EQ(p->sourcePath(), path);
    EXPECT_TRUE(log.contains("Streaming Preset: Saved (" + path + ")"));
    EXPECT_FALSE(log.contains("store-test-key"));
    // Made as the users of the machine share it: sticky, open to all.
    struct stat st {};
    ASSERT_EQ(::stat(support.presetsFolder().c_str(), &st), 0);
    // 07777 keeps the permission bits along with setuid, setgid and sticky; 01777 is the sticky
    // bit plus read, write and search for owner, group and others.
    EXPECT_EQ(st.st_mode & 07777, 01777u);
}

// Another program reads the folder with Python's plistlib; the file must be plain XML for it,
// without any secret.
TEST(PresetStore, ASavedFileIsReadableByPlistlibAndHoldsNoSecret) {
    qrvtest::TempDir dir;
    auto p = customPreset("Py");
    p->setStreamKey("SK-77");
    p->setAuthLogin("login");
    p->setAuthPassword("PW-77");
    ASSERT_EQ(p->saveFileAtPath(dir.path()), std::nullopt);
    int status = -1;
    // The Python line prints which of the keys "key" and "password" the file holds, then the
    // uniqueID, then the login. A nonzero status would mean plistlib could not parse the file.
    const auto out =
        qrvtest::run("python3 -c 'import plistlib,sys; d=plistlib.load(open(sys.argv[1],\"rb\")); "
                     "print(sorted(k for k in (\"key\",\"password\") if k in d), d[\"uniqueID\"], "
                     "d[\"login\"])' " +
                         qrvtest::shellQuote(dir / "Py.plist"),
                     &status);
    EXPECT_EQ(status, 0);
    // With no secret stored, the sorted list prints as "[]", so the whole line reads "[]
    // <uniqueID> login".
    EXPECT_EQ(out, "[] " + p->uniqueID() + " login\n");
}

TEST(PresetStore, VersionIsRaisedToOnePointFiveOnly) {
    qrvtest::TempDir dir;
    // 1.2 lies below 1.5 and must be saved as 1.5; 2.0 lies above it and must be kept. A version
    // is raised but never lowered.
    for (double v : {1.2, 2.0}) {
        auto p = customPreset("V");
        p->setVersion(v);
        ASSERT_EQ(p->saveFileAtPath(dir.path()), std::nullopt);
        const auto file = readDict(dir / "V.plist");
        const auto* saved = file.find("version");
        ASSERT_TRUE(saved && saved->number());
        EXPECT_EQ(*saved->number(), v < 1.5 ? 1.5 : v);
    }
}

TEST(PresetStore, FileNamesFromTheFolder) {
    qrvtest::TempDir dir;
    auto a = customPreset("x");
    ASSERT_EQ(a->saveFileAtPath(dir.path()), std::nullopt);
    // After the renames, one file has an upper-case extension and the other ends in ".plist"
    // twice.
    fs::rename(dir / "x.plist", dir / "A.PLIST");
    ASSERT_EQ(customPreset("y")->saveFileAtPath(dir.path()), std::nullopt);
    fs::rename(dir / "y.plist", dir / "x.plist.plist");

    // The expectations show that a name loses only a lower-case ".plist" suffix: "A.PLIST" keeps
    // its whole name, and "x.plist.plist" becomes "x". The indices rely on the listing putting
    // "A.PLIST" before "x".
    QRVStreamingPresetController controller(dir.path());
    auto presets = controller.presets();
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[0]->name(), "A.PLIST");
    EXPECT_EQ(presets[1]->name(), "x");
    // fileName() is derived from the name and not from the file that was read: here it is
    // "A.PLIST.plist", although the file on disk is "A.PLIST".
    EXPECT_EQ(presets[0]->fileName(), "A.PLIST.plist");

    // Deleting the preset read from x.plist.plist removes that file, not a file "x.plist".
    writeText(dir / "x.plist", "not ours");
    EXPECT_EQ(presets[1]->deleteFile(), std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "x.plist.plist"));
    EXPECT_EQ(readText(dir / "x.plist"), "not ours");
}

TEST(PresetStore, NamesThatAreNoSingleFileNameAreRefusedBeforeTheKeyring) {
    qrvtest::SupportDir support;
    // Each refusal says what is wrong with the name.
    struct Row {
        std::string name;
        int code;
        std::string says;
    };
    const std::string slash = "A preset name cannot hold “/”.";
    // Names made only of white space count as empty, and so do no-break and ideographic spaces.
    // The length limit is counted in bytes: 250 fails, while 249 plus the 6 bytes of ".plist"
    // gives 255 and is accepted below.
    const std::vector<Row> rows = {
        {"", EINVAL, "A preset name cannot be empty."},
        {"   ", EINVAL, "A preset name cannot be empty."},
        {"\t\n", EINVAL, "A preset name cannot be empty."},
        {"\u00a0\u2003\u3000", EINVAL, "A preset name cannot be empty."},
        {".", EINVAL, "A preset cannot be named “.”."},
        {"..", EINVAL, "A preset cannot be named “..”."},
        {"../evil", EINVAL, slash},
        {"a/b", EINVAL, slash},
        {std::string("a\0b", 3), EINVAL, "A preset name cannot hold a NUL character."},
        {std::string(250, 'n'), ENAMETOOLONG,
         "The preset name is too long for a file name: it can have at most 249 bytes (a letter outside "
         "English takes two or more)."},
    };
    for (const auto& row : rows) {
        auto p = customPreset(row.name);
        p->setStreamKey("secret");
        // The stream key is set before saving, so an item left in the keyring would show that the
        // name was checked too late.
        auto error = p->saveFile();
        ASSERT_TRUE(error) << row.name;
        EXPECT_EQ(error->domain, "NSPOSIXErrorDomain");
        EXPECT_EQ(error->code, row.code) << row.name;
        EXPECT_EQ(error->description, row.says);
        EXPECT_EQ(itemsOf(*p), 0u) << row.name;
        // Deleting refuses the same name with the same code, so a bad name never reaches the file
        // system through deletion either.
        auto deleted = p->deleteFile();
        ASSERT_TRUE(deleted) << row.name;
        EXPECT_EQ(deleted->code, row.code) << row.name;
    }
    // The "../evil" row must not have written a file outside the presets folder.
    EXPECT_FALSE(fs::exists(support.path() + "/Quorvel/evil.plist"));
    // Blanks around or among other characters stay part of the name.
    for (const std::string name : {" Studio ", "Studio  B", "\u3000x"}) {
        auto kept = customPreset(name);
        EXPECT_EQ(kept->saveFile(), std::nullopt) << name;
        EXPECT_TRUE(fs::exists(support.presetsFolder() + "/" + name + ".plist")) << name;
    }
    // 249 bytes + ".plist" is the longest name that fits.
    EXPECT_EQ(customPreset(std::string(249, 'n'))->saveFile(), std::nullopt);
}

// libplist copies text into XML as it is: a control character would make a file that other
// readers (plistlib among them) refuse. Such a preset is refused before anything is written.
TEST(PresetStore, TextsAnXMLFileCannotCarryAreRefusedBeforeTheKeyring) {
    qrvtest::SupportDir support;
    // Each login holds either a control byte, an escape sequence, or bytes that XML text cannot
    // carry.
    const std::vector<std::string> logins = {std::string("us\x01er"), std::string("a\x1b[2J"),
                                             std::string("\xef\xbf\xbe"), std::string("\xc3")};
    for (const auto& login : logins) {
        auto p = customPreset("Ctl");
        p->setAuthLogin(login);
        p->setStreamKey("secret");
        auto error = p->saveFile();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, EINVAL);
        // Neither a key nor a file is left for any refused login, so the text is checked before
        // both the keyring and the disk.
        EXPECT_EQ(itemsOf(*p), 0u);
        EXPECT_FALSE(fs::exists(p->locationPath() + "/Ctl.plist"));
    }
    // Tab, line feed and carriage return are text XML carries.
    auto p = customPreset("Ctl");
    p->setAuthLogin("a\tb\nc\rd");
    EXPECT_EQ(p->saveFile(), std::nullopt);
}

TEST(PresetStore, AFolderThatCannotBeMadeIsNamedAndNothingReachesTheKeyring) {
    qrvtest::SupportDir support;
    qrvtest::LogCapture log;
    // A plain file stands where the Quorvel folder has to be made, so creating the presets folder
    // fails.
    writeText(support.path() + "/Quorvel", "a file in the way");
    auto p = customPreset("P");
    p->setStreamKey("secret");
    auto error = p->saveFile();
    ASSERT_TRUE(error);
    // The description must name the folder that could not be made, so a user can find it.
    EXPECT_NE(error->description.find(support.presetsFolder()), std::string::npos) << error->description;
    EXPECT_TRUE(
        log.contains("Streaming Preset: Error: Cannot create folder (" + support.presetsFolder() + ")"));
    EXPECT_EQ(itemsOf(*p), 0u);

    // saveFileAtPath fails with ENOENT when its folder does not exist, and again nothing is stored
    // in the keyring first.
    auto missing = p->saveFileAtPath(support.path() + "/none");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code, ENOENT);
    EXPECT_EQ(itemsOf(*p), 0u);
}

// A file that gives no dictionary lists as a preset with the defaults and its reason; saving
// that preset must not replace what the file holds.
TEST(PresetStore, BrokenFilesListWithTheirReasonAndAreNeverOverwritten) {
    qrvtest::TempDir dir;
    qrvtest::LogCapture log;
    auto good = customPreset("Good");
    ASSERT_EQ(good->saveFileAtPath(dir.path()), std::nullopt);
    const std::string xml = readText(dir / "Good.plist");
    struct Row {
        std::string name;
        std::function<void(const std::string&)> make;
    };
    // Each row puts something at "<name>.plist" that gives no dictionary: nothing, the first half
    // of a good file, plain words, an array, a file of 16 MiB plus one byte (16777217 bytes), a
    // FIFO, or a folder. In the Huge row, the comma expression writes the file first and then
    // passes its path to resize_file.
    const std::vector<Row> rows = {
        {"Empty", [](const std::string& p) { writeText(p, ""); }},
        {"Truncated", [&](const std::string& p) { writeText(p, xml.substr(0, xml.size() / 2)); }},
        {"Text", [](const std::string& p) { writeText(p, "just some words"); }},
        {"Array", [](const std::string& p) { writeText(p, "<plist version=\"1.0\"><array/></plist>"); }},
        {"Huge", [](const std::string& p) { fs::resize_file((writeText(p, "x"), p), 16 * 1024 * 1024 + 1); }},
        {"Fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"Folder", [](const std::string& p) { fs::create_directory(p); }},
    };
    for (const auto& row : rows) {
        row.make(dir / (row.name + ".plist"));
    }
    // Every entry is listed, broken ones included: the seven rows plus Good.
    auto presets = QRVStreamingPresetController(dir.path()).presets();
    ASSERT_EQ(presets.size(), rows.size() + 1);
    for (const auto& p : presets) {
        if (p->name() == "Good") {
            EXPECT_EQ(p->loadError(), std::nullopt);
            continue;
        }
        const std::string path = dir / (p->name() + ".plist");
        ASSERT_TRUE(p->loadError()) << p->name();
        EXPECT_EQ(p->sourcePath(), path);
        // A broken preset carries default settings, and its video codec reads "None".
        EXPECT_EQ(p->videoCodecName(), "None") << p->name();
        EXPECT_TRUE(log.contains("Streaming Preset: Error: Cannot read streaming preset (" + path + ")"))
            << p->name();

        // Only regular files are read back for comparison. Opening a FIFO for reading would block
        // while no writer is present, and a folder has no text.
        const bool regular = fs::is_regular_file(path) && !fs::is_fifo(path);
        const auto before = regular ? readText(path) : std::string();
        p->setStreamKey("secret");
        // Saving over a broken source is refused, with the path in the message, and the secret
        // does not reach the keyring.
        auto error = p->saveFileAtPath(dir.path());
        ASSERT_TRUE(error) << p->name();
        EXPECT_NE(error->description.find(path), std::string::npos);
        EXPECT_EQ(itemsOf(*p), 0u) << p->name();
        if (regular) {
            // The file holds exactly what it held before, so a broken file is never replaced by
            // the defaults.
            EXPECT_EQ(readText(path), before) << p->name();
        }
    }
}

TEST(PresetStore, AMissingOrBadUniqueIDKeepsTheFreshOne) {
    qrvtest::TempDir dir;
    // Each file parses as a dictionary but has no usable uniqueID: one has none at all, one has a
    // number and one has an empty string.
    writeText(dir / "None.plist", "<plist version=\"1.0\"><dict><key>destination</key><string>srt</string>"
                                  "</dict></plist>");
    writeText(dir / "Number.plist", "<plist version=\"1.0\"><dict><key>uniqueID</key><integer>7</integer>"
                                    "</dict></plist>");
    writeText(dir / "Blank.plist", "<plist version=\"1.0\"><dict><key>uniqueID</key><string></string>"
                                   "</dict></plist>");
    for (const auto& p : QRVStreamingPresetController(dir.path()).presets()) {
        EXPECT_EQ(p->loadError(), std::nullopt) << p->name();
        // 36 is the length of a UUID in its hyphenated text form, so each preset kept a freshly
        // made identifier instead of the bad one.
        EXPECT_EQ(p->uniqueID().size(), 36u) << p->name();
    }
}

TEST(PresetStore, ABinaryPlistFromAnotherProgramLists) {
    qrvtest::TempDir dir;
    const std::string source = std::string(QRV_TEST_DATA_DIR) + "preset-plistlib-binary.plist";
    // The file must begin with the binary plist header, so the test really reads the binary form
    // and not XML.
    ASSERT_EQ(readText(source).substr(0, 8), "bplist00");
    fs::copy_file(source, dir / "Binary.plist");
    auto presets = QRVStreamingPresetController(dir.path()).presets();
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets[0]->loadError(), std::nullopt);
    EXPECT_EQ(presets[0]->name(), "Binary");
    // A non-empty destination shows that values inside the dictionary were read, not only the name
    // taken from the file.
    EXPECT_NE(presets[0]->destination(), "");
}

TEST(PresetStore, DeleteFileRemovesTheItemsAndTheFile) {
    qrvtest::SupportDir support;
    auto p = customPreset("Doomed");
    p->setStreamKey("sk");
    ASSERT_EQ(p->saveFile(), std::nullopt);
    // Only the stream key was set, so exactly one item exists.
    ASSERT_EQ(itemsOf(*p), 1u);
    // A new controller finds the preset by its identifier, so the deletion runs on a preset read
    // back from disk.
    auto listed = QRVStreamingPresetController().presetWithUniqueID(p->uniqueID());
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->deleteFile(), std::nullopt);
    EXPECT_FALSE(fs::exists(support.presetsFolder() + "/Doomed.plist"));
    EXPECT_EQ(itemsOf(*p), 0u);
    // Deleting again: the file counts as removed and no item is left to fail on.
    EXPECT_EQ(p->deleteFile(), std::nullopt);
}

// A preset file copied by hand keeps its identifier, and so names the same items as the file it was
// copied from. Deleting either, in either order, keeps the items while the other stands; deleting
// the last one removes them.
TEST(PresetStore, ItemsStayWhileAnotherFileOfThisUsersNamesThem) {
    qrvtest::SupportDir support;
    for (const bool originalFirst : {true, false}) {
        SCOPED_TRACE(originalFirst ? "the original first" : "the copy first");
        auto p = customPreset("Original");
        p->setStreamKey("shared-key");
        ASSERT_EQ(p->saveFile(), std::nullopt);
        fs::copy_file(support.presetsFolder() + "/Original.plist", support.presetsFolder() + "/Copy.plist");
        const auto listed = QRVStreamingPresetController().presets();
        ASSERT_EQ(listed.size(), 2u);
        ASSERT_EQ(listed[0]->uniqueID(), listed[1]->uniqueID());
        // Picks Original or Copy as the first to delete, depending on the run, whatever order the
        // listing returned them in.
        const auto& first =
            listed[listed[0]->name() == "Original" ? (originalFirst ? 0 : 1) : (originalFirst ? 1 : 0)];
        const auto& second = listed[&first == &listed[0] ? 1 : 0];

        EXPECT_EQ(first->deleteFile(), std::nullopt);
        EXPECT_FALSE(fs::exists(support.presetsFolder() + "/" + first->fileName()));
        EXPECT_EQ(itemsOf(*p), 1u);
        // Reading the surviving file again still gets the key from the keyring, so the shared item
        // was kept.
        const auto survivor = QRVStreamingPreset::initWithContentOfFile(second->sourcePath());
        EXPECT_EQ(survivor->streamKey(), "shared-key");

        EXPECT_EQ(second->deleteFile(), std::nullopt);
        EXPECT_EQ(itemsOf(*p), 0u);
        // Once both files are gone the folder lists nothing, and the item count above shows the
        // keyring is empty too.
        EXPECT_TRUE(QRVStreamingPresetController().presets().empty());
    }
}

// What would stop the file from going is looked at before the items go.
TEST(PresetStore, AFileThatCannotBeRemovedKeepsItsSecrets) {
    qrvtest::TempDir dir;
    qrvtest::LogCapture log;
    auto p = customPreset("Stuck");
    p->setStreamKey("sk");
    ASSERT_EQ(p->saveFileAtPath(dir.path()), std::nullopt);
    // A non-empty folder in the file's place cannot be unlinked.
    fs::remove(dir / "Stuck.plist");
    fs::create_directories(dir / "Stuck.plist/inside");
    auto error = p->deleteFile();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "NSPOSIXErrorDomain");
    EXPECT_TRUE(
        log.contains("Streaming Preset: Error: Cannot delete streaming preset (" + (dir / "Stuck.plist")));
    // The file was checked before anything else was removed, so the stream key is still in the
    // keyring.
    EXPECT_EQ(itemsOf(*p), 1u);
}

// A preset saved as new (a duplicate) takes the place of nothing: whatever stands at its name is
// refused before the keyring is touched, and stays as it was. With nothing there it is saved as
// saveFile() saves, its key in the keyring.
TEST(PresetStore, ANewFileTakesThePlaceOfNothing) {
    qrvtest::SupportDir support;
    const std::string at = support.presetsFolder() + "/New.plist";
    struct Row {
        const char* what;
        std::function<void()> make;
        // A row with needsRoot is skipped unless the test runs as root, since only root can hand a
        // file to another owner with chown.
        bool needsRoot = false;
    };
    const Row rows[] = {
        {"nothing", [] {}},
        {"this user's file", [&] { writeText(at, "mine"); }},
        {"a link", [&] { fs::create_symlink(support.presetsFolder() + "/nowhere", at); }},
        {"a folder", [&] { fs::create_directory(at); }},
        {"another user's file",
         [&] {
             writeText(at, "theirs");
             ASSERT_EQ(::chown(at.c_str(), 54321, 54321), 0);
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needsRoot && ::geteuid() != 0) {
            continue;
        }
        // The folder exists as the list found it.
        ASSERT_EQ(customPreset("Listed")->saveFile(), std::nullopt);
        row.make();
        struct stat was {};
        // lstat does not follow links, so the dangling symlink also counts as taken.
        const bool taken = ::lstat(at.c_str(), &was) == 0;
        auto p = customPreset("New");
        p->setStreamKey("new-key");

        const auto error = p->saveNewFile();

        // When nothing was there, the file's text holds no key, reading it back gets the key from
        // the keyring, and the preset is deleted so the next row starts clean.
        if (!taken) {
            EXPECT_EQ(error, std::nullopt);
            EXPECT_EQ(readText(at).find("new-key"), std::string::npos);
            EXPECT_EQ(QRVStreamingPreset::initWithContentOfFile(at)->streamKey(), "new-key");
            EXPECT_EQ(itemsOf(*p), 1u);
            ASSERT_EQ(p->deleteFile(), std::nullopt);
            continue;
        }
        // Joining domain and code into one string puts the actual outcome into the failure
        // message, or "saved" when there was no error.
        EXPECT_EQ(error ? error->domain + " " + std::to_string(error->code) : "saved",
                  "NSPOSIXErrorDomain " + std::to_string(EEXIST));
        EXPECT_EQ(itemsOf(*p), 0u);
        // A refused new file leaves the preset with no source path.
        EXPECT_EQ(p->sourcePath(), "");
        struct stat now {};
        ASSERT_EQ(::lstat(at.c_str(), &now), 0);
        // The same inode and owner show the entry was neither replaced nor made again.
        EXPECT_EQ(now.st_ino, was.st_ino);
        EXPECT_EQ(now.st_uid, was.st_uid);
        if (S_ISREG(now.st_mode)) {
            EXPECT_EQ(readText(at), row.needsRoot ? "theirs" : "mine");
        }
        // Clears whatever the row made, including the folder and the link, before the next row.
        fs::remove_all(at);
    }
}

TEST(PresetStore, AFailedWriteIsReportedNotLoggedAsSuccess) {
    qrvtest::TempDir dir;
    // A non-empty folder at the target's name makes the final step of the write fail.
    fs::create_directories(dir / "Blocked.plist/inside");
    auto p = customPreset("Blocked");
    auto error = p->saveFileAtPath(dir.path());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "NSPOSIXErrorDomain");
    // Dereferencing the first entry is sound because the folder still holds Blocked.plist, and it
    // must be the only entry.
    EXPECT_EQ(fs::directory_iterator(dir.path())->path().filename(), "Blocked.plist"); // no temporary left
}

// Other programs list the folder while we save: they must never see a torn file.
TEST(PresetStore, ListingBesideRepeatedSavesNeverSeesATornFile) {
    qrvtest::TempDir dir;
    auto p = customPreset("Busy");
    // A 2000-byte login makes each file long enough that a partly written file could be seen.
    p->setAuthLogin(std::string(2000, 'l'));
    ASSERT_EQ(p->saveFileAtPath(dir.path()), std::nullopt);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, listings{0};
    std::thread reader([&] {
        while (!done) {
            for (const auto& listed : QRVStreamingPresetController(dir.path()).presets()) {
                // A load error or a different identifier means the reader saw a file that was not
                // whole.
                if (listed->loadError() || listed->uniqueID() != p->uniqueID()) {
                    ++torn;
                }
            }
            ++listings;
        }
    });
    for (int i = 0; i < 500; ++i) {
        // Changing the bitrate on each round gives every save different content.
        p->setVideoBitrate(static_cast<uint64_t>(i));
        ASSERT_EQ(p->saveFileAtPath(dir.path()), std::nullopt);
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    // At least one listing must have run, or checking torn against zero would prove nothing.
    EXPECT_GT(listings, 0);
}

} // namespace
