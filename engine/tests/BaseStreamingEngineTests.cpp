#include "QRVBaseStreamingEngine.h"
#include "QRVQueryLogger.h"
#include "QRVRecorderEngineCMSampleBufferUtilities.h"
#include "SystemLog.h"
#include "support/LogCapture.h"
#include "support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <semaphore>
#include <thread>

using namespace qrv;
using qrvtest::RecordingDelegate;
using qrvtest::RecordingEngine;

namespace {

std::shared_ptr<SampleBuffer> media(const std::string& name, int64_t pts, int64_t duration = 1,
                                    int32_t scale = 30, int pictureType = -1) {
    std::shared_ptr<SampleBuffer> b;
    SampleTimingInfo t{CMTime::make(duration, scale), CMTime::make(pts, scale), CMTime::make(pts, scale)};
    SampleBuffer::create(BlockBuffer::create(Bytes(8, 1)), nullptr, 1, {t}, {8}, &b);
    RecordingEngine::name(b, name);
    if (pictureType >= 0) {
        QRVRecorderEngineCMSampleBufferUtilities::appendAttachmentsIntoBuffer(b, pictureType);
    }
    return b;
}

std::shared_ptr<RecordingEngine> makeEngine() {
    auto e = std::make_shared<RecordingEngine>();
    e->makeQueues();
    return e;
}

// Returns once every step queued so far on the engine's queue has run.
void drain(QRVBaseStreamingEngine& e) {
    e.streamingQueue().sync([] {});
}

std::shared_ptr<QRVStreamingPreset> preset(const std::string& url, std::optional<std::string> key) {
    auto p = std::make_shared<QRVStreamingPreset>();
    if (!url.empty()) {
        p->setUrl(Url::parse(url));
    }
    p->setStreamKey(std::move(key));
    return p;
}

} // namespace

TEST(BaseStreamingEngineTest, InitialValues) {
    auto e = std::make_shared<QRVBaseStreamingEngine>();
    EXPECT_EQ(e->state(), QRVBaseStreamingEngine::StateIdle);
    EXPECT_EQ(e->serverConnectionState(), QRVBaseStreamingEngine::ServerFailed);
    EXPECT_EQ(e->videoWidth(), 1920u);
    EXPECT_EQ(e->videoHeight(), 1080u);
    EXPECT_EQ(e->videoFramerate(), 30.0);
    EXPECT_EQ(e->audioSamplerate(), 16000u);
    EXPECT_EQ(e->videoBitrate(), 100000u);
    EXPECT_EQ(e->streamingQueue().label(), "com.quorvelmedia.streamingQueue");
    EXPECT_FALSE(e->url());
    EXPECT_FALSE(e->safeURLString());
    EXPECT_EQ(e->protocol(), -1);
    EXPECT_EQ(e->bufferUsage(), 0.0);
    EXPECT_FALSE(e->setupWithURL(Url::parse("rtmp://h/live")));
    EXPECT_EQ(e->state(), QRVBaseStreamingEngine::StateReady);
    EXPECT_EQ(e->setupURL()->absoluteString(), "rtmp://h/live");
}

TEST(BaseStreamingEngineTest, PresetValuesWinOverSource) {
    auto p = preset("rtmps://h/live", "k");
    p->setVideoWidth(1280);
    p->setVideoHeight(0);
    p->setVideoFramerate(25);
    p->setAudioSamplerate(48000);
    auto e = QRVBaseStreamingEngine::initWithStreamingPreset(p);
    EXPECT_EQ(e->videoWidth(), 1280u);
    EXPECT_EQ(e->videoHeight(), 1080u);
    EXPECT_EQ(e->videoFramerate(), 25.0);
    EXPECT_EQ(e->audioSamplerate(), 48000u);
    EXPECT_EQ(e->protocol(), 1);
    EXPECT_EQ(e->uniqueID(), p->uniqueID());
}

TEST(BaseStreamingEngineTest, AppendsCountOnlyWhileStreaming) {
    auto e = makeEngine();
    using E = QRVBaseStreamingEngine;
    for (int32_t s : {E::StateIdle, E::StateSettingUp, E::StateReady, E::StateReconnecting, E::StateStopping,
                      E::StateStopped}) {
        e->enterState(s);
        e->appendVideoSampleBuffer(media("v", 0));
        e->appendAudioSampleBuffer(media("a", 0), 0);
        e->appendCCSampleBuffer(media("c", 0));
    }
    EXPECT_TRUE(e->video()->isEmpty());
    EXPECT_TRUE(e->audio()->isEmpty());
    EXPECT_TRUE(e->captions()->isEmpty());
    e->enterState(QRVBaseStreamingEngine::StateStreaming);
    e->appendVideoSampleBuffer(media("v", 0));
    e->appendAudioSampleBuffer(media("a", 0), 0);
    e->appendAudioSampleBuffer(media("a", 0), 1); // no second track: dropped
    e->appendCCSampleBuffer(media("c", 0));
    EXPECT_EQ(e->video()->count(), 1u);
    EXPECT_EQ(e->audio()->count(), 1u);
    EXPECT_EQ(e->captions()->count(), 1u);
    e->enterState(QRVBaseStreamingEngine::StateIdle);
}

TEST(BaseStreamingEngineTest, LoopTakesOneBufferPerQueuePerPass) {
    auto e = makeEngine();
    e->enterState(QRVBaseStreamingEngine::StateStreaming);
    e->appendVideoSampleBuffer(media("v1", 0));
    e->appendVideoSampleBuffer(media("v2", 1));
    e->appendAudioSampleBuffer(media("a1", 0), 0);
    e->appendCCSampleBuffer(media("c1", 0));
    e->startStreamThread();
    ASSERT_TRUE(e->waitForCalls(4));
    EXPECT_EQ(e->calls(), (std::vector<std::string>{"v1", "a1", "c1", "v2"}));
    // Buffers appended later are written as they arrive, without a busy loop.
    e->appendAudioSampleBuffer(media("a2", 1), 0);
    ASSERT_TRUE(e->waitForCalls(5));
    EXPECT_EQ(e->calls().back(), "a2");
    e->stop();
    drain(*e);
}

TEST(BaseStreamingEngineTest, StateChangeStopsLoopAndLeavesQueues) {
    auto e = makeEngine();
    e->enterState(QRVBaseStreamingEngine::StateStreaming);
    for (int i = 1; i <= 3; ++i) {
        e->appendVideoSampleBuffer(media("v" + std::to_string(i), i));
    }
    e->appendAudioSampleBuffer(media("a1", 0), 0);
    e->appendAudioSampleBuffer(media("a2", 1), 0);
    // Another thread stops the engine while the first video buffer is written.
    e->onSend = [&](const std::string& what) {
        if (what == "v1") {
            std::thread([e] { e->enterState(QRVBaseStreamingEngine::StateStopping); }).join();
        }
    };
    e->startStreamThread();
    drain(*e); // the loop occupies the queue until it ends
    EXPECT_EQ(e->calls(), (std::vector<std::string>{"v1", "a1"})) << "the pass under way ends, no other";
    EXPECT_EQ(e->video()->count(), 2u);
    EXPECT_EQ(e->audio()->count(), 1u);
}

TEST(BaseStreamingEngineTest, FinishStopsThenClosesAndEmptiesQueues) {
    auto e = makeEngine();
    e->enterState(QRVBaseStreamingEngine::StateStreaming);
    e->appendVideoSampleBuffer(media("v1", 0));
    e->appendAudioSampleBuffer(media("a1", 0), 0);
    e->finish();
    drain(*e);
    EXPECT_EQ(e->calls(), (std::vector<std::string>{"stop", "close"}));
    EXPECT_EQ(e->state(), QRVBaseStreamingEngine::StateStopping);
    EXPECT_TRUE(e->video()->isEmpty());
    EXPECT_TRUE(e->audio()->isEmpty());
}

TEST(BaseStreamingEngineTest, FinishStepSkipsCloseWhenStreamingAgain) {
    auto e = makeEngine();
    std::binary_semaphore gate(0);
    e->streamingQueue().async([&] { gate.acquire(); });
    e->finish();
    e->enterState(QRVBaseStreamingEngine::StateStreaming); // a reconnect got the engine streaming again
                                                           // before the step ran
    e->appendVideoSampleBuffer(media("v1", 0));
    gate.release();
    drain(*e);
    EXPECT_EQ(e->calls(), (std::vector<std::string>{"stop"}));
    EXPECT_EQ(e->video()->count(), 1u);
    e->enterState(QRVBaseStreamingEngine::StateIdle);
}

TEST(BaseStreamingEngineTest, DestroyingWithQueuedStepsIsSafe) {
    std::atomic<bool> destroyed{false};
    std::binary_semaphore gate(0);
    {
        auto e = makeEngine();
        e->onDestroy = [&] { destroyed = true; };
        e->streamingQueue().async([&] { gate.acquire(); });
        e->enterState(QRVBaseStreamingEngine::StateStreaming);
        e->startStreamThread();
        e->finish();
        e->finish();
        e->startPerformanceTimer();
    }
    EXPECT_FALSE(destroyed) << "queued steps keep the engine";
    gate.release();
    for (int i = 0; i < 500 && !destroyed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(destroyed);
}

TEST(BaseStreamingEngineTest, DroppingAStreamingEngineEndsItsLoop) {
    std::atomic<bool> destroyed{false};
    {
        auto e = makeEngine();
        e->onDestroy = [&] { destroyed = true; };
        e->enterState(QRVBaseStreamingEngine::StateStreaming);
        e->startStreamThread();
        ASSERT_TRUE(e->waitForCalls(0));
    }
    for (int i = 0; i < 500 && !destroyed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(destroyed);
}

TEST(BaseStreamingEngineTest, BufferUsage) {
    auto e = makeEngine();
    e->video()->enqueue(media("v", 0, 12, 10)); // 1.2 s
    e->audio()->enqueue(media("a", 0, 800, 1000));
    EXPECT_NEAR(e->videoBufferedDuration(), 1.2, 1e-9);
    EXPECT_NEAR(e->audioBufferedDuration(), 0.8, 1e-9);
    EXPECT_NEAR(e->bufferUsage(), 0.6, 1e-9);
    EXPECT_FALSE(e->isBufferFull());
    e->video()->enqueue(media("v", 12, 8, 10));
    EXPECT_NEAR(e->bufferUsage(), 1.0, 1e-9);
    EXPECT_TRUE(e->isBufferFull());
    e->video()->enqueue(media("v", 20, 30, 10));
    EXPECT_EQ(e->bufferUsage(), 1.0);
}

TEST(BaseStreamingEngineTest, TimerRatio) {
    struct Case {
        uint64_t written, encoded;
        double ratio;
    } cases[] = {{0, 1000, 5.0}, {1, 1000, 5.0}, {1000, 1500, 1.5}, {1000, 0, 0.0}};
    auto e = makeEngine();
    for (const auto& c : cases) {
        e->addWritten(c.written);
        std::shared_ptr<SampleBuffer> b;
        SampleBuffer::create(BlockBuffer::create(Bytes(c.encoded)), nullptr, 1, {}, {c.encoded}, &b);
        e->encoderDidEncodeSampleBuffer(b, 0);
        e->performanceTick();
        EXPECT_EQ(e->ratioEncoderOutputRealOutput(), c.ratio) << c.written << "/" << c.encoded;
        EXPECT_EQ(e->bytesOutPerSecond(), c.written);
    }
}

TEST(BaseStreamingEngineTest, TimerFiresAtOnceAndStopResets) {
    auto e = makeEngine();
    e->addWritten(1000);
    e->startPerformanceTimer();
    e->startPerformanceTimer(); // a second start keeps the one timer
    for (int i = 0; i < 200 && e->bytesOutPerSecond() != 1000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(e->bytesOutPerSecond(), 1000u);
    e->stopPerformanceTimer();
    EXPECT_EQ(e->bytesOutPerSecond(), 0u);
    EXPECT_EQ(e->ratioEncoderOutputRealOutput(), 0.0);
}

TEST(BaseStreamingEngineTest, GOPDropMessages) {
    auto e = makeEngine();
    e->countDropsOnly = true;
    auto d = std::make_shared<RecordingDelegate>();
    e->setDelegate(d);
    for (int i = 0; i < 510; ++i) {
        e->dropGOPWithNumberOfIteration(1);
    }
    const auto all = d->all();
    ASSERT_EQ(all.size(), 1u + 11u);
    EXPECT_EQ(all[0].text,
              "StreamingEngine dropped 1 GOP to keep live. A network issue may have occured. Destination "
              "will stop if amount of drops exceeds 500.");
    EXPECT_EQ(all[0].level, QRVBaseStreamingEngine::MessageWarning);
    EXPECT_TRUE(all[0].show);
    EXPECT_EQ(all[1].text, "StreamingEngine dropped 500 GOP to keep live. A network issue may have occured. "
                           "Destination has stopped.");
    EXPECT_EQ(all[1].level, QRVBaseStreamingEngine::MessageFailure);
    EXPECT_NE(all.back().text.find("dropped 510 GOP"), std::string::npos);
}

TEST(BaseStreamingEngineTest, DropNextGOPRemovesOldestGroup) {
    auto e = makeEngine();
    // I P B | I P : the first group goes, with the audio and captions before the second I.
    e->video()->enqueue(media("i0", 0, 1, 30, 0));
    e->video()->enqueue(media("p3", 3, 1, 30, 1));
    e->video()->enqueue(media("b1", 1, 1, 30, 2));
    e->video()->enqueue(media("i6", 6, 1, 30, 0));
    e->video()->enqueue(media("p9", 9, 1, 30, 1));
    for (int i = 0; i < 10; ++i) {
        e->audio()->enqueue(media("a" + std::to_string(i), i));
    }
    e->captions()->enqueue(media("c2", 2));
    e->captions()->enqueue(media("c7", 7));
    e->dropNextGOP();
    EXPECT_EQ(e->dropGOPCount(), 1u);
    ASSERT_EQ(e->video()->count(), 2u);
    EXPECT_EQ(RecordingEngine::nameOf(e->video()->head()), "i6");
    EXPECT_EQ(e->audio()->count(), 4u);
    EXPECT_EQ(RecordingEngine::nameOf(e->audio()->head()), "a6");
    EXPECT_EQ(RecordingEngine::nameOf(e->captions()->head()), "c7");

    // No later sync sample queued: nothing goes.
    e->dropNextGOP();
    EXPECT_EQ(e->dropGOPCount(), 1u);
    EXPECT_EQ(e->video()->count(), 2u);
}

TEST(BaseStreamingEngineTest, FullBufferDropsBeforeAppending) {
    auto e = makeEngine();
    auto d = std::make_shared<RecordingDelegate>();
    e->setDelegate(d);
    e->enterState(QRVBaseStreamingEngine::StateStreaming);
    for (int i = 0; i < 70; ++i) { // 2.33 s of video, a key frame every 10 frames
        e->appendVideoSampleBuffer(media("v" + std::to_string(i), i, 1, 30, i % 10 == 0 ? 0 : 1));
    }
    EXPECT_LE(e->videoBufferedDuration(), 2.0);
    EXPECT_GE(e->dropGOPCount(), 1u);
    EXPECT_EQ(d->all().at(0).level, QRVBaseStreamingEngine::MessageWarning);
    e->enterState(QRVBaseStreamingEngine::StateIdle);
}

TEST(BaseStreamingEngineTest, CMTimeForFrameRate) {
    struct Case {
        double rate;
        int64_t value;
        int32_t scale;
    } cases[] = {{60, 60000, 1000},     {59.94, 60000, 1001}, {50, 50000, 1000},      {30, 30000, 1000},
                 {29.975, 30000, 1001}, {29.97, 30000, 1001}, {25, 25000, 1000},      {24, 24000, 1000},
                 {23.976, 24000, 1001}, {48, 48, 1},          {12.5, 25, 2},          {0, 30000, 1000},
                 {-5, 30000, 1000},     {NAN, 30000, 1000},   {INFINITY, 30000, 1000}};
    for (const auto& c : cases) {
        const CMTime t = QRVBaseStreamingEngine::CMTimeForFrameRate(c.rate);
        EXPECT_EQ(t.value, c.value) << c.rate;
        EXPECT_EQ(t.timescale, c.scale) << c.rate;
    }
}

TEST(BaseStreamingEngineTest, SecureLogStreamKey) {
    struct Case {
        const char* key;
        const char* logged;
    } cases[] = {{"", ""},
                 {"a", "*"},
                 {"ab", "**"},
                 {"abc", "**c"},
                 {"abcdefg", "**cdefg"},
                 {"abcdefghij", "*****fghij"}};
    for (const auto& c : cases) {
        auto e = QRVBaseStreamingEngine::initWithStreamingPreset(preset("rtmp://h/live", std::string(c.key)));
        EXPECT_EQ(e->secureLogStreamKey(), c.logged) << c.key;
    }
    auto none = QRVBaseStreamingEngine::initWithStreamingPreset(preset("rtmp://h/live", std::nullopt));
    EXPECT_EQ(none->secureLogStreamKey(), "");
}

TEST(BaseStreamingEngineTest, URLTextsHideSecrets) {
    auto p = preset("rtmp://olduser:oldpass@media.example:1935/live", "abcdefghij");
    p->setAuthLogin("bob");
    p->setAuthPassword("p@ss");
    auto e = QRVBaseStreamingEngine::initWithStreamingPreset(p);
    EXPECT_EQ(e->url()->absoluteString(), "rtmp://bob:p%40ss@media.example:1935/live");
    EXPECT_EQ(*e->safeURLString(), "rtmp://media.example:1935/live/*****fghij");
    EXPECT_EQ(*e->viewerURLString(), "rtmp://olduser:oldpass@media.example:1935/live/abcdefghij");
    EXPECT_EQ(e->browserURLString(), e->viewerURLString());

    auto srt =
        preset("srt://ingest.example:9000?mode=caller&passphrase=secretpass&streamid=publish%2Fk&latency=200",
               std::nullopt);
    auto s = QRVBaseStreamingEngine::initWithStreamingPreset(srt);
    EXPECT_EQ(*s->safeURLString(),
              "srt://ingest.example:9000?mode=caller&passphrase=****&streamid=****&latency=200/");
    EXPECT_FALSE(s->browserURLString());
    EXPECT_EQ(s->protocol(), 10);
    auto access =
        preset("srt://ingest.example:9000?mode=caller&streamid=#!::r=live/KEY,m=publish", std::nullopt);
    EXPECT_EQ(*QRVBaseStreamingEngine::initWithStreamingPreset(access)->safeURLString(),
              "srt://ingest.example:9000?mode=caller&streamid=****/");

    auto yt = preset("rtmp://a.rtmp.youtube.com/live2?x=1", "k");
    yt->setDestination("youtube");
    yt->setUseBackupServer(true);
    EXPECT_EQ(QRVBaseStreamingEngine::initWithStreamingPreset(yt)->url()->absoluteString(),
              "rtmp://a.rtmp.youtube.com/live2?backup=1");
}

// What a server or a web service writes may repeat a secret it was sent. While an engine
// lives, its secrets (in every form its URL carries them) stay out of every system-log line
// and every report, whoever wrote the line and whichever engine reports it.
TEST(BaseStreamingEngineTest, LiveSecretsStayOutOfLogLinesAndReports) {
    struct Case {
        const char* name;
        const char* url;
        std::optional<std::string> key;
        std::optional<std::string> password;
        std::vector<std::string> secrets; // as a server could repeat them
    };
    const std::vector<Case> cases = {
        {"stream key", "rtmp://h/live", "rtmpKey-0123456789", std::nullopt, {"rtmpKey-0123456789"}},
        {"stream key as its URL carries it",
         "rtmp://h/live",
         "my key+0123",
         std::nullopt,
         {"my key+0123", "my%20key+0123", "my%20key%2B0123", "my%20key%2b0123", "my+key%2B0123"}},
        {"SRT passphrase and stream id",
         "srt://h:9000?mode=caller&passphrase=srtPass-0123456789&streamid=publish%2FsrtId-0123",
         std::nullopt,
         std::nullopt,
         {"srtPass-0123456789", "publish%2FsrtId-0123", "publish/srtId-0123"}},
        {"SRT access-control stream id",
         "srt://h:9000?mode=caller&streamid=#!::r=live/acKey-0123,m=publish",
         std::nullopt,
         std::nullopt,
         {"#!::r=live/acKey-0123,m=publish"}},
        {"RTSP password", "rtsp://h/live", "cam", "rtspPass-0123", {"rtspPass-0123", "cam"}},
        {"RTSP password in the address",
         "rtsp://bob:urlPass-0123@h/live",
         "cam",
         std::nullopt,
         {"urlPass-0123"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = preset(c.url, c.key);
        if (c.password) {
            p->setAuthLogin("bob");
            p->setAuthPassword(c.password);
        }
        auto owner = QRVBaseStreamingEngine::initWithStreamingPreset(p);
        auto ownerHears = std::make_shared<RecordingDelegate>();
        owner->setDelegate(ownerHears);
        // Another engine, alive beside it, that never had these secrets.
        auto other =
            QRVBaseStreamingEngine::initWithStreamingPreset(preset("rtmp://h/live", "otherKey-99999"));
        auto otherHears = std::make_shared<RecordingDelegate>();
        other->setDelegate(otherHears);
        QRVQueryLogger webLog;
        struct : QRVQueryLoggerProtocol {
            std::vector<std::string> lines;
            void didLogWithMessage(const std::string& m, const std::string&, int, bool) override {
                lines.push_back(m);
            }
        } webLogHears;
        webLog.setDelegate(&webLogHears);
        auto say = [&] {
            for (const auto& secret : c.secrets) {
                std::string line = "server said <" + secret + "> refused";
                qrv::systemLog(qrv::LogPriority::Error, line);
                if (owner) {
                    owner->message(line, "client", 0, true);
                }
                other->message(line, "client", 0, true);
                webLog.logWithMessage(line, "client", 0, true);
            }
        };
        auto everything = [&](qrv::test::LogCapture& log) {
            std::vector<std::string> all = log.lines();
            for (auto* d : {ownerHears.get(), otherHears.get()}) {
                for (const auto& m : d->all()) {
                    all.push_back(m.text);
                }
            }
            all.insert(all.end(), webLogHears.lines.begin(), webLogHears.lines.end());
            return all;
        };
        {
            qrv::test::LogCapture log;
            ASSERT_FALSE(owner->setupWithURL(owner->url()));
            say();
            auto all = everything(log);
            // Every line arrived: two in the log and three reports per secret.
            ASSERT_EQ(all.size(), c.secrets.size() * 5);
            for (const auto& line : all) {
                EXPECT_NE(line.find("server said <"), std::string::npos) << line;
                for (const auto& secret : c.secrets) {
                    EXPECT_EQ(line.find(secret), std::string::npos) << line;
                }
            }
        }
        if (c.key && c.secrets.front() == *c.key) {
            EXPECT_EQ(ownerHears->all().front().text,
                      "server said <" + owner->secureLogStreamKey() + "> refused");
        }
        // Once the engine is gone its secrets are no longer anybody's: the same lines pass as
        // written, so the lines above could have shown them.
        owner.reset();
        qrv::test::LogCapture log;
        ownerHears->messages.clear();
        otherHears->messages.clear();
        webLogHears.lines.clear();
        say();
        auto all = everything(log);
        EXPECT_EQ(all.size(), c.secrets.size() * 4);
        for (const auto& line : all) {
            EXPECT_EQ(line.find("****"), std::string::npos) << line;
        }
        EXPECT_TRUE(log.contains("<" + c.secrets.front() + ">"));
    }
}

// How a live secret is found in a line: in every form a server or a URL may give it, across
// line breaks (inside its escapes too), at the end of a line cut inside it, overlapping other
// secrets or itself; and a secret too short or too plain to tell from ordinary text only where
// it stands as a word or a URL component. Each line goes to the system log and is reported by
// the engine that owns the secret; both must read as expected.
TEST(BaseStreamingEngineTest, LiveSecretsAreFoundInEveryFormAndShortOnesOnlyWhereTheyStandAlone) {
    struct Case {
        const char* name;
        std::string key;
        std::string line;
        std::string expected;
        // Server passwords that live beside the key: the owner's own, then other engines'.
        std::vector<std::string> passwords = {};
    };
    // Masks as secureLogStreamKey gives them: all but the last min(L - 1, 6) - 1 characters.
    const std::string k = "SECRET key+1&z";
    const std::string kMask = "*********y+1&z";
    const std::vector<Case> cases = {
        {"as typed", k, "x SECRET key+1&z y", "x " + kMask + " y"},
        {"as a URI component", k, "x SECRET%20key%2B1%26z y", "x " + kMask + " y"},
        {"with lower-case hex", k, "x SECRET%20key%2b1%26z y", "x " + kMask + " y"},
        {"as a form", k, "x SECRET+key%2B1%26z y", "x " + kMask + " y"},
        {"decoded as a form", k, "x SECRET key 1&z y", "x " + kMask + " y"},
        {"split by a line break", k, "x SECRET ke\ny+1&z y", "x " + kMask + " y"},
        {"split by CR LF inside its encoding", k, "x SECRET%20\r\nkey%2B1%26z\n", "x " + kMask + "\n"},
        {"cut after 11 characters", k, "cut: SECRET key+", "cut: " + kMask},
        {"cut after 6 characters", k, "cut: SECRET", "cut: " + kMask},
        {"cut after 6 characters and a line break", k, "cut: SECRET\n", "cut: " + kMask},
        {"cut inside an escape", k, "cut: SECRET%20key%2", "cut: " + kMask},
        {"whole, then cut", k, "SECRET key+1&z, cut: SECRET k", kMask + ", cut: " + kMask},
        {"cut after 5 characters is ordinary text", k, "cut: SECRE", "cut: SECRE"},
        {"a one-character key as a word", "1", "Stream 1 is not allowed (1 of 10 tries, 21 ms)",
         "Stream * is not allowed (* of 10 tries, 21 ms)"},
        {"a one-character key as URL components", "1", "rtmp://h/app/1?n=1&m=10", "rtmp://h/app/*?n=*&m=10"},
        {"a one-character key inside numbers", "1", "at 127.0.0.1, 1.5 Mbps, 10 s",
         "at 127.0.0.1, 1.5 Mbps, 10 s"},
        {"a common word as a word", "live", "Stream live is not allowed", "Stream **ve is not allowed"},
        {"a common word as URL components", "live", "rtmp://h/app/live?x=live", "rtmp://h/app/**ve?x=**ve"},
        {"a common word between escapes", "live", "path app%2Flive%3Fx", "path app%2F**ve%3Fx"},
        {"a common word inside words", "live", "delivered 3 lives, alive", "delivered 3 lives, alive"},
        {"a capitalised word", "Password", "PasswordReset: Password wrong", "PasswordReset: ***sword wrong"},
        {"a number", "123456", "sent 1234567 bytes, key=123456", "sent 1234567 bytes, key=**3456"},
        {"a plain word cut at a word's start", "streamingkey", "cut: streaming", "cut: *******ngkey"},
        {"a plain word's beginning inside a word", "streamingkey", "cut: livestreaming",
         "cut: livestreaming"},
        {"a blank as a URL component", " ", "rtmp://h/app/%20", "rtmp://h/app/*"},
        {"a blank in ordinary text", " ", "Failed to open connection:  Connection refused",
         "Failed to open connection:  Connection refused"},
        {"six mixed characters inside a word", "a1b2c3", "xa1b2c3y", "x**b2c3y"},
        {"split by a line break after an escape's %", k, "x SECRET%\n20key%2B1%26z y", "x " + kMask + " y"},
        {"split by a line break inside an escape", k, "x SECRET%2\n0key%2B1%26z y", "x " + kMask + " y"},
        {"split by CR LF inside an escape", k, "x SECRET%2\r\n0key%2B1%26z y", "x " + kMask + " y"},
        {"as a form split inside an escape", k, "x SECRET+key%2\nB1%26z y", "x " + kMask + " y"},
        {"a digit's escape split by a line break", "Abc123xyz789", "x Abc%3\n123xyz789 y",
         "x *******yz789 y"},
        {"decoded, split inside an escape", "SECRET%20key+1&z", "x SECRET key%2\nB1&z y",
         "x ***********y+1&z y"},
        {"cut inside an escape before a line break", k, "cut: SECRET%20key%2\n", "cut: " + kMask},
        {"cut after an escape's % before CR LF", k, "cut: SECRET%20key%\r\n", "cut: " + kMask},
        {"a common word between escapes split by line breaks", "live", "path app%2\nFlive%3\nFx",
         "path app%2\nF**ve%3\nFx"},
        {"two secrets that overlap", "Abc123", "x Abc123xyz789 y", "x **** y", {"c123xyz789"}},
        {"two secrets that overlap, the key second",
         "123xyz789",
         "x Abc123xyz789 y",
         "x **** y",
         {"Abc123xy"}},
        {"a secret inside the end that another's mask shows",
         "Abc123xyz789",
         "x Abc123xyz789 y",
         "x **** y",
         {"xyz789"}},
        {"a secret at another's start", "Abc123xyz789", "x Abc123xyz789 y", "x **** y", {"Abc123"}},
        {"three secrets chained",
         "Abc123",
         "x Abc123xyz789Def456 y",
         "x **** y",
         {"c123xyz789", "z789Def456"}},
        {"a secret repeated over itself", "ab1ab1", "x ab1ab1ab1 y", "x **1ab1 y"},
        {"two secrets that overlap across a line break inside an escape",
         "Abc123",
         "x Abc%3\n123xyz789 y",
         "x **** y",
         {"c123xyz789"}},
        {"two secrets side by side keep their own masks",
         "Abc123",
         "x Abc123xyz789 y",
         "x **c123**** y",
         {"xyz789"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = preset("rtmp://h/app", c.key);
        if (!c.passwords.empty()) {
            p->setAuthPassword(c.passwords.front());
        }
        auto owner = QRVBaseStreamingEngine::initWithStreamingPreset(p);
        auto hears = std::make_shared<RecordingDelegate>();
        owner->setDelegate(hears);
        std::vector<std::shared_ptr<QRVBaseStreamingEngine>> others;
        for (size_t i = 1; i < c.passwords.size(); ++i) {
            auto q = preset("rtmp://h/app", "otherKey-99999");
            q->setAuthPassword(c.passwords[i]);
            others.push_back(QRVBaseStreamingEngine::initWithStreamingPreset(q));
            ASSERT_FALSE(others.back()->setupWithURL(others.back()->url()));
        }
        qrv::test::LogCapture log;
        ASSERT_FALSE(owner->setupWithURL(owner->url()));
        qrv::systemLog(qrv::LogPriority::Error, c.line);
        owner->message(c.line, "client", 0, true);
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.expected});
        ASSERT_EQ(hears->all().size(), 1u);
        EXPECT_EQ(hears->all().front().text, c.expected);
    }
}

TEST(BaseStreamingEngineTest, ReconnectReportsAndStopsTimer) {
    auto e = makeEngine();
    e->setStreamingPreset(preset("rtmp://user:pw@h/app", "abcdefghij"));
    auto d = std::make_shared<RecordingDelegate>();
    e->setDelegate(d);
    e->addWritten(5);
    e->startPerformanceTimer();
    e->reconnect();
    EXPECT_EQ(e->state(), QRVBaseStreamingEngine::StateReconnecting);
    EXPECT_EQ(e->bytesOutPerSecond(), 0u);
    ASSERT_EQ(d->all().size(), 1u);
    EXPECT_EQ(d->all()[0].text, "Connection Broken: Trying to reconnect to rtmp://h/app/*****fghij");
    EXPECT_EQ(d->all()[0].level, QRVBaseStreamingEngine::MessageWarning);
}

// A stop that reached the engine first is not undone by a write failure reported after it.
TEST(BaseStreamingEngineTest, ReconnectLeavesAStoppingEngineStopping) {
    for (int32_t stopping : {QRVBaseStreamingEngine::StateStopping, QRVBaseStreamingEngine::StateStopped}) {
        auto e = makeEngine();
        e->setStreamingPreset(preset("rtmp://h/app", "abcdefghij"));
        auto d = std::make_shared<RecordingDelegate>();
        e->setDelegate(d);
        e->enterState(stopping);
        e->reconnect();
        EXPECT_EQ(e->state(), stopping);
        EXPECT_TRUE(d->all().empty());
    }
}

TEST(BaseStreamingEngineTest, SetupRefusals) {
    struct Case {
        std::shared_ptr<QRVStreamingPreset> preset;
        const char* message; // nullptr: no message
        bool answer;
        int32_t state;
    } cases[] = {
        {nullptr, "You did not pass a streaming preset...", false, 0},
        {preset("rtmp://h/live", std::nullopt),
         "Stream Key is missing. Set it up in the Sendaro Application.", false, 1},
        {preset("rtmp://h/live", std::string()),
         "Stream Key is missing. Set it up in the Sendaro Application.", false, 1},
        {preset("srt://h:9000", std::nullopt), nullptr, true, 2},
        {preset("", std::string("key")), "URL not provided", false, 1},
        {preset("rtmp://h/live", std::string("key")), nullptr, true, 2},
    };
    for (const auto& c : cases) {
        auto e = std::make_shared<RecordingEngine>(c.preset);
        e->setupAnswer = true;
        auto d = std::make_shared<RecordingDelegate>();
        e->setDelegate(d);
        std::optional<bool> answer;
        e->setupWithCompletionHandler([&](bool ok) { answer = ok; });
        ASSERT_TRUE(answer) << "the plain path completes at once";
        EXPECT_EQ(*answer, c.answer);
        EXPECT_EQ(e->state(), c.state);
        if (c.message) {
            ASSERT_EQ(d->all().size(), 1u);
            EXPECT_EQ(d->all()[0].text, c.message);
            EXPECT_EQ(d->all()[0].level, QRVBaseStreamingEngine::MessageFailure);
            EXPECT_TRUE(d->all()[0].show);
        } else {
            EXPECT_TRUE(d->all().empty());
            EXPECT_EQ(e->calls(), (std::vector<std::string>{"setupWithURL"}));
        }
    }
    // The base engine answers NO from setupWithURL.
    auto base = QRVBaseStreamingEngine::initWithStreamingPreset(preset("rtmp://h/live", std::string("key")));
    std::optional<bool> answer;
    base->setupWithCompletionHandler([&](bool ok) { answer = ok; });
    EXPECT_EQ(answer, false);
    EXPECT_EQ(base->state(), QRVBaseStreamingEngine::StateReady);
}

TEST(BaseStreamingEngineTest, NoDelegateReportsNothing) {
    auto e = makeEngine();
    e->reconnect();
    e->countDropsOnly = true;
    e->dropGOPWithNumberOfIteration(600);
    EXPECT_EQ(e->state(), QRVBaseStreamingEngine::StateReconnecting);
}
