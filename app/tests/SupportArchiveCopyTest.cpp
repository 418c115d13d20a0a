// Support archive: the copy routine, its placement rule and the secrets filter.
#include "SecretsFilter.h"
#include "SupportArchiveTestSupport.h"
#include "SupportFileCopier.h"

#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace supporttest;
namespace fs = std::filesystem;

namespace {

// Each test gets fresh src and out folders and a copier that logs to a LogLines sink with no
// guarded folders.
class CopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        src = fs::path(dir.filePath("src").toStdString());
        out = fs::path(dir.filePath("out").toStdString());
        fs::create_directories(src);
        fs::create_directories(out);
    }
    void TearDown() override {
        // The error_code form keeps a failed removal, for example of a fifo or a bound socket,
        // from throwing during TearDown.
        std::error_code ec;
        fs::remove_all(dir.path().toStdString(), ec);
    }
    void file(const fs::path& path, const QByteArray& bytes = "x") {
        write(QString::fromStdString(path.string()), bytes);
    }
    QStringList listing(const fs::path& folder) const {
        return entriesIn(QString::fromStdString(folder.string()));
    }

    QTemporaryDir dir;
    fs::path src, out;
    LogLines log;
    // Declared after log, because members are built in declaration order and the copier needs
    // log.sink() from a built object.
    SupportFileCopier copier{log.sink(), {}};
};

// By bytes: a file name need not be UTF-8.
QByteArray readPath(const fs::path& path) {
    // Binary mode returns the bytes unchanged. A missing file opens in a failed state and gives an
    // empty array, which the checks tell apart from content.
    std::ifstream in(path, std::ios::binary);
    return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

} // namespace

// A target folder is made only when at least one item lands in it. The ".app" bundle is not
// copied, so "Only Bundles" and "Empty" leave no folder. A single folder item placed under its own
// name gives "Streaming Presets/a.plist", not a second nested "Streaming Presets".
TEST_F(CopyTest, PlacementRule) {
    file(src / "one.log");
    file(src / "two.log");
    fs::create_directories(src / "Tool.app");
    file(src / "Tool.app" / "binary");
    fs::create_directories(src / "Streaming Presets");
    file(src / "Streaming Presets" / "a.plist");

    copier.placeItems({src / "Streaming Presets"}, out, "Streaming Presets");
    copier.placeItems({src / "one.log", src / "two.log", src / "Tool.app"}, out, "Crash Logs");
    copier.placeItems({src / "Tool.app"}, out, "Only Bundles");
    copier.placeItems({}, out, "Empty");
    EXPECT_EQ(listing(out), QStringList({"Crash Logs", "Streaming Presets"}));
    EXPECT_EQ(listing(out / "Crash Logs"), QStringList({"one.log", "two.log"}));
    EXPECT_EQ(listing(out / "Streaming Presets"), QStringList({"a.plist"}));
}

TEST_F(CopyTest, FolderRules) {
    const fs::path bundleOnly = src / "Junk";
    file(bundleOnly / ".DS_Store");
    fs::create_directories(bundleOnly / "Tool.app");
    // A folder holding only ".DS_Store" and a bundle produces nothing at all in out.
    EXPECT_FALSE(copier.copyItem(bundleOnly, out / "Junk"));
    EXPECT_TRUE(listing(out).isEmpty());

    const fs::path folder = src / ".config";
    file(folder / ".hidden.cfg", "hidden");
    file(folder / "empty.txt", "");
    file(folder / "sub" / "deep.txt", "deep");
    file(folder / "name\nwith newline", "nl");
    // This name is not valid UTF-8, so it is made through fopen on the raw bytes rather than
    // through QString.
    const std::string invalid = "invalid-\xff\xfe";
    {
        std::FILE* f = std::fopen((folder / invalid).c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs("raw", f);
        std::fclose(f);
    }
    // An existing file is replaced and an existing folder merged into.
    file(out / "config" / "hidden.cfg", "old");
    file(out / "config" / "kept.txt", "kept");
    // The copy lands in "config", not "placeholder": the source's name gives the place, and a
    // leading dot is dropped at every level (".hidden.cfg" becomes "hidden.cfg"). Empty files,
    // nested folders, newlines and non-UTF-8 bytes in names all survive.
    EXPECT_FALSE(copier.copyItem(folder, out / "placeholder"));
    EXPECT_EQ(readPath(out / "config" / "hidden.cfg"), "hidden");
    EXPECT_EQ(readPath(out / "config" / "kept.txt"), "kept");
    EXPECT_EQ(readPath(out / "config" / "empty.txt"), "");
    EXPECT_EQ(readPath(out / "config" / "sub" / "deep.txt"), "deep");
    EXPECT_EQ(readPath(out / "config" / "name\nwith newline"), "nl");
    EXPECT_EQ(readPath(out / "config" / invalid), "raw");
}

TEST_F(CopyTest, LinksFifosAndSockets) {
    const fs::path folder = src / "Logs";
    fs::create_directories(folder / "loop");
    // If the walk followed this link, it would climb back to "Logs" and recurse without end.
    fs::create_symlink("..", folder / "loop" / "up");
    fs::create_symlink("/etc/passwd", folder / "passwd");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    file(folder / "real.log", "real");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const auto sockPath = (folder / "sock").string();
    std::strncpy(addr.sun_path, sockPath.c_str(), sizeof addr.sun_path - 1);
    // The socket counts only when its path fits in sun_path and bind succeeds, so a long temporary
    // path skips the socket check rather than failing it.
    const bool bound = sockPath.size() < sizeof addr.sun_path &&
                       ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;

    // Links inside a folder are copied as links with the same target, whether relative or
    // absolute, and never followed. Fifos and sockets are left out.
    EXPECT_FALSE(copier.copyItem(folder, out / "Logs"));
    EXPECT_TRUE(fs::is_symlink(out / "Logs" / "loop" / "up"));
    EXPECT_EQ(fs::read_symlink(out / "Logs" / "loop" / "up"), "..");
    EXPECT_TRUE(fs::is_symlink(out / "Logs" / "passwd"));
    EXPECT_EQ(readPath(out / "Logs" / "real.log"), "real");
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "Logs" / "fifo")));
    if (bound) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(out / "Logs" / "sock")));
    }
    ::close(sock);

    // A top-level link is followed once: its target's content under the link's name.
    fs::create_symlink(folder / "real.log", src / "current.log");
    EXPECT_FALSE(copier.copyItem(src / "current.log", out / "current.log"));
    EXPECT_FALSE(fs::is_symlink(out / "current.log"));
    EXPECT_EQ(readPath(out / "current.log"), "real");
    // A top-level link loop and a vanished item are passed over.
    fs::create_symlink(src / "self", src / "self");
    EXPECT_FALSE(copier.copyItem(src / "self", out / "self"));
    EXPECT_FALSE(copier.copyItem(src / "gone.log", out / "gone.log"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "self")));
}

TEST_F(CopyTest, GuardedFolderIsNeverCopied) {
    const fs::path keyrings = src / "keyrings";
    file(keyrings / "login.keyring", "KEYRING-MARKER");
    fs::create_symlink(keyrings, src / "innocent");
    // keyrings is guarded. Neither a link whose target is that folder nor a file inside it may
    // bring the marker into out, and the log gets an entry naming a protected folder.
    const SupportFileCopier guarded(log.sink(), {keyrings});
    guarded.placeItems({src / "innocent", keyrings / "login.keyring"}, out, "Additional files");
    // Every regular file under out is scanned for the marker, so the check holds whatever names
    // the copier chose.
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        EXPECT_FALSE(entry.is_regular_file() && readPath(entry.path()).contains("KEYRING-MARKER"))
            << entry.path();
    }
    EXPECT_TRUE(log.has(1, "protected folder"));
}

TEST_F(CopyTest, PresetsAndSettingsAreFiltered) {
    const fs::path presets = src / "Streaming Presets";
    fs::create_directories(presets);
    fs::copy_file(dataPath("presets/with-secrets.plist").toStdString(), presets / "Studio.plist");
    file(presets / "notes.plist", "this is not a property list");
    // With the Presets filter, a property list is rewritten without its secrets. A file that does
    // not parse as one is not copied and is named in the log.
    EXPECT_FALSE(copier.copyItem(presets, out / "Streaming Presets", SupportFileCopier::Filter::Presets));
    const QByteArray copied = readPath(out / "Streaming Presets" / "Studio.plist");
    EXPECT_FALSE(copied.contains("FIXTURE-SECRET"));
    EXPECT_FALSE(fs::exists(out / "Streaming Presets" / "notes.plist"));
    EXPECT_TRUE(log.has(1, "notes.plist"));
    const auto preset = qrv::plist::readFile((out / "Streaming Presets" / "Studio.plist").string());
    ASSERT_TRUE(preset && preset->dict());
    const auto& d = *preset->dict();
    EXPECT_EQ(*d.find("uniqueID")->string(), "6F1C2B3A-0000-4000-8000-00000000F1C5");
    // The host, port and latency stay, while the login and the passphrase and streamid values
    // become "***".
    EXPECT_EQ(*d.find("url")->string(),
              "srt://***@ingest.example.com:9000?passphrase=***&streamid=***&latency=200");
    EXPECT_EQ(*d.find("login")->string(), "fixture-login");
    EXPECT_EQ(*d.find("event")->dict()->find("title")->string(), "Fixture Event");
    // Secret keys are removed outright rather than masked, at the top level and, as the next check
    // shows, inside the nested "event" dictionary.
    for (const char* key : {"key", "password", "accessToken", "refreshToken"}) {
        EXPECT_FALSE(d.contains(key)) << key;
    }
    EXPECT_FALSE(d.find("event")->dict()->contains("fb_postToAccessToken"));

    fs::copy_file(dataPath("settings/com.quorvelmedia.Velloria.ini").toStdString(),
                  src / "com.quorvelmedia.Velloria.ini");
    file(src / "com.quorvelmedia.cache.bin", "FIXTURE-SECRET");
    // With the Settings filter, an ini file keeps its section headers and non-secret keys while
    // secret values vanish. A file the filter cannot handle is left out and logged.
    copier.placeItems({src / "com.quorvelmedia.Velloria.ini", src / "com.quorvelmedia.cache.bin"}, out,
                      "User Preferences", SupportFileCopier::Filter::Settings);
    const QByteArray ini = readPath(out / "User Preferences" / "com.quorvelmedia.Velloria.ini");
    EXPECT_FALSE(ini.contains("FIXTURE-SECRET"));
    EXPECT_TRUE(ini.contains("technicalLogLevel=2"));
    EXPECT_TRUE(ini.contains("bucket=fixture-bucket"));
    EXPECT_TRUE(ini.contains("[Upload]"));
    EXPECT_FALSE(fs::exists(out / "User Preferences" / "com.quorvelmedia.cache.bin"));
    EXPECT_TRUE(log.has(1, "com.quorvelmedia.cache.bin"));
}

TEST(SecretsFilterTest, SettingKeysAndAddresses) {
    for (const char* key : {"DeskAPIToken", "S3AccessKeyID", "S3SecretAccessKey", "B2Credential", "password",
                            "SRTPassphrase", "apiKey", "refresh_TOKEN"}) {
        // Matching ignores case and naming style: "refresh_TOKEN" is secret while "api_version"
        // and "supportDeskAddress" are not.
        EXPECT_TRUE(SecretsFilter::isSecretSettingKey(key)) << key;
    }
    for (const char* key : {"technicalLogLevel", "bucket", "supportDeskAddress", "api_version"}) {
        EXPECT_FALSE(SecretsFilter::isSecretSettingKey(key)) << key;
    }
    // maskURL masks the login before the last "@" that comes ahead of the first "/" ("a@b@"
    // becomes "***@"). An "@" after that "/" is kept. Values of streamid and passphrase are masked
    // whatever their letter case or percent-encoding, running to the next "&" or the end, "#"
    // included.
    const std::pair<QString, QString> urls[] = {
        {"rtmp://user:pw@live.example.com/app", "rtmp://***@live.example.com/app"},
        {"rtmp://live.example.com/app", "rtmp://live.example.com/app"},
        {"srt://h:9000?streamid=x&passphrase=s3cr3t&latency=1",
         "srt://h:9000?streamid=***&passphrase=***&latency=1"},
        {"srt://h:9000?mode=caller&streamid=publish:KEY", "srt://h:9000?mode=caller&streamid=***"},
        {"srt://h:9000?StreamID=publish:KEY&pass%70hrase=s#f", "srt://h:9000?StreamID=***&pass%70hrase=***"},
        {"srt://h:9000?PASSPHRASE=a#frag", "srt://h:9000?PASSPHRASE=***"},
        {"srt://h:9000?streamid=#!::r=live/KEY,m=publish&latency=1", "srt://h:9000?streamid=***&latency=1"},
        {"https://a@b@host/p?q=@", "https://***@host/p?q=@"},
        // Masking the stream identifier shows what stood behind its "/" as a login.
        {"srt://streamid=a/b&x=1@passphrase=s3cr3t", "srt://***@passphrase=***"},
        // The login is taken as written before any value is masked.
        {"s://streamid=x@y/z@h", "s://***@y/z@h"},
        // A masked stream identifier takes the "/" that ended a second login with it.
        {"s://x=1@streamid=a/b@c&d@e/f", "s://***@e/f"},
        {"srt://h?streamid=&passphrase=", "srt://h?streamid=***&passphrase=***"},
        {"plain text with @ sign", "plain text with @ sign"},
    };
    for (const auto& [in, expected] : urls) {
        EXPECT_EQ(SecretsFilter::maskURL(in), expected) << in.toStdString();
    }
    // An empty dictionary still gives a result, not nullopt.
    const auto plist =
        SecretsFilter::filterSettingsPlist(QByteArray::fromStdString(qrv::plist::toXML(qrv::plist::Dict{})));
    EXPECT_TRUE(plist.has_value());
    qrv::plist::Dict nested;
    nested.set("S3SecretAccessKey", "FIXTURE-SECRET");
    nested.set("bucket", "b");
    qrv::plist::Dict top;
    // Secret keys are removed at any depth: the nested S3SecretAccessKey goes, while its sibling
    // bucket stays.
    top.set("upload", nested);
    top.set("DeskAPIToken", "FIXTURE-SECRET");
    const auto filtered =
        SecretsFilter::filterSettingsPlist(QByteArray::fromStdString(qrv::plist::toXML(top)));
    ASSERT_TRUE(filtered);
    EXPECT_FALSE(filtered->contains("FIXTURE-SECRET"));
    EXPECT_TRUE(filtered->contains("bucket"));
    // A ".json" name is not handled as settings, and a plist whose root is an array is rejected as
    // a preset. Both give nullopt.
    EXPECT_EQ(SecretsFilter::filterSettingsFile("x.json", "{}"), std::nullopt);
    EXPECT_EQ(SecretsFilter::filterPresetFile("<plist><array/></plist>"), std::nullopt);
}

// Each masked stream identifier frees the next login, which ends where the next identifier
// starts: 40,000 logins in a row, all masked, and what follows the last one kept.
TEST(SecretsFilterTest, LongChainOfLogins) {
    // "streamid=/&a=b@" is 15 characters, so 40,000 repeats give about 600,000 characters of
    // input.
    const int repeats = 40000;
    const QString tail = "host/live?latency=1&streamid=KEY";
    // The texts run to 600 KB: a failure shows how they begin.
    const auto expectMasked = [](const QString& in, const QString& expected) {
        const QString masked = SecretsFilter::maskURL(in);
        EXPECT_TRUE(masked == expected)
            << "got " << masked.left(120).toStdString() << "… of " << masked.size()
            << " characters, expected " << expected.left(120).toStdString();
    };
    expectMasked("s://" + QString("streamid=/&a=b@").repeated(repeats) + tail,
                 "s://***@host/live?latency=1&streamid=***");
    // Without a secret item to mask, the first "/" ends the login part, which holds no "@".
    const QString plain = "s://" + QString("name=/&a=b@").repeated(repeats) + tail;
    // The expected text is the input with only the final "streamid=KEY" in the query masked.
    expectMasked(plain, QString(plain).replace("streamid=KEY", "streamid=***"));
}
