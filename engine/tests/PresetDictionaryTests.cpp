#include "Plist.h"
#include "QRVStreamingPreset.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qrv::plist {
// Failures show dictionaries as the XML they would be written as.
void PrintTo(const Dict& d, std::ostream* os) {
    *os << toXML(d);
}
} // namespace qrv::plist

using qrv::Bytes;
using qrv::plist::Dict;
using qrv::plist::Value;

namespace {

std::string dataDir() {
    return QRV_TEST_DATA_DIR;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> keysOf(const Dict& d) {
    std::vector<std::string> keys;
    for (const auto& e : d) {
        keys.push_back(e.key);
    }
    return keys;
}

// A dictionary from the body of an XML property list's top-level <dict>.
Dict xmlDict(const std::string& body) {
    auto v = qrv::plist::read("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" +
                              body + "</dict></plist>");
    EXPECT_TRUE(v && v->dict()) << body;
    return v && v->dict() ? *v->dict() : Dict();
}

using qrvtest::TempDir;

std::shared_ptr<QRVStreamingPreset> fullPreset() {
    auto p = std::make_shared<QRVStreamingPreset>();
    p->setName("Full");
    p->setDestination("custom");
    p->setUrl(qrv::Url::parse("rtmps://user:pa%20ss@host.example:443/live/app?token=abc"));
    p->setStreamKey("stream-key-ü");
    p->setTransportProtocol("udp");
    p->setUseBackupServer(true);
    p->setAuthLogin("login");
    p->setAuthPasswordData(Bytes{1, 2, 3, 0, 255});
    p->setVideoCodecName("HEVC");
    p->setVideoBitrate(51000);
    p->setVideoFramerate(29.97);
    p->setVideoWidth(3840);
    p->setVideoHeight(2160);
    p->setVideoEncoderProfileName("Main@5.1");
    p->setVideoQualityIndex(3);
    p->setAudioCodecName("AAC");
    p->setAudioSamplerate(48000);
    p->setAudioBitrate(320);
    p->setAudioChannelsNumber(2);
    p->setDestinationIconData(Bytes{'I', 'I', '*', 0});
    return p;
}

TEST(PresetDictionary, FreshSettingsHoldExactlyTheseKeys) {
    QRVStreamingPreset p;
    const auto d = p.settings();
    EXPECT_EQ(keysOf(d),
              (std::vector<std::string>{"version", "uniqueID", "destination", "transportProtocol",
                                        "useBackupServer", "videoCodecName", "videoBitrate", "framerate",
                                        "width", "height", "encoderProfile", "videoQuality", "audioCodecName",
                                        "samplerate", "audioBitrate", "numberOfChannels"}));
    EXPECT_EQ(*d.find("version")->real(), 1.5);
    EXPECT_EQ(*d.find("uniqueID")->string(), p.uniqueID());
    EXPECT_EQ(*d.find("useBackupServer")->boolean(), false);
    EXPECT_EQ(d.find("numberOfChannels")->integer()->bits, 1u);
    EXPECT_EQ(*d.find("videoCodecName")->string(), "None");
}

TEST(PresetDictionary, FullSettingsInFileOrder) {
    auto p = fullPreset();
    const auto d = p->settings();
    EXPECT_EQ(keysOf(d), (std::vector<std::string>{"version",
                                                   "uniqueID",
                                                   "destination",
                                                   "destinationIcon",
                                                   "key",
                                                   "url",
                                                   "transportProtocol",
                                                   "useBackupServer",
                                                   "videoCodecName",
                                                   "videoBitrate",
                                                   "framerate",
                                                   "width",
                                                   "height",
                                                   "encoderProfile",
                                                   "videoQuality",
                                                   "audioCodecName",
                                                   "samplerate",
                                                   "audioBitrate",
                                                   "numberOfChannels",
                                                   "login",
                                                   "password"}));
    EXPECT_EQ(*d.find("url")->string(), "rtmps://user:pa%20ss@host.example:443/live/app?token=abc");
    EXPECT_EQ(*d.find("key")->string(), "stream-key-ü");
    EXPECT_EQ(*d.find("password")->data(), (Bytes{1, 2, 3, 0, 255}));
    // The plain text wins over its ciphertext.
    p->setStreamKeyData(Bytes{9});
    EXPECT_EQ(*p->settings().find("key")->string(), "stream-key-ü");
    p->setStreamKey(std::nullopt);
    EXPECT_EQ(*p->settings().find("key")->data(), Bytes{9});
}

TEST(PresetDictionary, XmlRoundTrip) {
    auto p = fullPreset();
    const std::string xml = qrv::plist::toXML(p->settings());
    EXPECT_NE(xml.find("<real>29.969999999999999</real>"), std::string::npos) << xml;
    auto back = qrv::plist::read(xml);
    ASSERT_TRUE(back && back->dict());
    QRVStreamingPreset q(*back->dict(), "Full");
    auto expected = p->settings();
    expected.erase(QRVStreamingPresetDestinationIconKey);
    EXPECT_EQ(q.settings(), expected);
    EXPECT_EQ(q.videoFramerate(), 29.97);
    EXPECT_EQ(q.authPasswordData(), (Bytes{1, 2, 3, 0, 255}));
    EXPECT_EQ(q.streamKey(), "stream-key-ü");
    EXPECT_EQ(q.url()->absoluteString(), p->url()->absoluteString());
    // The picture is written but never read back.
    EXPECT_FALSE(q.destinationIconData());
}

TEST(PresetDictionary, OldVersionMigratesPortAndScheme) {
    QRVStreamingPreset p(
        xmlDict("<key>version</key><real>1.0</real><key>url</key><string>rtmp://host/app</string>"
                "<key>port</key><integer>1935</integer>"
                "<key>streamProtocol</key><string>rtmps</string>"),
        "old");
    ASSERT_TRUE(p.url());
    EXPECT_EQ(p.url()->absoluteString(), "rtmps://host:1935/app");
    EXPECT_EQ(p.version(), 1.0);
    EXPECT_EQ(p.protocol(), QRVStreamingProtocolRTMPS);
    // Neither entry is ever written again.
    const auto d = p.settings();
    EXPECT_FALSE(d.contains("port"));
    EXPECT_FALSE(d.contains("streamProtocol"));
}

TEST(PresetDictionary, NoVersionMeansNoMigration) {
    QRVStreamingPreset p(xmlDict("<key>url</key><string>rtmp://host/app</string>"
                                 "<key>port</key><integer>1935</integer>"
                                 "<key>streamProtocol</key><string>rtmps</string>"),
                         "new");
    EXPECT_EQ(p.version(), 1.5);
    EXPECT_EQ(p.url()->absoluteString(), "rtmp://host/app");
    QRVStreamingPreset current(
        xmlDict("<key>version</key><real>1.5</real><key>url</key><string>rtmp://host/app</string>"
                "<key>port</key><integer>1935</integer>"),
        "current");
    EXPECT_EQ(current.url()->absoluteString(), "rtmp://host/app");
}

TEST(PresetDictionary, MigrationIgnoresBadEntries) {
    const char* cases[] = {
        "<key>port</key><string>1935</string><key>streamProtocol</key><integer>1</integer>",
        "<key>port</key><integer>-1</integer><key>streamProtocol</key><string>rt mp</string>",
        "<key>port</key><integer>70000</integer><key>streamProtocol</key><string>1abc</string>",
        "<key>port</key><real>nan</real><key>streamProtocol</key><string></string>",
    };
    for (const char* c : cases) {
        QRVStreamingPreset p(
            xmlDict(std::string(
                        "<key>version</key><real>1.0</real><key>url</key><string>rtmp://host/app</string>") +
                    c),
            "old");
        ASSERT_TRUE(p.url()) << c;
        EXPECT_EQ(p.url()->absoluteString(), "rtmp://host/app") << c;
    }
    // Without a URL there is nothing to migrate.
    QRVStreamingPreset none(
        xmlDict("<key>version</key><real>1.0</real><key>port</key><integer>1935</integer>"), "x");
    EXPECT_FALSE(none.url());
}

TEST(PresetDictionary, WrongTypesAndOutOfRangeValuesAreIgnored) {
    const struct {
        const char* entry;
        const char* field;
    } cases[] = {
        {"<key>url</key><integer>5</integer>", "url"},
        {"<key>key</key><array><string>x</string></array>", "key"},
        {"<key>key</key><integer>7</integer>", "key"},
        {"<key>width</key><integer>-1</integer>", "width"},
        {"<key>width</key><integer>1099511627776</integer>", "width"},
        {"<key>width</key><string>640</string>", "width"},
        {"<key>width</key><real>4294967296</real>", "width"},
        {"<key>width</key><real>-inf</real>", "width"},
        {"<key>height</key><integer>4294967296</integer>", "height"},
        {"<key>videoBitrate</key><real>nan</real>", "videoBitrate"},
        {"<key>videoQuality</key><integer>-5</integer>", "videoQuality"},
        {"<key>audioBitrate</key><date>2020-01-01T00:00:00Z</date>", "audioBitrate"},
        {"<key>numberOfChannels</key><integer>-1</integer>", "numberOfChannels"},
        {"<key>samplerate</key><real>nan</real>", "samplerate"},
        {"<key>samplerate</key><real>-1</real>", "samplerate"},
        {"<key>samplerate</key><real>1e30</real>", "samplerate"},
        {"<key>samplerate</key><integer>-1</integer>", "samplerate"},
        {"<key>framerate</key><real>inf</real>", "framerate"},
        {"<key>framerate</key><string>30</string>", "framerate"},
        {"<key>version</key><real>nan</real>", "version"},
        {"<key>version</key><string>1.0</string>", "version"},
        {"<key>uniqueID</key><integer>1</integer>", "uniqueID"},
        {"<key>destination</key><true/>", "destination"},
        {"<key>useBackupServer</key><string>yes</string>", "useBackupServer"},
        {"<key>event</key><string>e</string>", "event"},
        {"<key>login</key><dict/>", "login"},
        {"<key>password</key><real>1</real>", "password"},
        {"<key>accessTokenExpirationTimestamp</key><real>nan</real>", "accessTokenExpirationTimestamp"},
    };
    // A copy, since the picture is not read back from a dictionary.
    auto base = fullPreset()->copy();
    base->setAuthPasswordData(std::nullopt);
    base->setAuthPassword("pw");
    base->setEventSettings(Dict());
    base->setTokenExpirationTimestamp(12.5);
    for (const auto& c : cases) {
        auto p = base->copy();
        p->setEventSettings(Dict());
        p->setTokenExpirationTimestamp(12.5);
        p->updateWithDictionary(xmlDict(c.entry));
        EXPECT_EQ(p->settings(), base->settings()) << c.entry;
        EXPECT_TRUE(p->eventSettings()) << c.entry;
        EXPECT_EQ(p->tokenExpirationTimestamp(), 12.5) << c.entry;
    }
}

TEST(PresetDictionary, NumbersOfEveryKindAreRead) {
    QRVStreamingPreset p(xmlDict("<key>width</key><real>1280.9</real><key>height</key><true/>"
                                 "<key>videoBitrate</key><integer>4294967295</integer>"
                                 "<key>samplerate</key><real>44100.7</real>"
                                 "<key>framerate</key><integer>60</integer>"
                                 "<key>useBackupServer</key><integer>2</integer>"
                                 "<key>version</key><integer>2</integer>"),
                         "n");
    EXPECT_EQ(p.videoWidth(), 1280u);
    EXPECT_EQ(p.videoHeight(), 1u);
    EXPECT_EQ(p.videoBitrate(), 4294967295u);
    EXPECT_EQ(p.audioSamplerate(), 44100u);
    EXPECT_EQ(p.videoFramerate(), 60.0);
    EXPECT_TRUE(p.useBackupServer());
    EXPECT_EQ(p.version(), 2.0);
}

TEST(PresetDictionary, UrlTextThatIsNoUrlGivesNoUrl) {
    auto p = std::make_shared<QRVStreamingPreset>();
    p->setUrl(qrv::Url::parse("rtmp://keep/me"));
    p->updateWithDictionary(xmlDict("<key>url</key><string>rtmp://bad host/app</string>"));
    EXPECT_FALSE(p->url());
    EXPECT_FALSE(p->settings().contains("url"));
}

TEST(PresetDictionary, SecretEntriesTextOrCiphertext) {
    QRVStreamingPreset p(
        xmlDict("<key>key</key><data>AQID</data><key>login</key><string>me</string>"
                "<key>password</key><string>pw</string>"
                "<key>accessToken</key><data>BAU=</data><key>refreshToken</key><string>r</string>"
                "<key>userID</key><string>u1</string>"
                "<key>event</key><dict><key>eventID</key><string>e1</string></dict>"),
        "s");
    EXPECT_EQ(p.streamKey(), std::nullopt);
    EXPECT_EQ(p.streamKeyData(), (Bytes{1, 2, 3}));
    EXPECT_EQ(p.authLogin(), "me");
    EXPECT_EQ(p.authPassword(), "pw");
    EXPECT_EQ(p.accessTokenData(), (Bytes{4, 5}));
    EXPECT_EQ(p.refreshToken(), "r");
    EXPECT_EQ(p.userID(), "u1");
    ASSERT_TRUE(p.eventSettings());
    EXPECT_EQ(*p.eventSettings()->find(QRVStreamingPresetEventIDKey)->string(), "e1");
    // Every preset of this system writes the server branch only.
    const auto d = p.settings();
    EXPECT_FALSE(d.contains("accessToken"));
    EXPECT_FALSE(d.contains("event"));
    EXPECT_EQ(*d.find("login")->string(), "me");
}

void expectFixturePreset(const QRVStreamingPreset& p) {
    EXPECT_EQ(p.uniqueID(), "6F1D3A52-93B0-4C36-9E51-0D4C2B7A8E11");
    EXPECT_EQ(p.destination(), "custom");
    EXPECT_EQ(p.streamKey(), "live_4711_AbC");
    EXPECT_EQ(p.url()->absoluteString(), "rtmp://media.example.net:1935/live");
    EXPECT_TRUE(p.useBackupServer());
    EXPECT_EQ(p.videoCodec(), 0);
    EXPECT_EQ(p.videoBitrate(), 4500u);
    EXPECT_EQ(p.videoFramerate(), 29.97);
    EXPECT_EQ(p.videoWidth(), 1920u);
    EXPECT_EQ(p.videoHeight(), 1080u);
    EXPECT_EQ(p.videoEncoderProfileName(), "High@4.1");
    EXPECT_EQ(p.videoQualityIndex(), 2u);
    EXPECT_EQ(p.audioSamplerate(), 48000u);
    EXPECT_EQ(p.audioBitrate(), 160u);
    EXPECT_EQ(p.audioChannelsNumber(), 2u);
    EXPECT_EQ(p.authLogin(), "publisher");
    Bytes expected(32);
    for (int i = 0; i < 32; ++i) {
        expected[i] = static_cast<uint8_t>(i);
    }
    EXPECT_EQ(p.authPasswordData(), expected);
}

TEST(PresetDictionary, ReadsPlistlibFixturesXmlAndBinary) {
    auto xml = QRVStreamingPreset::initWithContentOfFile(dataDir() + "preset-plistlib-xml.plist");
    auto bin = QRVStreamingPreset::initWithContentOfFile(dataDir() + "preset-plistlib-binary.plist");
    EXPECT_EQ(xml->name(), "preset-plistlib-xml");
    expectFixturePreset(*xml);
    expectFixturePreset(*bin);
    EXPECT_EQ(xml->settings(), bin->settings());
}

TEST(PresetDictionary, ReadsEveryValueTypeOfABinaryFixture) {
    auto v = qrv::plist::readFile(dataDir() + "preset-plistlib-account.plist");
    ASSERT_TRUE(v && v->dict());
    auto p = QRVStreamingPreset::initWithDictionary(*v->dict(), "acct");
    EXPECT_EQ(p->userID(), "UC_channel");
    EXPECT_EQ(p->accessToken(), "ya29.token");
    EXPECT_EQ(p->tokenExpirationTimestamp(), 757382400.25);
    EXPECT_EQ(p->refreshTokenData()->size(), 16u);
    const auto event = p->eventSettings();
    ASSERT_TRUE(event);
    const Dict& e = *event;
    EXPECT_EQ(keysOf(e), (std::vector<std::string>{"eventID", "title", "start", "tags", "fb_isContinious",
                                                   "big", "nested"}));
    EXPECT_EQ(*e.find("title")->string(), "Übertragung – live");
    EXPECT_EQ(e.find("start")->date()->sinceReferenceDate, 736259415.0);
    const auto& tags = *e.find("tags")->array();
    ASSERT_EQ(tags.size(), 5u);
    EXPECT_EQ(*tags[0].string(), "a");
    EXPECT_EQ(tags[1].integer()->bits, 2u);
    EXPECT_EQ(tags[2].integer()->asSigned(), -3);
    EXPECT_EQ(*tags[3].real(), 2.5);
    EXPECT_EQ(*tags[4].boolean(), false);
    EXPECT_EQ(e.find("big")->integer()->bits, (uint64_t{1} << 63) + 5);
    EXPECT_EQ(*e.find("nested")->dict()->find("k")->data(), (Bytes{0, 1}));
}

// The reference reader must take what we write: same entries, same values, same order.
TEST(PresetDictionary, PlistlibReadsWhatWeWrite) {
    auto p = QRVStreamingPreset::initWithContentOfFile(dataDir() + "preset-plistlib-binary.plist");
    TempDir dir;
    const std::string ours = dir.path() + "/ours.plist";
    {
        std::ofstream out(ours, std::ios::binary);
        out << qrv::plist::toXML(p->settings());
    }
    const std::string script = "import plistlib,sys\n"
                               "a=plistlib.load(open(sys.argv[1],'rb'))\n"
                               "b=plistlib.load(open(sys.argv[2],'rb'))\n"
                               "sys.exit(0 if a==b and list(a)==list(b) else 1)\n";
    const std::string cmd =
        "python3 -c \"" + script + "\" '" + ours + "' '" + dataDir() + "preset-plistlib-xml.plist'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << readText(ours);
}

TEST(PresetDictionary, UnreadableFilesLeaveTheDefaults) {
    TempDir dir;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty.plist", ""},
        {"garbage.plist", "this is not a property list"},
        {"truncated-binary.plist", readText(dataDir() + "preset-plistlib-binary.plist").substr(0, 300)},
        {"truncated-xml.plist", readText(dataDir() + "preset-plistlib-xml.plist").substr(0, 400)},
        {"array.plist",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>"},
        {"bplist-header.plist", "bplist00"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.path() + "/" + c.name;
        std::ofstream(path, std::ios::binary) << c.bytes;
        auto p = QRVStreamingPreset::initWithContentOfFile(path);
        EXPECT_EQ(p->destination(), "") << c.name;
        EXPECT_FALSE(p->url()) << c.name;
        EXPECT_EQ(p->version(), 1.5) << c.name;
        EXPECT_EQ(p->uniqueID().size(), 36u) << c.name;
        EXPECT_FALSE(qrv::plist::read(c.bytes) && qrv::plist::read(c.bytes)->dict()) << c.name;
    }
    // A folder, a FIFO or a missing file: the reader neither fails nor waits.
    ASSERT_EQ(mkfifo((dir.path() + "/fifo.plist").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((dir.path() + "/dir.plist").c_str(), 0700), 0);
    for (const char* name : {"fifo.plist", "dir.plist", "missing.plist"}) {
        auto p = QRVStreamingPreset::initWithContentOfFile(dir.path() + "/" + name);
        EXPECT_EQ(p->destination(), "") << name;
    }
}

TEST(PresetDictionary, NameFromFileName) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/x/Studio A.plist", "Studio A"},
        {"/x/a.plist.plist", "a"},
        {"/x/my.plistfile.plist", "myfile"},
        // Text joined by a removal stays: one replace-all pass.
        {"/x/a.pl.plistist.plist", "a.plist"},
        {"relative.plist", "relative"},
        {"/x/noext", "noext"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QRVStreamingPreset::initWithContentOfFile(c.path)->name(), c.name) << c.path;
    }
}

TEST(PlistValue, KeepsInsertionOrderAndReplacesInPlace) {
    auto v = qrv::plist::read(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>z</key><integer>1</integer>"
        "<key>a</key><integer>2</integer><key>m</key><integer>3</integer></dict></plist>");
    ASSERT_TRUE(v && v->dict());
    Dict d = *v->dict();
    EXPECT_EQ(keysOf(d), (std::vector<std::string>{"z", "a", "m"}));
    d.set("a", "two");
    d.set("b", 4);
    EXPECT_EQ(keysOf(d), (std::vector<std::string>{"z", "a", "m", "b"}));
    EXPECT_TRUE(d.erase("z"));
    EXPECT_FALSE(d.erase("z"));
    auto back = qrv::plist::read(qrv::plist::toXML(d));
    ASSERT_TRUE(back && back->dict());
    EXPECT_EQ(*back->dict(), d);
    EXPECT_EQ(keysOf(*back->dict()), (std::vector<std::string>{"a", "m", "b"}));
}

TEST(PlistValue, ScalarsRoundTripThroughXml) {
    Dict d;
    d.set("neg", int64_t{-1});
    d.set("max", UINT64_MAX - 1);
    d.set("real", 0.1 + 0.2);
    d.set("tiny", 5e-324);
    d.set("date", qrv::plist::Date{736259415.0});
    d.set("data", Bytes{0, 1, 2, 255});
    d.set("text", "<&>\"' ü");
    d.set("empty", "");
    d.set("list", qrv::plist::Array{Value(true), Value(false), Value(Dict())});
    const std::string xml = qrv::plist::toXML(d);
    EXPECT_NE(xml.find("<integer>-1</integer>"), std::string::npos) << xml;
    auto back = qrv::plist::read(xml);
    ASSERT_TRUE(back && back->dict());
    EXPECT_EQ(*back->dict(), d) << xml;
    EXPECT_EQ(back->dict()->find("neg")->integer()->asSigned(), -1);
    EXPECT_EQ(*back->dict()->find("neg")->number(), -1.0);
}

TEST(PlistValue, RefusesZeroCharactersInUtf16Strings) {
    EXPECT_FALSE(qrv::plist::readFile(dataDir() + "utf16-zero-in-key.plist"));
    auto p = QRVStreamingPreset::initWithContentOfFile(dataDir() + "utf16-zero-in-key.plist");
    EXPECT_EQ(p->name(), "utf16-zero-in-key");
    // Zero bytes of a one-byte string end it, as a C string ends.
    auto v = qrv::plist::readFile(dataDir() + "ascii-zero-in-string.plist");
    ASSERT_TRUE(v && v->dict());
    EXPECT_EQ(*v->dict()->find("k")->string(), "a");
}

TEST(PlistValue, RefusesDeepNesting) {
    std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 2000; ++i) {
        deep += "<array>";
    }
    for (int i = 0; i < 2000; ++i) {
        deep += "</array>";
    }
    deep += "</plist>";
    EXPECT_FALSE(qrv::plist::read(deep));
}

} // namespace
