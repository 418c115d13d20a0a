/*
 * Unit tests pin down how QRVStreamingPreset behaves in memory: its defaults, how URL schemes map
 * to protocols and get rewritten, codec numbers, the bitrate table and quality steps, the
 * mandatory-setting checks, parsing and editing of the application name, nil-value resets,
 * in-memory secrets, copying and concurrent reads. Most tests are table-driven: each row gives one
 * input and its expected result, and the streamed context after each expectation names the row
 * that failed. presetWithURL and completePreset build the presets that several tests start from.
 */
#include "QRVStreamingPreset.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace {

// Passes the optional result of qrv::Url::parse to setUrl unchanged.
std::shared_ptr<QRVStreamingPreset> presetWithURL(const std::string& text) {
    auto p = std::make_shared<QRVStreamingPreset>();
    p->setUrl(qrv::Url::parse(text));
    return p;
}

TEST(PresetRecord, DefaultsOfANewPreset) {
    QRVStreamingPreset p;
    EXPECT_EQ(p.name(), "");
    EXPECT_EQ(p.version(), 1.5);
    // The ID must be an uppercase version-4 UUID: the third group starts with 4 and the fourth
    // with 8, 9, A or B.
    EXPECT_TRUE(
        std::regex_match(p.uniqueID(), std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
                                                  "[0-9A-F]{12}")))
        << p.uniqueID();
    EXPECT_EQ(p.destination(), "");
    EXPECT_FALSE(p.url());
    EXPECT_EQ(p.transportProtocol(), "tcp");
    EXPECT_FALSE(p.useBackupServer());
    EXPECT_EQ(p.videoCodecName(), "None");
    EXPECT_EQ(p.audioCodecName(), "None");
    EXPECT_EQ(p.audioChannelsNumber(), 1u);
    EXPECT_EQ(p.videoEncoderProfileName(), "");
    EXPECT_FALSE(p.streamKey());
    EXPECT_FALSE(p.authLogin());
    EXPECT_FALSE(p.destinationIconData());
    EXPECT_FALSE(p.needsToFetchURL());
    // A second default preset gets a different ID, so each instance makes its own.
    EXPECT_NE(QRVStreamingPreset().uniqueID(), p.uniqueID());
}

// Scheme matching is case-sensitive, so "RTMP" and "Srt" give None, as do other schemes and URLs
// without one. The member protocol() and the static protocolFromURL must agree on every row.
TEST(PresetRecord, ProtocolFromScheme) {
    const struct {
        const char* url;
        QRVStreamingProtocol protocol;
    } cases[] = {
        {"rtmp://h/app", QRVStreamingProtocolRTMP}, {"rtmps://h/app", QRVStreamingProtocolRTMPS},
        {"rtsp://h/app", QRVStreamingProtocolRTSP}, {"srt://host:9000", QRVStreamingProtocolSRT},
        {"RTMP://h/app", QRVStreamingProtocolNone}, {"Srt://h", QRVStreamingProtocolNone},
        {"http://h/app", QRVStreamingProtocolNone}, {"/no/scheme", QRVStreamingProtocolNone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(presetWithURL(c.url)->protocol(), c.protocol) << c.url;
        EXPECT_EQ(QRVStreamingPreset::protocolFromURL(*qrv::Url::parse(c.url)), c.protocol) << c.url;
    }
    EXPECT_EQ(QRVStreamingPreset().protocol(), QRVStreamingProtocolNone);
}

TEST(PresetRecord, ProtocolStrings) {
    EXPECT_EQ(QRVStreamingPreset::protocolStringFromStreamingProtocol(0), "rtmp");
    EXPECT_EQ(QRVStreamingPreset::protocolStringFromStreamingProtocol(1), "rtmps");
    EXPECT_EQ(QRVStreamingPreset::protocolStringFromStreamingProtocol(2), "rtsp");
    // Outside 0..2 the string is empty, including for 10 (which setProtocol turns into srt) and
    // both int32 extremes.
    for (int32_t n : {10, 3, -1, -2147483647 - 1, 2147483647}) {
        EXPECT_EQ(QRVStreamingPreset::protocolStringFromStreamingProtocol(n), "") << n;
    }
}

// Only the scheme is replaced; user info, port, path and query stay. 10 selects srt, and unknown
// numbers such as 5 or -1 leave the URL as it was.
TEST(PresetRecord, SetProtocolRewritesTheScheme) {
    const struct {
        const char* before;
        int32_t protocol;
        const char* after;
    } cases[] = {
        {"rtmp://h/a", 10, "srt://h/a"},
        {"rtmp://h/a", 1, "rtmps://h/a"},
        {"srt://h:9000?streamid=x", 2, "rtsp://h:9000?streamid=x"},
        {"rtmps://u:p@h:443/live/key", 0, "rtmp://u:p@h:443/live/key"},
        {"rtmp://h/a", 5, "rtmp://h/a"},
        {"rtmp://h/a", -1, "rtmp://h/a"},
        {"rtmp://h/a", 0, "rtmp://h/a"},
    };
    for (const auto& c : cases) {
        auto p = presetWithURL(c.before);
        p->setProtocol(c.protocol);
        ASSERT_TRUE(p->url()) << c.before;
        EXPECT_EQ(p->url()->absoluteString(), c.after) << c.before << " with " << c.protocol;
    }
    // With no URL to rewrite, setProtocol does not create one.
    QRVStreamingPreset none;
    none.setProtocol(0);
    EXPECT_FALSE(none.url());
}

// Codec names map to -1 for "None" and -2 for an unknown name. Matching is case-sensitive ("h.264"
// is unknown), "H.265" and "HEVC" share 1, and a video name is unknown as an audio codec and vice
// versa.
TEST(PresetRecord, CodecNumbers) {
    const struct {
        const char* name;
        int32_t video, audio;
    } cases[] = {
        {"H.264", 0, -2}, {"H.265", 1, -2},  {"HEVC", 1, -2}, {"None", -1, -1},
        {"AAC", -2, 0},   {"h.264", -2, -2}, {"", -2, -2},    {"VP9", -2, -2},
    };
    for (const auto& c : cases) {
        QRVStreamingPreset p;
        p.setVideoCodecName(c.name);
        p.setAudioCodecName(c.name);
        EXPECT_EQ(p.videoCodec(), c.video) << c.name;
        EXPECT_EQ(p.audioCodec(), c.audio) << c.name;
    }
}

// Rows give low and high kbps. Up to 480 lines the frame rate makes no difference. From 720 up,
// rates above 30 take the higher row, so 30.01 at 720 gives 2250..6000 against 1500..4000 at 30.
// Above 2160 the range is empty.
TEST(PresetRecord, BitrateTable) {
    const struct {
        double fps;
        uint64_t height;
        uint64_t low, high;
    } cases[] = {
        {25, 0, 300, 700},        {60, 240, 300, 700},      {25, 241, 400, 1000},     {60, 360, 400, 1000},
        {25, 480, 500, 2000},     {60, 480, 500, 2000},     {25, 481, 1500, 4000},    {30, 720, 1500, 4000},
        {30.01, 720, 2250, 6000}, {25, 1080, 3000, 6000},   {50, 1080, 4500, 9000},   {30, 1440, 6000, 13000},
        {60, 1440, 9000, 18000},  {30, 2160, 13000, 34000}, {60, 2160, 20000, 51000}, {30, 2161, 0, 0},
        {60, 100000, 0, 0},
    };
    for (const auto& c : cases) {
        // qrv::Range holds a start and a length, so 3000..6000 is {3000, 3000}.
        EXPECT_EQ(QRVStreamingPreset::bitrateRangeForFramerate(c.fps, 1920, c.height),
                  (qrv::Range{c.low, c.high - c.low}))
            << c.height << " at " << c.fps;
    }
    // The width plays no part.
    EXPECT_EQ(QRVStreamingPreset::bitrateRangeForFramerate(25, 0, 1080),
              QRVStreamingPreset::bitrateRangeForFramerate(25, 7680, 1080));
}

// Quality index 0..4 picks start plus index times a quarter of the length. For 25 fps at 1080 the
// range is {3000, 3000}, so the step is 750: index 2 gives 3000 + 1500 = 4500.
TEST(PresetRecord, BitrateForQuality) {
    const auto range = QRVStreamingPreset::bitrateRangeForFramerate(25, 1920, 1080);
    EXPECT_EQ(QRVStreamingPreset::bitrateForBitrateRange(range, 0), 3000u);
    EXPECT_EQ(QRVStreamingPreset::bitrateForBitrateRange(range, 2), 4500u);
    EXPECT_EQ(QRVStreamingPreset::bitrateForBitrateRange(range, 4), 6000u);
    // The quarter step truncates: 400 .. 1000 has steps of 150.
    EXPECT_EQ(QRVStreamingPreset::bitrateForBitrateRange({400, 600}, 1), 550u);
    // 7 / 4 truncates to 1, so index 4 reaches 304, not the range end 307.
    EXPECT_EQ(QRVStreamingPreset::bitrateForBitrateRange({300, 7}, 4), 304u);
    // An empty range gives 0 whatever the index.
    EXPECT_EQ(QRVStreamingPreset::bitrateForBitrateRange({}, 3), 0u);
}

// Passes every mandatory check; MandatorySettings changes one field at a time from this state.
std::shared_ptr<QRVStreamingPreset> completePreset() {
    auto p = presetWithURL("rtmp://h/live");
    p->setDestination("custom");
    p->setVideoCodecName("H.264");
    p->setVideoEncoderProfileName("Main@4.1");
    p->setVideoQualityIndex(4);
    p->setAudioCodecName("AAC");
    return p;
}

// Only "None" counts as a missing codec: names the codec tables don't know, such as VP9 or Opus,
// still pass. Quality 4 is valid and 5 is not.
TEST(PresetRecord, MandatorySettings) {
    const struct {
        std::function<void(QRVStreamingPreset&)> change;
        const char* error;
    } cases[] = {
        {[](QRVStreamingPreset&) {}, nullptr},
        {[](QRVStreamingPreset& p) { p.setDestination(""); }, "destination is missing"},
        {[](QRVStreamingPreset& p) { p.setUrl(std::nullopt); }, "url is missing"},
        {[](QRVStreamingPreset& p) { p.setVideoCodecName("None"); }, "video codec name is missing"},
        {[](QRVStreamingPreset& p) { p.setVideoCodecName("VP9"); }, nullptr},
        {[](QRVStreamingPreset& p) { p.setVideoEncoderProfileName(""); },
         "video encoder profile name is missing"},
        {[](QRVStreamingPreset& p) { p.setVideoQualityIndex(5); }, "video quality is not valid"},
        {[](QRVStreamingPreset& p) { p.setAudioCodecName("None"); }, "audio encoder is missing"},
        {[](QRVStreamingPreset& p) { p.setAudioCodecName("Opus"); }, nullptr},
        // The first failing check wins.
        {[](QRVStreamingPreset& p) {
             p.setAudioCodecName("None");
             p.setUrl(std::nullopt);
         },
         "url is missing"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto p = completePreset();
        cases[i].change(*p);
        // The sentinel shows that a successful check leaves the error string unwritten.
        std::string error = "untouched";
        const bool ok = p->doesContainMandatorySettingsWithErrorString(&error);
        EXPECT_EQ(ok, cases[i].error == nullptr) << "case " << i;
        EXPECT_EQ(error, cases[i].error ? cases[i].error : "untouched") << "case " << i;
        // Called without an out-parameter, the check must give the same answer.
        EXPECT_EQ(p->doesContainMandatorySettingsWithErrorString(), ok);
    }
}

// The name is the last path component, percent-decoded, with the query appended and its '?'
// encoded as %3F; an empty query is dropped. A trailing slash is ignored ("live/" gives "live"), a
// bare root gives "/", no path gives "", and srt URLs or a missing URL give nullopt.
TEST(PresetRecord, ApplicationName) {
    const struct {
        const char* url;
        std::optional<std::string> name;
    } cases[] = {
        {"rtmp://h/live/app?token=x", "app%3Ftoken=x"},
        {"rtmp://h/live/app?", "app"},
        {"rtmp://h/live/", "live"},
        {"rtmp://h/", "/"},
        {"rtmp://h", ""},
        {"rtmp://h/a%20b", "a b"},
        {"rtsp://h:554/cam", "cam"},
        {"srt://h:9000?streamid=a", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(presetWithURL(c.url)->applicationName(), c.name) << c.url;
    }
    EXPECT_EQ(QRVStreamingPreset().applicationName(), std::nullopt);
}

TEST(PresetRecord, SetApplicationName) {
    auto p = presetWithURL("rtmp://h:1935/old/app?x=1");
    std::vector<bool> notices;
    // The observer is told twice per change: first with true, then with false.
    p->setApplicationNameObserver([&](bool prior) { notices.push_back(prior); });
    // The whole path is replaced by the encoded name, keeping host, port and query.
    p->setApplicationName("live");
    EXPECT_EQ(p->url()->absoluteString(), "rtmp://h:1935/live?x=1");
    EXPECT_EQ(notices, (std::vector<bool>{true, false}));
    p->setApplicationName("two words");
    EXPECT_EQ(p->url()->absoluteString(), "rtmp://h:1935/two%20words?x=1");
    // Reading back appends the query, as ApplicationName shows, so get does not mirror set.
    EXPECT_EQ(p->applicationName(), "two words%3Fx=1");
    // nullopt removes the path and leaves the query.
    p->setApplicationName(std::nullopt);
    EXPECT_EQ(p->url()->absoluteString(), "rtmp://h:1935?x=1");

    auto srt = presetWithURL("srt://h:9000");
    notices.clear();
    srt->setApplicationNameObserver([&](bool prior) { notices.push_back(prior); });
    // For srt the URL is left alone and the observer is never told.
    srt->setApplicationName("live");
    EXPECT_EQ(srt->url()->absoluteString(), "srt://h:9000");
    EXPECT_TRUE(notices.empty());

    QRVStreamingPreset none;
    notices.clear();
    none.setApplicationNameObserver([&](bool prior) { notices.push_back(prior); });
    // Without a URL the observer is still told, but no URL is created.
    none.setApplicationName("live");
    EXPECT_FALSE(none.url());
    EXPECT_EQ(notices, (std::vector<bool>{true, false}));
}

// The four listed keys reset and return true: audioChannelsNumber goes back to 1, the others to 0.
// videoBitrate is refused with false and keeps its value.
TEST(PresetRecord, SetNilValueForKey) {
    QRVStreamingPreset p;
    p.setVideoWidth(1920);
    p.setVideoHeight(1080);
    p.setAudioBitrate(128);
    p.setAudioChannelsNumber(2);
    p.setVideoBitrate(6000);
    for (const char* key : {"videoWidth", "videoHeight", "audioBitrate", "audioChannelsNumber"}) {
        EXPECT_TRUE(p.setNilValueForKey(key)) << key;
    }
    EXPECT_FALSE(p.setNilValueForKey("videoBitrate"));
    EXPECT_EQ(p.videoWidth(), 0u);
    EXPECT_EQ(p.videoHeight(), 0u);
    EXPECT_EQ(p.audioBitrate(), 0u);
    EXPECT_EQ(p.audioChannelsNumber(), 1u);
    EXPECT_EQ(p.videoBitrate(), 6000u);
}

// Secret setters and getters work without any save, and clearing one secret leaves the others.
TEST(PresetRecord, SecretsLiveInMemoryWhileNothingIsStored) {
    QRVStreamingPreset p;
    p.setStreamKey("abc");
    p.setAuthPassword("pw");
    p.setAccessToken("at");
    p.setRefreshToken("rt");
    EXPECT_EQ(p.streamKey(), "abc");
    EXPECT_EQ(p.authPassword(), "pw");
    EXPECT_EQ(p.accessToken(), "at");
    EXPECT_EQ(p.refreshToken(), "rt");
    p.setStreamKey(std::nullopt);
    EXPECT_EQ(p.streamKey(), std::nullopt);
    EXPECT_EQ(p.authPassword(), "pw");
}

// copy returns a new object with the same uniqueID, equal settings and the same secrets.
TEST(PresetRecord, CopyKeepsIdentityAndSettings) {
    auto p = completePreset();
    p->setName("Studio A");
    p->setStreamKey("secret-key");
    p->setAuthLogin("user");
    p->setAuthPassword("pw");
    p->setVideoWidth(1280);
    auto c = p->copy();
    EXPECT_NE(c.get(), p.get());
    EXPECT_EQ(c->uniqueID(), p->uniqueID());
    EXPECT_EQ(c->name(), "Studio A");
    EXPECT_EQ(c->settings(), p->settings());
    EXPECT_EQ(c->streamKey(), "secret-key");
    // The copy is independent of its original.
    c->setVideoWidth(640);
    EXPECT_EQ(p->videoWidth(), 1280u);
}

// One thread alternates between two 1000-character strings while the main thread reads. Each read
// must be empty (before the first write) or one whole string, never a mix of both.
TEST(PresetRecord, ConcurrentReadersSeeWholeValues) {
    QRVStreamingPreset p;
    const std::string a(1000, 'a'), b(1000, 'b');
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            p.setDestination(i % 2 ? a : b);
        }
        stop = true;
    });
    // stop is atomic, so the reading loop sees the writer's end.
    while (!stop) {
        const auto d = p.destination();
        ASSERT_TRUE(d.empty() || d == a || d == b);
    }
    writer.join();
}

} // namespace
