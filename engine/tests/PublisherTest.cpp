// Live publishing through FFmpeg to real loopback peers: what arrives, reconnection after
// the server drops the publisher (RTMP and RTSP), a stop at every moment of a stream's life,
// a restart after a stop, a stop while the server is frozen, and a server that repeats the
// stream key.
#include "QRVFFmpegStreamingEngine.h"
#include "rtmp/RTMPFakeServer.h"
#include "support/LogCapture.h"
#include "support/Loopback.h"
#include "support/MediaFixture.h"
#include "support/Peers.h"
#include "support/RecordingDelegate.h"
#include "support/Relay.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

using namespace qrv::test;
using namespace std::chrono_literals;
using qrvtest::RecordingDelegate;

namespace {

class Publisher : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::filesystem::temp_directory_path() / ("qrv-publisher-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        std::string error;
        MediaFixture::Options options;
        // Several AAC packets per buffer, as audio encoders deliver them: each must go out as
        // its own packet cut from its own byte range.
        options.audioPacketsPerBuffer = 3;
        fixture_ = MediaFixture::make(dir_.string(), options, &error);
        fixtureError_ = error;
    }
    static void TearDownTestSuite() {
        fixture_.reset();
        std::filesystem::remove_all(dir_);
    }
    void SetUp() override {
        peers_ = Peers::fromEnvironment();
        if (!peers_.complete()) {
            GTEST_SKIP() << "run under tests/support/with-stream-servers";
        }
        ASSERT_TRUE(fixture_) << fixtureError_;
    }

    // Sets up an engine, gives it the first buffers for the codec configuration, starts it and
    // waits until it streams.
    std::shared_ptr<QRVFFmpegStreamingEngine> startEngine(const std::shared_ptr<QRVStreamingPreset>& preset,
                                                          const std::shared_ptr<RecordingDelegate>& delegate,
                                                          double reconnectInterval = 0) {
        auto engine = QRVFFmpegStreamingEngine::initWithStreamingPreset(preset);
        engine->setDelegate(delegate);
        engine->setAutoReconnectInterval(reconnectInterval);
        bool ok = false;
        engine->setupWithCompletionHandler([&](bool r) { ok = r; });
        EXPECT_TRUE(ok);
        engine->appendVideoSampleBuffer(fixture_->video.front());
        engine->appendAudioSampleBuffer(fixture_->audio.front(), 0);
        engine->start();
        EXPECT_TRUE(delegate->waitFor([&] { return delegate->starts > 0; }, 10s));
        // The delegate hears of the start just before the engine takes buffers.
        for (int i = 0; i < 1000 && !engine->isStreaming(); ++i) {
            std::this_thread::sleep_for(1ms);
        }
        return engine;
    }

    // Appends the fixture in decode order, paced to real time (SRT drops what comes faster).
    // After a restart of the stream it waits for the next key frame, as an encoder asked
    // for one would.
    static void feed(
        const std::shared_ptr<QRVFFmpegStreamingEngine>& engine, bool paced,
        const std::function<bool()>& keepGoing = [] { return true; }, double shift = 0) {
        auto start = std::chrono::steady_clock::now();
        double first = -1;
        bool wasStreaming = true, waitForKey = false;
        for (const auto& [isVideo, original] : fixture_->interleaved()) {
            std::shared_ptr<qrv::SampleBuffer> buffer = MediaFixture::shifted(original, shift);
            if (!keepGoing()) {
                return;
            }
            double t = (isVideo ? buffer->decodeTimeStamp() : buffer->presentationTimeStamp()).seconds();
            if (first < 0) {
                first = t;
            }
            if (paced) {
                std::this_thread::sleep_until(start + std::chrono::duration<double>(t - first));
            } else {
                // An encoder faster than the network: wait rather than have GOPs dropped.
                for (int i = 0; i < 5000 && engine->isBufferFull() && keepGoing(); ++i) {
                    std::this_thread::sleep_for(1ms);
                }
                if (!keepGoing()) {
                    return;
                }
            }
            bool streaming = engine->isStreaming();
            if (streaming && !wasStreaming) {
                waitForKey = true;
            }
            wasStreaming = streaming;
            if (isVideo) {
                bool key = !buffer->sampleAttachments(0)->count("NotSync");
                if (waitForKey && !key) {
                    continue;
                }
                waitForKey = false;
                engine->appendVideoSampleBuffer(buffer);
            } else if (!waitForKey) {
                engine->appendAudioSampleBuffer(buffer, 0);
            }
        }
    }

    // Streams and packet counts of a received file.
    static std::map<std::string, int> packetCounts(const std::string& path) {
        RunResult r = run({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                           "stream=codec_name,nb_read_packets", "-of", "csv=p=0", path});
        std::map<std::string, int> counts;
        std::istringstream lines(r.output);
        std::string line;
        while (std::getline(lines, line)) {
            size_t comma = line.find(',');
            if (comma != std::string::npos) {
                counts[line.substr(0, comma)] = std::atoi(line.c_str() + comma + 1);
            }
        }
        return counts;
    }

    // Decoding prints nothing at error level when the stream is whole.
    static std::string decodeErrors(const std::string& path) {
        return run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"}).output;
    }

    void expectCountsNearFixture(const std::map<std::string, int>& counts) {
        for (const auto& [codec, n] : counts) {
            std::cout << "received " << codec << ": " << n << " packets\n";
        }
        int gop = fixture_->gop;
        int audioPerGop = int(double(gop) / fixture_->frameRate * fixture_->sampleRate / 1024 + 1);
        ASSERT_EQ(counts.size(), 2u) << "streams: " << counts.size();
        EXPECT_NEAR(counts.at("h264"), int(fixture_->video.size()), gop);
        EXPECT_NEAR(counts.at("aac"), int(fixture_->audioPackets), audioPerGop);
    }

    void stopAndWait(const std::shared_ptr<QRVFFmpegStreamingEngine>& engine,
                     const std::shared_ptr<RecordingDelegate>& delegate) {
        engine->finish();
        EXPECT_TRUE(delegate->waitFor([&] { return delegate->stops > 0; }, 10s));
        std::lock_guard lock(delegate->mutex);
        for (const auto& m : delegate->messages) {
            if (m.level < QRVBaseStreamingEngine::MessageProgress) {
                std::cout << "engine said (" << m.level << "): " << m.text << "\n";
            }
        }
    }

    // Publishes the whole fixture to url/key as fast as the peer takes it, then checks what the
    // server recorded: every stream, packet counts near the fixture's, nothing undecodable.
    void expectRecordedWhole(const std::string& url, const std::string& key);

    // Keeps feeding the fixture in real time, pass after pass, while feeding holds.
    static std::thread feedWhile(const std::shared_ptr<QRVFFmpegStreamingEngine>& engine,
                                 const std::atomic<bool>& feeding) {
        return std::thread([&engine, &feeding] {
            for (int pass = 0; feeding; ++pass) {
                feed(
                    engine, true, [&] { return feeding.load(); }, pass * fixture_->duration());
            }
        });
    }

    // Has nginx cut the publisher of key off, as a server going away would.
    RunResult dropPublisher(const std::string& key) const {
        return run({"curl", "-s",
                    "http://127.0.0.1:" + std::to_string(peers_.http) +
                        "/control/drop/publisher?app=live&name=" + key});
    }

    // Waits until a listener has finished the output after number before.
    static void waitForNextOutput(const std::string& dir, const std::string& extension, int before) {
        for (int i = 0; i < 200 && lastFinishedOutput(dir, "", extension) == before; ++i) {
            std::this_thread::sleep_for(50ms);
        }
    }

    static inline std::filesystem::path dir_;
    static inline std::optional<MediaFixture> fixture_;
    static inline std::string fixtureError_;
    Peers peers_;
};

std::string uniqueKey(const char* what) {
    return std::string(what) + std::to_string(getpid());
}

// nginx records what it receives; the recording is whole once the publisher has left.
std::string recording(const Peers& peers, const std::string& key) {
    for (int i = 0; i < 200 && peers.stat().find("<name>" + key + "</name>") != std::string::npos; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    return qrv::test::env("QRV_TEST_RTMP_RECORD_DIR") + "/" + key + ".flv";
}

void Publisher::expectRecordedWhole(const std::string& url, const std::string& key) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto engine = startEngine(makePreset(url, key), delegate);
    feed(engine, false);
    std::this_thread::sleep_for(500ms);
    stopAndWait(engine, delegate);
    engine.reset();
    std::string received = recording(peers_, key);
    expectCountsNearFixture(packetCounts(received));
    EXPECT_EQ(decodeErrors(received), "");
}

TEST_F(Publisher, RtmpDeliversEveryStream) {
    expectRecordedWhole(peers_.rtmpURL(), uniqueKey("pub"));
}

TEST_F(Publisher, RtmpsDeliversEveryStream) {
    expectRecordedWhole(peers_.rtmpsURL(), uniqueKey("pubtls"));
}

TEST_F(Publisher, SrtDeliversDecodableTransportStream) {
    int before = lastFinishedOutput(peers_.srtOutDir, "", ".ts");
    auto delegate = std::make_shared<RecordingDelegate>();
    // A wide latency window keeps a receiver slowed down by a busy machine from dropping
    // packets as too late.
    auto engine = startEngine(makePreset(peers_.srtURL() + "?latency=1000000", std::nullopt), delegate);
    feed(engine, true);
    // Give the last packets time to cross the SRT latency window before the stop cuts it.
    std::this_thread::sleep_for(2500ms);
    stopAndWait(engine, delegate);
    engine.reset();
    waitForNextOutput(peers_.srtOutDir, ".ts", before);
    std::string received = peers_.srtOutDir + "/" + std::to_string(before + 1) + ".ts";
    auto counts = packetCounts(received);
    // Besides video and audio the transport stream carries the (empty) cue-message stream,
    // which MPEG-TS can only declare as private data.
    counts.erase("");
    counts.erase("scte_35");
    counts.erase("bin_data");
    expectCountsNearFixture(counts);
    EXPECT_EQ(decodeErrors(received), "");
}

TEST_F(Publisher, RtspDeliversEveryStream) {
    ASSERT_TRUE(peers_.waitForRtspListener());
    int before = lastFinishedOutput(peers_.rtspOutDir, "", ".crc");
    auto delegate = std::make_shared<RecordingDelegate>();
    auto preset = makePreset(peers_.rtspURL(), "cam");
    preset->setTransportProtocol("TCP");
    auto engine = startEngine(preset, delegate);
    feed(engine, false);
    std::this_thread::sleep_for(500ms);
    stopAndWait(engine, delegate);
    engine.reset();
    waitForNextOutput(peers_.rtspOutDir, ".crc", before);
    std::ifstream crc(peers_.rtspOutDir + "/" + std::to_string(before + 1) + ".crc");
    std::map<std::string, int> counts;
    std::string line;
    while (std::getline(crc, line)) {
        if (!line.empty() && line[0] != '#') {
            counts[line.substr(0, line.find(','))]++;
        }
    }
    for (const auto& [stream, n] : counts) {
        std::cout << "received stream " << stream << ": " << n << " packets\n";
    }
    std::cout << "sent " << fixture_->video.size() << " video, " << fixture_->audioPackets
              << " audio packets\n";
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_NEAR(counts["0"], int(fixture_->video.size()), fixture_->gop);
    EXPECT_NEAR(counts["1"], int(fixture_->audioPackets), fixture_->gop * 2);
}

TEST_F(Publisher, ReconnectsAfterTheServerDropsThePublisher) {
    std::string key = uniqueKey("drop");
    auto delegate = std::make_shared<RecordingDelegate>();
    auto engine = startEngine(makePreset(peers_.rtmpURL(), key), delegate, 1.0);
    std::atomic<bool> feeding{true};
    std::thread feeder = feedWhile(engine, feeding);
    std::this_thread::sleep_for(1s);
    RunResult drop = dropPublisher(key);
    EXPECT_EQ(drop.status, 0);
    EXPECT_TRUE(delegate->waitFor([&] { return delegate->starts >= 2; }, 10s)) << "no resumed stream";
    bool publishing = false;
    for (int i = 0; i < 100 && !publishing; ++i) {
        publishing = peers_.stat().find("<name>" + key + "</name>") != std::string::npos;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(publishing);
    EXPECT_TRUE(delegate->said("Connection Broken: Trying to reconnect to"));
    std::string received = (dir_ / "resumed.ts").string();
    RunResult read = run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", peers_.rtmpURL() + "/" + key, "-t",
                          "2", "-c", "copy", "-f", "mpegts", received},
                         15s);
    feeding = false;
    feeder.join();
    stopAndWait(engine, delegate);
    EXPECT_EQ(read.status, 0) << read.output;
    auto counts = packetCounts(received);
    EXPECT_GT(counts["h264"], 0);
    EXPECT_EQ(decodeErrors(received), "");
}

TEST_F(Publisher, ServerDropWithoutReconnectionReportsOnceAndStops) {
    std::string key = uniqueKey("dropnoretry");
    auto delegate = std::make_shared<RecordingDelegate>();
    auto engine = startEngine(makePreset(peers_.rtmpURL(), key), delegate, 0);
    std::atomic<bool> feeding{true};
    std::thread feeder = feedWhile(engine, feeding);
    std::this_thread::sleep_for(1s);
    dropPublisher(key);
    EXPECT_TRUE(delegate->waitFor([&] { return delegate->stops > 0; }, 10s));
    // Buffers keep coming for a while; none may bring the message back.
    std::this_thread::sleep_for(1s);
    feeding = false;
    feeder.join();
    EXPECT_FALSE(engine->isStreaming());
    int errors = 0;
    {
        std::lock_guard lock(delegate->mutex);
        for (const auto& m : delegate->messages) {
            if (m.level == QRVBaseStreamingEngine::MessageFailure &&
                m.text.find("Connection Error. Could not reconnect to") != std::string::npos) {
                ++errors;
            }
        }
    }
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(delegate->said("Connection Broken"));
    EXPECT_EQ(delegate->starts, 1);
}

// Resumes nginx whatever happens, so the harness can stop it.
struct Frozen {
    explicit Frozen(int pid) : pid(pid) { kill(pid, SIGSTOP); }
    ~Frozen() { kill(pid, SIGCONT); }
    int pid;
};

TEST_F(Publisher, StopsPromptlyWhileTheServerIsFrozen) {
    ASSERT_GT(peers_.nginxPid, 0);
    std::string key = uniqueKey("frozen");
    auto delegate = std::make_shared<RecordingDelegate>();
    auto engine = startEngine(makePreset(peers_.rtmpURL(), key), delegate, 1.0);
    Frozen frozen(peers_.nginxPid);
    // Offer media far faster than real time until the socket is full: then the queue stays
    // full because the streaming loop hangs in a write.
    auto until = std::chrono::steady_clock::now() + 20s;
    std::optional<std::chrono::steady_clock::time_point> fullSince;
    bool blocked = false;
    auto keepGoing = [&] {
        if (blocked) {
            return false;
        }
        if (!engine->isBufferFull()) {
            fullSince.reset();
            return std::chrono::steady_clock::now() < until;
        }
        auto now = std::chrono::steady_clock::now();
        if (!fullSince) {
            fullSince = now;
        }
        blocked = blocked || now - *fullSince > 300ms;
        return !blocked && now < until;
    };
    for (int pass = 0; keepGoing(); ++pass) {
        feed(engine, false, keepGoing, pass * fixture_->duration());
    }
    if (!blocked) {
        std::lock_guard lock(delegate->mutex);
        for (const auto& m : delegate->messages) {
            std::cout << "engine said (" << m.level << "): " << m.text << "\n";
        }
        std::cout << "state " << engine->state() << " video " << engine->videoBufferedDuration() << " s\n";
    }
    ASSERT_TRUE(blocked) << "the writes never blocked";
    auto stopAt = std::chrono::steady_clock::now();
    engine->stop();
    EXPECT_TRUE(delegate->waitFor([&] { return delegate->stops > 0; }, 10s));
    std::cout << "stop took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                       stopAt)
                     .count()
              << " ms\n";
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(delegate->said("Connection Broken"));
    EXPECT_EQ(delegate->starts, 1);
}

// RTSP connects while its header is written, so a reconnection attempt reaches the server
// only there: the publisher keeps trying until a header is written, and says it connected
// only then.
TEST_F(Publisher, RtspReconnectsOnceTheServerIsBack) {
    // ffmpeg binds the port itself: it is held only for a moment to find a free one.
    int port = 0;
    ::close(qrvtest::bindLoopback(SOCK_STREAM, port));
    ASSERT_GT(port, 0);
    auto startListener = [&](const std::string& out) {
        auto listener = TestProcess::start({"ffmpeg", "-nostdin", "-v", "error", "-rtsp_flags", "listen",
                                            "-i", "rtsp://127.0.0.1:" + std::to_string(port) + "/live/cam",
                                            "-c", "copy", "-f", "framecrc", "-"},
                                           out);
        pollUntil([&] { return tcpPortListening(port); }, 10s);
        return listener;
    };
    auto packetsIn = [](const std::string& path) {
        std::ifstream in(path);
        int n = 0;
        for (std::string line; std::getline(in, line);) {
            n += !line.empty() && line[0] != '#';
        }
        return n;
    };
    std::string first = (dir_ / "rtsp-first.crc").string(), second = (dir_ / "rtsp-second.crc").string();
    auto listener = startListener(first);
    ASSERT_TRUE(listener && tcpPortListening(port));

    auto delegate = std::make_shared<RecordingDelegate>();
    auto preset = makePreset("rtsp://127.0.0.1:" + std::to_string(port) + "/live", "cam");
    preset->setTransportProtocol("TCP");
    auto engine = startEngine(preset, delegate, 1.0);
    std::atomic<bool> feeding{true};
    std::thread feeder = feedWhile(engine, feeding);
    auto failedAttempts = [&] {
        int n = 0;
        for (const auto& m : delegate->messages) {
            n += m.text.find("Failed to open connection") != std::string::npos;
        }
        return n;
    };
    auto said = [&](const std::string& text) {
        std::vector<size_t> at;
        std::lock_guard lock(delegate->mutex);
        for (size_t i = 0; i < delegate->messages.size(); ++i) {
            if (delegate->messages[i].text.find(text) != std::string::npos) {
                at.push_back(i);
            }
        }
        return at;
    };

    listener->stop();
    // Two attempts fail while the server is away: the first failure ends no retrying.
    EXPECT_TRUE(delegate->waitFor([&] { return failedAttempts() >= 2; }, 20s)) << "no second attempt";
    EXPECT_TRUE(said("We were able to connect to").empty()) << "said connected while the server was away";
    auto back = startListener(second);
    ASSERT_TRUE(back && tcpPortListening(port));
    EXPECT_TRUE(delegate->waitFor([&] { return delegate->starts >= 2; }, 20s)) << "no resumed stream";
    // The resumed stream reaches the server that came back.
    int received = 0;
    pollUntil([&] { return (received = packetsIn(second)) >= fixture_->gop; }, 10s);
    feeding = false;
    feeder.join();
    stopAndWait(engine, delegate);
    std::cout << "the server that came back got " << received << " packets\n";
    EXPECT_GE(received, fixture_->gop);
    auto connected = said("We were able to connect to");
    auto broken = said("Connection Broken: Trying to reconnect to");
    auto failed = said("Failed to open connection");
    ASSERT_EQ(connected.size(), 1u);
    ASSERT_FALSE(broken.empty());
    ASSERT_GE(failed.size(), 2u);
    EXPECT_LT(broken.front(), failed.front());
    EXPECT_LT(failed.back(), connected.front());
}

// The moment of a stop in a stream's life, each driven by what the test sees: the relay in
// front of the server accepting a connection, the delegate hearing of a start, of the
// reconnection's own stop report or of a failed attempt, the engine's state.
struct StopCase {
    const char* name;
    bool rtsp;
    enum Moment {
        WhileConnecting,        // the first open (RTMP) or header (RTSP) waits for the server
        AsStreamingStarts,      // from inside the start report
        WhileStreaming,         // after the start report
        AsTheBrokenStreamEnds,  // from inside the reconnection's own stop report
        InTheFirstPause,        // the broken stream has ended; no attempt yet
        InALaterPause,          // after an attempt failed
        WhileAnAttemptConnects, // a reconnection's open (RTMP) or header (RTSP) waits
    } moment;
};

// Stops its engine from inside the first start or stop report, as a host may.
class StopOnFirstReport : public RecordingDelegate {
public:
    std::function<void()> stopOnStart, stopOnStop;
    void didStartStreamingEngine(QRVBaseStreamingEngine* engine) override {
        RecordingDelegate::didStartStreamingEngine(engine);
        if (auto stop = std::exchange(stopOnStart, nullptr)) {
            stop();
        }
    }
    void didStopStreamingEngine(QRVBaseStreamingEngine* engine) override {
        RecordingDelegate::didStopStreamingEngine(engine);
        if (auto stop = std::exchange(stopOnStop, nullptr)) {
            stop();
        }
    }
};

class StopMoment : public Publisher, public testing::WithParamInterface<StopCase> {};

TEST_P(StopMoment, EndsStoppedWithOneStopReport) {
    const StopCase& c = GetParam();
    // Long enough for every stop below to land inside the pause it aims at.
    constexpr double kReconnectPause = 3.0;
    Relay relay(c.rtsp ? peers_.rtsp : peers_.rtmp);
    if (c.rtsp) {
        ASSERT_TRUE(peers_.waitForRtspListener());
    }
    if (c.moment == StopCase::WhileConnecting) {
        relay.setMode(Relay::Mode::Hold);
    }
    std::string base = std::string(c.rtsp ? "rtsp" : "rtmp") + "://127.0.0.1:" + std::to_string(relay.port());
    auto preset = makePreset(base + "/live", c.rtsp ? "cam" : uniqueKey(c.name));
    preset->setTransportProtocol("TCP");
    auto delegate = std::make_shared<StopOnFirstReport>();
    auto engine = QRVFFmpegStreamingEngine::initWithStreamingPreset(preset);
    engine->setDelegate(delegate);
    engine->setAutoReconnectInterval(kReconnectPause);
    bool setUp = false;
    engine->setupWithCompletionHandler([&](bool ok) { setUp = ok; });
    ASSERT_TRUE(setUp);
    engine->appendVideoSampleBuffer(fixture_->video.front());
    engine->appendAudioSampleBuffer(fixture_->audio.front(), 0);
    std::atomic<int> stopsBefore{-1}, startsBefore{-1};
    auto stop = [&, weak = std::weak_ptr<QRVFFmpegStreamingEngine>(engine)] {
        {
            // Inside a report the counter is already up, and the lock free again.
            std::lock_guard lock(delegate->mutex);
            stopsBefore = delegate->stops;
            startsBefore = delegate->starts;
        }
        if (auto e = weak.lock()) {
            e->stop();
        }
    };
    if (c.moment == StopCase::AsStreamingStarts) {
        delegate->stopOnStart = stop;
    }
    if (c.moment == StopCase::AsTheBrokenStreamEnds) {
        delegate->stopOnStop = stop;
    }
    engine->start();
    std::atomic<bool> feeding{true};
    std::thread feeder = feedWhile(engine, feeding);
    struct Join {
        std::atomic<bool>& feeding;
        std::thread& feeder;
        ~Join() {
            feeding = false;
            feeder.join();
        }
    } join{feeding, feeder};
    auto failedAttempts = [&] {
        int n = 0;
        for (const auto& m : delegate->messages) {
            n += m.level == QRVBaseStreamingEngine::MessageFailure;
        }
        return n;
    };

    if (c.moment == StopCase::WhileConnecting) {
        ASSERT_TRUE(relay.waitForAccepted(1, 10s));
    } else {
        ASSERT_TRUE(delegate->waitFor([&] { return delegate->starts > 0; }, 10s));
    }
    if (c.moment >= StopCase::AsTheBrokenStreamEnds) {
        relay.setMode(c.moment == StopCase::WhileAnAttemptConnects ? Relay::Mode::Hold : Relay::Mode::Reset);
        relay.cut();
        // The reconnection ends the broken stream first (its own stop report), then pauses.
        ASSERT_TRUE(delegate->waitFor([&] { return delegate->stops > 0; }, 10s));
        ASSERT_TRUE(delegate->said("Connection Broken: Trying to reconnect to"));
    }
    if (c.moment == StopCase::InTheFirstPause) {
        // The reconnection's stop step has ended: what follows is closing the output and the pause.
        ASSERT_TRUE(pollUntil([&] { return engine->state() == QRVBaseStreamingEngine::StateStopped; }, 5s));
    }
    if (c.moment == StopCase::InALaterPause) {
        ASSERT_TRUE(delegate->waitFor([&] { return failedAttempts() > 0; }, 10s));
    }
    if (c.moment == StopCase::WhileAnAttemptConnects) {
        ASSERT_TRUE(relay.waitForAccepted(2, 10s));
    }
    if (c.moment != StopCase::AsStreamingStarts && c.moment != StopCase::AsTheBrokenStreamEnds) {
        stop();
    }
    EXPECT_TRUE(delegate->waitFor([&] { return stopsBefore >= 0 && delegate->stops > stopsBefore; }, 10s))
        << "no stop report";
    ASSERT_TRUE(pollUntil([&] { return engine->state() == QRVBaseStreamingEngine::StateStopped; }, 5s))
        << "state " << engine->state();
    // Whatever was still queued has run: no second report, no new start.
    engine->streamingQueue().sync([] {});
    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->stops, stopsBefore + 1);
    EXPECT_EQ(delegate->starts, startsBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StopMoment,
    testing::Values(StopCase{"WhileTheRtmpOpenWaits", false, StopCase::WhileConnecting},
                    StopCase{"WhileTheRtspHeaderWaits", true, StopCase::WhileConnecting},
                    StopCase{"AsTheHeaderIsWritten", false, StopCase::AsStreamingStarts},
                    StopCase{"AsTheRtspHeaderIsWritten", true, StopCase::AsStreamingStarts},
                    StopCase{"WhileStreaming", false, StopCase::WhileStreaming},
                    StopCase{"AsTheReconnectionEndsTheBrokenStream", false, StopCase::AsTheBrokenStreamEnds},
                    StopCase{"InTheFirstReconnectionPause", false, StopCase::InTheFirstPause},
                    StopCase{"InTheFirstRtspReconnectionPause", true, StopCase::InTheFirstPause},
                    StopCase{"InALaterReconnectionPause", false, StopCase::InALaterPause},
                    StopCase{"WhileAReconnectionOpens", false, StopCase::WhileAnAttemptConnects},
                    StopCase{"WhileAnRtspReconnectionWritesItsHeader", true,
                             StopCase::WhileAnAttemptConnects}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A host that stops an engine and runs it again, as a restart button does. A new set-up once
// the stop has been reported (or from inside its report) gives a new run: the stop ends the old
// run, with its one report, before the new run starts with one report of its own. A set-up
// while the stop is still on its way, and a start without a new set-up, are refused with a
// failure report and open nothing; the host sets up again after the stop report. Every order is
// taken round after round on one engine, so that the stop still on its way meets what follows
// it at every moment.
struct RestartCase {
    const char* name;
    enum Order {
        SetUpAndStartAtOnce,              // stop(), then at once a set-up and start() (refused
                                          // while the stop is on its way)
        SetUpAndStartAfterTheStopReport,  // the same once the stop report has come
        SetUpAndStartInsideTheStopReport, // the same from inside the stop report, as a host may
        StartAtOnce,                      // stop(), then at once start() without a set-up
        StartAfterTheStopReport,          // start() without a set-up once the stop report has come
    } order;
    bool feeding; // media keeps coming around the stop and the restart
    bool newRun() const { return order <= SetUpAndStartInsideTheStopReport; }
};

class Restart : public Publisher, public testing::WithParamInterface<RestartCase> {};

TEST_P(Restart, EachStopEndsItsRunOnceBeforeTheNextRunStarts) {
    const RestartCase& c = GetParam();
    constexpr int kRounds = 25;
    // The relay counts the connections: one per run, none for a refused start.
    Relay relay(peers_.rtmp);
    const std::string key = uniqueKey(c.name);
    auto delegate = std::make_shared<StopOnFirstReport>();
    auto engine = QRVFFmpegStreamingEngine::initWithStreamingPreset(
        makePreset("rtmp://127.0.0.1:" + std::to_string(relay.port()) + "/live", key));
    engine->setDelegate(delegate);
    std::atomic<bool> setUp{false};
    // A host's run: set-up, the first buffers for the codec configuration, start.
    auto setUpAndStart = [&setUp, weak = std::weak_ptr<QRVFFmpegStreamingEngine>(engine)] {
        auto e = weak.lock();
        if (!e) {
            return;
        }
        bool ok = false;
        e->setupWithCompletionHandler([&ok](bool r) { ok = r; });
        setUp = ok;
        e->appendVideoSampleBuffer(fixture_->video.front());
        e->appendAudioSampleBuffer(fixture_->audio.front(), 0);
        e->start();
    };
    // Called with the delegate's lock held.
    auto failures = [&] {
        size_t n = 0;
        for (const auto& m : delegate->messages) {
            n += m.level == QRVBaseStreamingEngine::MessageFailure && m.show;
        }
        return n;
    };
    setUpAndStart();
    ASSERT_TRUE(setUp);
    ASSERT_TRUE(delegate->waitFor([&] { return delegate->starts == 1; }, 10s));
    std::atomic<bool> feeding{c.feeding};
    std::thread feeder = c.feeding ? feedWhile(engine, feeding) : std::thread();
    struct Join {
        std::atomic<bool>& feeding;
        std::thread& feeder;
        ~Join() {
            feeding = false;
            if (feeder.joinable()) {
                feeder.join();
            }
        }
    } join{feeding, feeder};

    size_t expectedFailures = 0;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(pollUntil([&] { return engine->isStreaming(); }, 10s)) << "state " << engine->state();
        const int accepted = relay.accepted();
        size_t failuresBefore;
        {
            std::lock_guard lock(delegate->mutex);
            failuresBefore = failures();
        }
        setUp = false;
        if (c.order == RestartCase::SetUpAndStartInsideTheStopReport) {
            delegate->stopOnStop = setUpAndStart;
        }
        engine->stop();
        if (c.order == RestartCase::SetUpAndStartAfterTheStopReport ||
            c.order == RestartCase::StartAfterTheStopReport) {
            ASSERT_TRUE(delegate->waitFor([&] { return delegate->stops == round; }, 10s)) << "no stop report";
        }
        if (c.order == RestartCase::SetUpAndStartAtOnce ||
            c.order == RestartCase::SetUpAndStartAfterTheStopReport) {
            setUpAndStart();
        } else if (!c.newRun()) {
            engine->start();
        }
        EXPECT_TRUE(delegate->waitFor([&] { return delegate->stops >= round; }, 10s)) << "no stop report";
        // Refused: the set-up made while the stop was on its way and the start after it, or the
        // start without a set-up.
        const bool refused = c.order == RestartCase::SetUpAndStartAtOnce ? !setUp : !c.newRun();
        if (refused) {
            const size_t refusals = c.order == RestartCase::SetUpAndStartAtOnce ? 2 : 1;
            expectedFailures += refusals;
            EXPECT_TRUE(delegate->waitFor([&] { return failures() >= failuresBefore + refusals; }, 10s))
                << "the start was dropped without a word";
            // Whatever the refused start could have queued has run.
            engine->streamingQueue().sync([] {});
            EXPECT_EQ(relay.accepted(), accepted) << "the refused start connected";
            EXPECT_EQ(engine->state(), QRVBaseStreamingEngine::StateStopped);
            // A new set-up gives the next run, with a connection of its own.
            setUpAndStart();
        }
        ASSERT_TRUE(delegate->waitFor([&] { return delegate->starts >= round + 1; }, 10s))
            << "the new run never started, state " << engine->state();
        // A run starts only after its set-up.
        EXPECT_TRUE(setUp) << "the set-up after the stop failed";
        EXPECT_EQ(relay.accepted(), accepted + 1);
    }
    // One run more, after all that, carries a whole stream: the server records each
    // publication of the key anew.
    feeding = false;
    if (feeder.joinable()) {
        feeder.join();
    }
    engine->stop();
    ASSERT_TRUE(delegate->waitFor([&] { return delegate->stops == kRounds + 1; }, 10s)) << "no stop report";
    setUpAndStart();
    ASSERT_TRUE(delegate->waitFor([&] { return delegate->starts == kRounds + 2; }, 10s)) << "no last run";
    EXPECT_TRUE(setUp);
    ASSERT_TRUE(pollUntil([&] { return engine->isStreaming(); }, 10s)) << "state " << engine->state();
    feed(engine, false);
    // The stop cuts what is still on its way: first the server records what was fed.
    const std::string recorded = qrv::test::env("QRV_TEST_RTMP_RECORD_DIR") + "/" + key + ".flv";
    EXPECT_TRUE(pollUntil(
        [&] { return packetCounts(recorded)["h264"] >= int(fixture_->video.size()) - fixture_->gop; }, 20s))
        << "the server recorded " << packetCounts(recorded)["h264"] << " video packets";
    engine->finish();
    EXPECT_TRUE(delegate->waitFor([&] { return delegate->stops == kRounds + 2; }, 10s));
    std::string received = recording(peers_, key);
    expectCountsNearFixture(packetCounts(received));
    EXPECT_EQ(decodeErrors(received), "");
    std::lock_guard lock(delegate->mutex);
    std::string alternating = "S";
    for (int round = 1; round <= kRounds + 1; ++round) {
        alternating += "TS";
    }
    EXPECT_EQ(delegate->order, alternating + "T");
    EXPECT_EQ(failures(), expectedFailures);
    for (const auto& m : delegate->messages) {
        EXPECT_EQ(m.text.find("Could not send packet"), std::string::npos) << m.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Restart,
    testing::Values(
        RestartCase{"SetUpAndStartAtOnceWhileFed", RestartCase::SetUpAndStartAtOnce, true},
        RestartCase{"SetUpAndStartAtOnceUnfed", RestartCase::SetUpAndStartAtOnce, false},
        RestartCase{"SetUpAndStartAfterTheStopReport", RestartCase::SetUpAndStartAfterTheStopReport, false},
        RestartCase{"SetUpAndStartInsideTheStopReport", RestartCase::SetUpAndStartInsideTheStopReport, true},
        RestartCase{"StartAtOnceWithoutSetUp", RestartCase::StartAtOnce, true},
        RestartCase{"StartAfterTheStopReportWithoutSetUp", RestartCase::StartAfterTheStopReport, true}),
    [](const testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

// A set-up while a run goes on, without a stop, would replace the output the streaming loop
// writes to: it is refused with a failure report, and the run carries its whole stream on its
// one connection.
TEST_F(Publisher, ASetUpWhileARunGoesOnIsRefused) {
    Relay relay(peers_.rtmp);
    const std::string key = uniqueKey("setupwhilerunning");
    auto delegate = std::make_shared<RecordingDelegate>();
    auto engine =
        startEngine(makePreset("rtmp://127.0.0.1:" + std::to_string(relay.port()) + "/live", key), delegate);
    ASSERT_TRUE(pollUntil([&] { return engine->isStreaming(); }, 10s)) << "state " << engine->state();
    int answer = -1;
    engine->setupWithCompletionHandler([&answer](bool ok) { answer = ok; });
    EXPECT_EQ(answer, 0);
    bool refusal = false;
    for (const auto& m : delegate->all()) {
        refusal = refusal || (m.level == QRVBaseStreamingEngine::MessageFailure && m.show &&
                              m.text == "Engine is running: stop it before setting it up again");
    }
    EXPECT_TRUE(refusal);
    EXPECT_TRUE(engine->isStreaming());
    feed(engine, false);
    // The stop cuts what is still on its way: first the server records what was fed.
    const std::string recorded = qrv::test::env("QRV_TEST_RTMP_RECORD_DIR") + "/" + key + ".flv";
    EXPECT_TRUE(pollUntil(
        [&] { return packetCounts(recorded)["h264"] >= int(fixture_->video.size()) - fixture_->gop; }, 20s))
        << "the server recorded " << packetCounts(recorded)["h264"] << " video packets";
    stopAndWait(engine, delegate);
    EXPECT_EQ(relay.accepted(), 1);
    const std::string received = recording(peers_, key);
    expectCountsNearFixture(packetCounts(received));
    EXPECT_EQ(decodeErrors(received), "");
    EXPECT_EQ(delegate->starts, 1);
}

// Inside a report on the streaming queue, a stop just asked for is still to come behind that
// report: a set-up there cannot wait for it, so it answers NO with a failure report and touches
// nothing. Once the stop has ended the run, a set-up gives the next run.
TEST_F(Publisher, RestartFromInsideTheStartReportIsRefused) {
    auto delegate = std::make_shared<StopOnFirstReport>();
    auto engine = QRVFFmpegStreamingEngine::initWithStreamingPreset(
        makePreset(peers_.rtmpURL(), uniqueKey("restartinside")));
    engine->setDelegate(delegate);
    std::atomic<int> answer{-1};
    delegate->stopOnStart = [&answer, weak = std::weak_ptr<QRVFFmpegStreamingEngine>(engine)] {
        if (auto e = weak.lock()) {
            e->stop();
            e->setupWithCompletionHandler([&answer](bool ok) { answer = ok; });
        }
    };
    auto setUpAndStart = [&] {
        bool setUp = false;
        engine->setupWithCompletionHandler([&](bool ok) { setUp = ok; });
        engine->appendVideoSampleBuffer(fixture_->video.front());
        engine->appendAudioSampleBuffer(fixture_->audio.front(), 0);
        engine->start();
        return setUp;
    };
    ASSERT_TRUE(setUpAndStart());
    ASSERT_TRUE(delegate->waitFor([&] { return delegate->stops == 1; }, 10s)) << "no stop report";
    engine->streamingQueue().sync([] {});
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(engine->state(), QRVBaseStreamingEngine::StateStopped);
    bool failureReported = false;
    for (const auto& m : delegate->all()) {
        failureReported = failureReported || (m.level == QRVBaseStreamingEngine::MessageFailure && m.show);
    }
    EXPECT_TRUE(failureReported);
    EXPECT_TRUE(setUpAndStart());
    EXPECT_TRUE(delegate->waitFor([&] { return delegate->starts == 2; }, 10s))
        << "the next run never started";
    engine->finish();
    EXPECT_TRUE(delegate->waitFor([&] { return delegate->stops == 2; }, 10s));
    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->order, "STST");
}

// A server that refuses the publish with a text of its own, in which "{heard}" stands for the
// stream name the publisher sent; it returns that name once the publisher has gone.
class RefusingServer {
public:
    explicit RefusingServer(std::string description) {
        using namespace rtmptest;
        server_.emplace([this, description = std::move(description)](int fd) {
            QRVRTMPChunkReader reader;
            if (!serverHandshake(fd) || !readCommand(fd, reader)) {
                return;
            }
            writeAll(fd, commandChunk(
                             0, "_result", 1, AMF0Object{{"fmsVer", "FMS/3,0,1,123"}},
                             {AMF0Object{{"level", "status"}, {"code", "NetConnection.Connect.Success"}}}));
            for (auto m = readCommand(fd, reader); m; m = readCommand(fd, reader)) {
                auto cmd = command(*m);
                if (!cmd) {
                    return;
                }
                if (cmd->commandName() == "createStream") {
                    writeAll(fd, commandChunk(0, "_result", cmd->transactionID(), std::nullopt, {1.0}));
                }
                if (cmd->commandName() == "publish") {
                    for (const auto& a : cmd->arguments()) {
                        if (a.string() && heard_.empty()) {
                            heard_ = *a.string();
                        }
                    }
                    std::string text = description;
                    if (size_t at = text.find("{heard}"); at != std::string::npos) {
                        text.replace(at, 7, heard_);
                    }
                    writeAll(fd, commandChunk(1, "onStatus", 0, std::nullopt,
                                              {AMF0Object{{"level", "error"},
                                                          {"code", "NetStream.Publish.BadName"},
                                                          {"description", text}}}));
                    waitForClose(fd);
                    return;
                }
            }
        });
    }
    std::string url(const std::string& path) const { return server_->url(path); }
    // Once the publisher has closed its connection the server is done.
    std::string heard() {
        server_.reset();
        return heard_;
    }

private:
    std::string heard_;
    std::optional<rtmptest::FakeServer> server_;
};

// Publishes (or runs the connection test) to the server until it has refused; the publisher's
// reports go to `delegate`.
void publishUntilRefused(const std::shared_ptr<QRVStreamingPreset>& preset, bool connectionTest,
                         const std::shared_ptr<RecordingDelegate>& delegate) {
    if (connectionTest) {
        std::promise<int32_t> answer;
        QRVFFmpegStreamingEngine::getServerConnectionStateWithStreamingPreset(
            preset, [&answer](int32_t state) { answer.set_value(state); });
        auto got = answer.get_future();
        ASSERT_EQ(got.wait_for(20s), std::future_status::ready);
        got.get();
        return;
    }
    auto engine = QRVFFmpegStreamingEngine::initWithStreamingPreset(preset);
    engine->setDelegate(delegate);
    bool setUp = false;
    engine->setupWithCompletionHandler([&](bool ok) { setUp = ok; });
    ASSERT_TRUE(setUp);
    // Without media the codecs carry no configuration, but the open needs none.
    engine->start();
    ASSERT_TRUE(delegate->waitFor(
        [&] {
            for (const auto& m : delegate->messages) {
                if (m.level == QRVBaseStreamingEngine::MessageFailure) {
                    return true;
                }
            }
            return false;
        },
        20s));
    // The refusal ended the run with its failure report: the finish only closes the output.
    engine->finish();
    engine->streamingQueue().sync([] {});
    EXPECT_FALSE(delegate->all().empty());
}

// How a server's refusal may repeat the stream key it heard, with a server password beside it.
// FFmpeg logs the server's text as one record (line breaks included) and cuts it after 255 bytes.
struct Echo {
    const char* name;
    std::string key;
    std::string description;                  // the server's text; "{heard}" is the name it heard
    std::vector<std::string> absent;          // in no log line and no report
    std::vector<std::string> present;         // in a log line: the server's text arrived, readable
    std::optional<std::string> password = {}; // a server password that lives beside the key
};

void PrintTo(const Echo& echo, std::ostream* os) {
    *os << echo.name;
}

// 244, 249 or 241 bytes of the server's own words, so that FFmpeg's cut after 255 bytes leaves
// 11 or 6 characters of the key, or cuts it inside an escape.
std::string words(size_t n) {
    return "Stream " + std::string(n - 8, 'x') + " ";
}

const std::string kKey = "SECRET key+1&z";

const std::vector<Echo> kEchoes = {
    {"AsItWasSent",
     "echoKey-" + std::to_string(getpid()) + "-s3cr3t",
     "Stream {heard} is not allowed",
     {"echoKey-", "s3cr3t"},
     {"Stream ", " is not allowed"}},
    {"AsTyped", kKey, "Stream SECRET key+1&z is not allowed", {"SECRET", "key+"}, {" is not allowed"}},
    {"AsHeard", kKey, "Stream {heard} is not allowed", {"SECRET", "key"}, {" is not allowed"}},
    {"AsAUriComponent",
     kKey,
     "Stream SECRET%20key%2B1%26z is not allowed",
     {"SECRET", "%20key", "%2B1"},
     {" is not allowed"}},
    {"WithLowerCaseHex",
     kKey,
     "Stream SECRET%20key%2b1%26z is not allowed",
     {"SECRET", "%2b1"},
     {" is not allowed"}},
    {"AsAForm", kKey, "Stream SECRET+key%2B1%26z is not allowed", {"SECRET", "+key"}, {" is not allowed"}},
    {"DecodedAsAForm",
     kKey,
     "Stream SECRET key 1&z is not allowed",
     {"SECRET", "key 1"},
     {" is not allowed"}},
    {"SplitByALineBreak",
     kKey,
     "Stream SECRET ke\ny+1&z is not allowed",
     {"SECRET", "ke\n"},
     {" is not allowed"}},
    {"SplitByCrLfInsideItsEncoding",
     kKey,
     "Stream SECRET%20\r\nkey%2B1%26z is not allowed",
     {"SECRET", "\r\nkey"},
     {" is not allowed"}},
    {"CutAfter11Characters",
     kKey,
     words(244) + "SECRET key+1&z is not allowed",
     {"SECRET", "key+", "allowed"},
     {words(244)}},
    {"CutAfter6Characters",
     kKey,
     words(249) + "SECRET key+1&z is not allowed",
     {"SECRET", "allowed"},
     {words(249)}},
    {"CutInsideAnEscape",
     kKey,
     words(241) + "SECRET%20key%2B1%26z is not allowed",
     {"SECRET", "key%2", "allowed"},
     {words(241)}},
    {"AOneCharacterKey",
     "1",
     "Stream 1 is not allowed (1 of 10 tries, 21 ms)",
     {"Stream 1 ", "(1 "},
     {"Stream * is not allowed (* of 10 tries, 21 ms)"}},
    {"ACommonWordAsKey",
     "live",
     "Stream live is not allowed; delivered: 3 lives, alive",
     {"Stream live"},
     {"Stream **ve is not allowed; delivered: 3 lives, alive"}},
    {"SplitByALineBreakInsideAnEscape",
     "Abc123xyz789",
     "Stream Abc%3\n123xyz789 is not allowed",
     {"Abc", "123xyz"},
     {"Stream *******yz789 is not allowed"}},
    {"TwoSecretsThatOverlap",
     "Abc123",
     "Stream Abc123xyz789 is not allowed",
     {"Abc", "xyz789"},
     {"Stream **** is not allowed"},
     "c123xyz789"},
};

class PublisherSecrets : public testing::TestWithParam<std::tuple<Echo, bool>> {};

// Neither the log line of the server's refusal nor any report holds the key (or a password that
// overlaps it), in whichever form the server repeats it, for a publisher and for the connection
// test.
TEST_P(PublisherSecrets, AServerThatRepeatsTheKeyLeavesItInNoLineAndNoReport) {
    const auto& [echo, connectionTest] = GetParam();
    qrv::test::LogCapture log;
    auto delegate = std::make_shared<RecordingDelegate>();
    RefusingServer server(echo.description);
    auto preset = makePreset(server.url("/live"), echo.key);
    preset->setAuthPassword(echo.password);
    publishUntilRefused(preset, connectionTest, delegate);
    // The server heard the key (its beginning needs no escape), and FFmpeg logged its answer.
    const size_t beginning = std::min<size_t>(echo.key.size(), 6);
    EXPECT_EQ(server.heard().substr(0, beginning), echo.key.substr(0, beginning));
    for (const auto& text : echo.present) {
        EXPECT_TRUE(log.contains(text)) << "not in the log: " << text;
    }
    for (const auto& line : log.lines()) {
        for (const auto& text : echo.absent) {
            EXPECT_EQ(line.find(text), std::string::npos) << line;
        }
    }
    for (const auto& m : delegate->all()) {
        for (const auto& text : echo.absent) {
            EXPECT_EQ(m.text.find(text), std::string::npos) << m.text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Echoes, PublisherSecrets,
                         testing::Combine(testing::ValuesIn(kEchoes), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<Echo, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "ConnectionTest" : "Publisher");
                         });

} // namespace
