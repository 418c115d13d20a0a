// The publisher's life cycle against nginx-rtmp on loopback, behind a relay of the test's own
// that can hold the server's handshake back and counts the connections still open: each public
// call in each phase of a run, a host whose reports take the lock it holds while it calls the
// engine, and quick rounds of set-up, start and stop.
#include "QRVFFmpegStreamingEngine.h"
#include "support/Loopback.h"
#include "support/MediaFixture.h"
#include "support/Peers.h"
#include "support/RecordingDelegate.h"
#include "support/Relay.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

using namespace qrv::test;
using namespace std::chrono_literals;
using qrvtest::RecordingDelegate;

namespace {

// Longer than any case: a reconnection stays in its first pause until a stop ends it.
constexpr double kReconnectPause = 120;
// Bound of every public call: none may wait for a report.
constexpr auto kCallBound = 10s;

class LifeCycle : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::filesystem::temp_directory_path() / ("qrv-lifecycle-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        MediaFixture::Options options;
        options.seconds = 2;
        std::string error;
        fixture_ = MediaFixture::make(dir_.string(), options, &error);
        fixtureError_ = error;
    }
    static void TearDownTestSuite() {
        fixture_.reset();
        std::filesystem::remove_all(dir_);
    }
    void SetUp() override {
        peers_ = Peers::fromEnvironment();
        if (!peers_.rtmp) {
            GTEST_SKIP() << "run under tests/support/with-stream-servers";
        }
        ASSERT_TRUE(fixture_) << fixtureError_;
    }

    static std::shared_ptr<QRVFFmpegStreamingEngine>
    makeEngine(const Relay& relay, const std::string& key, std::shared_ptr<QRVStreamingEngineDelegate> d) {
        auto engine = QRVFFmpegStreamingEngine::initWithStreamingPreset(
            makePreset("rtmp://127.0.0.1:" + std::to_string(relay.port()) + "/live", key));
        engine->setDelegate(d);
        engine->setAutoReconnectInterval(kReconnectPause);
        return engine;
    }
    // A host's set-up: the set-up, then the first buffers for the codec configuration.
    static bool setUp(QRVFFmpegStreamingEngine& engine) {
        bool ok = false;
        engine.setupWithCompletionHandler([&ok](bool r) { ok = r; });
        appendFirst(engine);
        return ok;
    }
    static void appendFirst(QRVFFmpegStreamingEngine& engine) {
        engine.appendVideoSampleBuffer(fixture_->video.front());
        engine.appendAudioSampleBuffer(fixture_->audio.front(), 0);
    }

    static inline std::filesystem::path dir_;
    static inline std::optional<MediaFixture> fixture_;
    static inline std::string fixtureError_;
    Peers peers_;
};

// Runs `call` on a thread of its own and waits for it within the bound; false when it did not
// return (the thread is left to finish once what it waits for comes).
bool returnsInTime(std::function<void()> call) {
    auto done = std::make_shared<std::promise<void>>();
    auto returned = done->get_future();
    std::thread([call = std::move(call), done] {
        call();
        done->set_value();
    }).detach();
    return returned.wait_for(kCallBound) == std::future_status::ready;
}

// The failure reports (level 0) a delegate has heard.
std::vector<std::string> failures(RecordingDelegate& d) {
    std::vector<std::string> out;
    for (const auto& m : d.all()) {
        if (m.level == QRVBaseStreamingEngine::MessageFailure) {
            out.push_back(m.text + (m.show ? "" : " (not shown)"));
        }
    }
    return out;
}

// The phases of a run in which a host may call, and the calls.
enum class When { Idle, SetUp, Connecting, Streaming, Reconnecting, Stopping, Stopped };
// SetUpWithURL, Close and Prepare: the publisher's own operations that a host may call as well.
enum class Call { SetUp, Start, Stop, Finish, Append, Release, SetUpWithURL, Close, Prepare };

const char* kRunning = "Engine is running: stop it before setting it up again";
const char* kStopping = "Engine is stopping: set it up again once it has stopped";
const char* kNotSetUp = "Engine needs a setup to be used";
const char* kAlreadyStreaming = "Engine is already streaming";
const char* kStoppedNoStart = "Engine is stopped: set it up again before starting";
const char* kRunningClose = "Engine is running: finish it to close its output";

struct Cell {
    const char* name;
    When when;
    Call call;
    const char* refusal; // the failure report of a refused call, nullptr when none
    bool setUpAnswer;    // what a set-up answers
    int starts, stops;   // reports by the end, with the host's closing stop when a run still goes on
    bool heldAfterStop;  // the connection is still open once the reports are in (a stop keeps it)
};

void PrintTo(const Cell& c, std::ostream* os) {
    *os << c.name;
}

class CallInPhase : public LifeCycle, public testing::WithParamInterface<Cell> {};

TEST_P(CallInPhase, IsTakenOrRefusedAsItsRuleSaysAndLeavesNoConnection) {
    const Cell& c = GetParam();
    Relay relay(peers_.rtmp);
    if (c.when == When::Connecting) {
        relay.setMode(Relay::Mode::Gate);
    }
    auto delegate = std::make_shared<RecordingDelegate>();
    auto engine = makeEngine(relay, "lifecycle" + std::string(c.name) + std::to_string(getpid()), delegate);
    std::weak_ptr<QRVFFmpegStreamingEngine> weak = engine;

    // Holds the streaming queue, so that a stop asked for stays on its way.
    std::promise<void> latch;
    std::shared_future<void> latched = latch.get_future().share();
    bool latchOpen = false;
    auto openLatch = [&] {
        if (!std::exchange(latchOpen, true)) {
            latch.set_value();
        }
    };
    struct Guard {
        std::function<void()> f;
        ~Guard() { f(); }
    } guard{[&] {
        openLatch();
        relay.openGate();
    }};

    // Bring the engine to the phase.
    if (c.when != When::Idle) {
        ASSERT_TRUE(setUp(*engine));
    }
    if (c.when >= When::Connecting) {
        engine->start();
    }
    if (c.when == When::Connecting) {
        // The open waits inside the server's handshake, held back by the relay.
        ASSERT_TRUE(relay.waitForAccepted(1, 10s));
        ASSERT_EQ(relay.open(), 1) << "the relay does not see the connection it holds";
    }
    if (c.when >= When::Streaming) {
        ASSERT_TRUE(delegate->waitFor([&] { return delegate->starts == 1; }, 10s)) << "no start report";
        ASSERT_TRUE(pollUntil([&] { return engine->isStreaming(); }, 10s)) << "state " << engine->state();
        ASSERT_EQ(relay.open(), 1);
    }
    if (c.when == When::Reconnecting) {
        // The server goes: the next write fails and the reconnection ends the broken stream.
        relay.setMode(Relay::Mode::Reset);
        relay.cut();
        double shift = 0;
        while (!delegate->said("Connection Broken: Trying to reconnect to")) {
            for (const auto& [isVideo, b] : fixture_->interleaved()) {
                if (isVideo) {
                    engine->appendVideoSampleBuffer(MediaFixture::shifted(b, shift));
                } else {
                    engine->appendAudioSampleBuffer(MediaFixture::shifted(b, shift), 0);
                }
            }
            shift += fixture_->duration();
            ASSERT_LT(shift, 60 * fixture_->duration()) << "the cut never broke the stream";
            delegate->waitFor([&] { return delegate->stops > 0; }, 100ms);
        }
        ASSERT_TRUE(delegate->waitFor([&] { return delegate->stops == 1; }, 10s))
            << "no report of the broken stream";
        ASSERT_TRUE(relay.waitForOpenAtMost(0, 10s));
    }
    if (c.when == When::Stopping) {
        engine->streamingQueue().async([latched] { latched.wait(); });
        engine->stop();
    }
    if (c.when == When::Stopped) {
        engine->stop();
        ASSERT_TRUE(delegate->waitFor([&] { return delegate->stops == 1; }, 10s)) << "no stop report";
        ASSERT_EQ(relay.open(), 1) << "a stop alone keeps the connection until the close";
    }
    const size_t failuresBefore = failures(*delegate).size();

    // The call, bounded: no call waits for a report.
    std::atomic<int> answer{-1};
    bool returned = true;
    switch (c.call) {
    case Call::SetUp:
        returned = returnsInTime([engine, &answer] { answer = setUp(*engine); });
        break;
    case Call::Start:
        returned = returnsInTime([engine] { engine->start(); });
        break;
    case Call::Stop:
        returned = returnsInTime([engine] { engine->stop(); });
        break;
    case Call::Finish:
        returned = returnsInTime([engine] { engine->finish(); });
        break;
    case Call::Append:
        returned = returnsInTime([engine] { appendFirst(*engine); });
        break;
    case Call::Release:
        break;
    case Call::SetUpWithURL:
        returned = returnsInTime([engine, &answer] {
            answer = engine->setupWithURL(engine->url());
            appendFirst(*engine);
        });
        break;
    case Call::Close:
        returned = returnsInTime([engine] { engine->close(); });
        break;
    case Call::Prepare:
        returned = returnsInTime([engine] { engine->prepare(); });
        break;
    }
    EXPECT_TRUE(returned) << "the call waited";
    if (!returned) {
        // Let what it waits for come, so that it ends before the engine goes.
        openLatch();
        relay.openGate();
        ASSERT_TRUE(pollUntil([&] { return answer != -1 || c.call != Call::SetUp; }, 30s));
    }
    std::vector<std::string> said = failures(*delegate);
    said.erase(said.begin(), said.begin() + long(failuresBefore));
    EXPECT_EQ(said, c.refusal ? std::vector<std::string>{c.refusal} : std::vector<std::string>{});
    if (c.call == Call::SetUp) {
        EXPECT_EQ(answer, int(c.setUpAnswer));
    }

    // A release comes in the phase itself (an open still held back, a stop still on its way).
    if (c.call == Call::Release) {
        engine.reset();
    }
    // Let the phase go on, then end what still runs as a host would, with a stop.
    openLatch();
    relay.openGate();
    EXPECT_TRUE(delegate->waitFor([&] { return delegate->starts >= c.starts; }, 10s))
        << "too few start reports";
    if (c.call != Call::Release) {
        engine->stop();
        EXPECT_TRUE(delegate->waitFor([&] { return delegate->stops >= c.stops; }, 10s))
            << "too few stop reports";
        // What the stop queued has run.
        engine->streamingQueue().sync([] {});
        if (c.heldAfterStop) {
            EXPECT_EQ(relay.open(), 1) << "the connection went before its close";
        } else {
            EXPECT_TRUE(relay.waitForOpenAtMost(0, 10s)) << "the connection outlived its close";
        }
        engine.reset();
    }
    // Once the engine is gone, no connection of it is left.
    EXPECT_TRUE(pollUntil([&] { return weak.expired(); }, 20s)) << "the engine was never released";
    EXPECT_TRUE(relay.waitForOpenAtMost(0, 10s)) << relay.open() << " connection(s) outlived the engine";
    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->starts, c.starts);
    EXPECT_EQ(delegate->stops, c.stops);
}

// For each phase: how it came about and what is reported before the call, then one row per call.
// Set-up: only between runs. Start: once per set-up. Stop: ends a run, once. Finish: a stop that
// also closes; between runs it closes at once. Appends: silent in every phase.
// Release: the engine goes without a stop.
#define ROW(name, when, call, refusal, answer, starts, stops, held)                                          \
    Cell {                                                                                                   \
        name, When::when, Call::call, refusal, answer, starts, stops, held                                   \
    }
INSTANTIATE_TEST_SUITE_P(
    Table, CallInPhase,
    testing::Values(
        // A fresh engine.
        ROW("IdleSetUp", Idle, SetUp, nullptr, true, 0, 0, false),
        ROW("IdleStart", Idle, Start, kNotSetUp, false, 0, 0, false),
        ROW("IdleStop", Idle, Stop, nullptr, false, 0, 0, false),
        ROW("IdleFinish", Idle, Finish, nullptr, false, 0, 0, false),
        ROW("IdleAppend", Idle, Append, nullptr, false, 0, 0, false),
        ROW("IdleRelease", Idle, Release, nullptr, false, 0, 0, false),
        // Set up, not started.
        ROW("SetUpSetUp", SetUp, SetUp, nullptr, true, 0, 0, false),
        ROW("SetUpStart", SetUp, Start, nullptr, false, 1, 1, true),
        ROW("SetUpStop", SetUp, Stop, nullptr, false, 0, 0, false),
        ROW("SetUpFinish", SetUp, Finish, nullptr, false, 0, 0, false),
        ROW("SetUpAppend", SetUp, Append, nullptr, false, 0, 0, false),
        ROW("SetUpRelease", SetUp, Release, nullptr, false, 0, 0, false),
        // Started; the open waits for the server's handshake.
        ROW("ConnectingSetUp", Connecting, SetUp, kRunning, false, 1, 1, true),
        ROW("ConnectingStart", Connecting, Start, kAlreadyStreaming, false, 1, 1, true),
        ROW("ConnectingStop", Connecting, Stop, nullptr, false, 0, 1, false),
        ROW("ConnectingFinish", Connecting, Finish, nullptr, false, 0, 1, false),
        ROW("ConnectingAppend", Connecting, Append, nullptr, false, 1, 1, true),
        ROW("ConnectingRelease", Connecting, Release, nullptr, false, 0, 0, false),
        // Streaming.
        ROW("StreamingSetUp", Streaming, SetUp, kRunning, false, 1, 1, true),
        ROW("StreamingStart", Streaming, Start, kAlreadyStreaming, false, 1, 1, true),
        ROW("StreamingStop", Streaming, Stop, nullptr, false, 1, 1, true),
        ROW("StreamingFinish", Streaming, Finish, nullptr, false, 1, 1, false),
        ROW("StreamingAppend", Streaming, Append, nullptr, false, 1, 1, true),
        ROW("StreamingRelease", Streaming, Release, nullptr, false, 1, 0, false),
        // In the pause after the broken stream's own stop report; its output is closed.
        ROW("ReconnectingSetUp", Reconnecting, SetUp, kRunning, false, 1, 2, false),
        ROW("ReconnectingStart", Reconnecting, Start, kAlreadyStreaming, false, 1, 2, false),
        ROW("ReconnectingStop", Reconnecting, Stop, nullptr, false, 1, 2, false),
        ROW("ReconnectingFinish", Reconnecting, Finish, nullptr, false, 1, 2, false),
        ROW("ReconnectingAppend", Reconnecting, Append, nullptr, false, 1, 2, false),
        ROW("ReconnectingRelease", Reconnecting, Release, nullptr, false, 1, 1, false),
        // A stop on its way, its report not out yet.
        ROW("StoppingSetUp", Stopping, SetUp, kStopping, false, 1, 1, true),
        ROW("StoppingStart", Stopping, Start, kStoppedNoStart, false, 1, 1, true),
        ROW("StoppingStop", Stopping, Stop, nullptr, false, 1, 1, true),
        ROW("StoppingFinish", Stopping, Finish, nullptr, false, 1, 1, false),
        ROW("StoppingAppend", Stopping, Append, nullptr, false, 1, 1, true),
        ROW("StoppingRelease", Stopping, Release, nullptr, false, 1, 1, false),
        // After the stop report.
        ROW("StoppedSetUp", Stopped, SetUp, nullptr, true, 1, 1, false),
        ROW("StoppedStart", Stopped, Start, kStoppedNoStart, false, 1, 1, true),
        ROW("StoppedStop", Stopped, Stop, nullptr, false, 1, 1, true),
        ROW("StoppedFinish", Stopped, Finish, nullptr, false, 1, 1, false),
        ROW("StoppedAppend", Stopped, Append, nullptr, false, 1, 1, true),
        ROW("StoppedRelease", Stopped, Release, nullptr, false, 1, 1, false),
        // A host's own setupWithURL is a set-up; its close frees the output only between runs.
        ROW("IdleSetUpWithURL", Idle, SetUpWithURL, nullptr, true, 0, 0, false),
        ROW("SetUpSetUpWithURL", SetUp, SetUpWithURL, nullptr, true, 0, 0, false),
        ROW("ConnectingSetUpWithURL", Connecting, SetUpWithURL, kRunning, false, 1, 1, true),
        ROW("StreamingSetUpWithURL", Streaming, SetUpWithURL, kRunning, false, 1, 1, true),
        ROW("ReconnectingSetUpWithURL", Reconnecting, SetUpWithURL, kRunning, false, 1, 2, false),
        ROW("StoppingSetUpWithURL", Stopping, SetUpWithURL, kStopping, false, 1, 1, true),
        ROW("StoppedSetUpWithURL", Stopped, SetUpWithURL, nullptr, true, 1, 1, false),
        ROW("IdleClose", Idle, Close, nullptr, false, 0, 0, false),
        ROW("SetUpClose", SetUp, Close, nullptr, false, 0, 0, false),
        ROW("ConnectingClose", Connecting, Close, kRunningClose, false, 1, 1, true),
        ROW("StreamingClose", Streaming, Close, kRunningClose, false, 1, 1, true),
        ROW("ReconnectingClose", Reconnecting, Close, kRunningClose, false, 1, 2, false),
        ROW("StoppingClose", Stopping, Close, kRunningClose, false, 1, 1, true),
        ROW("StoppedClose", Stopped, Close, nullptr, false, 1, 1, false),
        // A host's prepare readies a set-up output; a run's output is its own start's.
        ROW("IdlePrepare", Idle, Prepare, kNotSetUp, false, 0, 0, false),
        ROW("SetUpPrepare", SetUp, Prepare, nullptr, false, 0, 0, false),
        ROW("ConnectingPrepare", Connecting, Prepare, kAlreadyStreaming, false, 1, 1, true),
        ROW("StreamingPrepare", Streaming, Prepare, kAlreadyStreaming, false, 1, 1, true),
        ROW("ReconnectingPrepare", Reconnecting, Prepare, kAlreadyStreaming, false, 1, 2, false),
        ROW("StoppingPrepare", Stopping, Prepare, kStoppedNoStart, false, 1, 1, true),
        ROW("StoppedPrepare", Stopped, Prepare, kStoppedNoStart, false, 1, 1, true)),
    [](const testing::TestParamInfo<Cell>& info) { return std::string(info.param.name); });
#undef ROW

// A host that keeps its state under one lock, takes it in every report, and calls the engine
// under it: stop, set-up, start. Nothing waits for a report, so it returns; the set-up the
// stop still on its way refused is made again after the stop report and gives the next run.
TEST_F(LifeCycle, AHostThatHoldsTheLockItsReportsTakeIsNeverBlocked) {
    class LockingHost : public RecordingDelegate {
    public:
        // Bounded, so that an engine that waits for a report is seen failing, not hanging forever.
        std::recursive_timed_mutex lock;
        void streamingEngine(QRVBaseStreamingEngine* e, const std::string& m, int level, bool show) override {
            std::unique_lock held(lock, 30s);
            RecordingDelegate::streamingEngine(e, m, level, show);
        }
        void didStartStreamingEngine(QRVBaseStreamingEngine* e) override {
            std::unique_lock held(lock, 30s);
            RecordingDelegate::didStartStreamingEngine(e);
        }
        void didStopStreamingEngine(QRVBaseStreamingEngine* e) override {
            std::unique_lock held(lock, 30s);
            RecordingDelegate::didStopStreamingEngine(e);
        }
    };
    Relay relay(peers_.rtmp);
    auto host = std::make_shared<LockingHost>();
    auto engine = makeEngine(relay, "lifecyclelock" + std::to_string(getpid()), host);
    {
        std::lock_guard held(host->lock);
        ASSERT_TRUE(setUp(*engine));
        engine->start();
    }
    ASSERT_TRUE(host->waitFor([&] { return host->starts == 1; }, 10s)) << "no start report";
    ASSERT_TRUE(pollUntil([&] { return engine->isStreaming(); }, 10s));

    std::atomic<int> setUpAnswer{-1};
    EXPECT_TRUE(returnsInTime([&, engine] {
        std::lock_guard held(host->lock);
        engine->stop();
        setUpAnswer = setUp(*engine);
        engine->start();
    })) << "the host's calls waited for a report";
    ASSERT_TRUE(host->waitFor([&] { return host->stops == 1; }, 40s)) << "no stop report";
    EXPECT_TRUE(returnsInTime([&, engine] {
        std::lock_guard held(host->lock);
        if (setUpAnswer == 0) {
            EXPECT_TRUE(setUp(*engine));
            engine->start();
        }
    })) << "the host's calls waited for a report";
    EXPECT_TRUE(host->waitFor([&] { return host->starts == 2; }, 40s)) << "the next run never started";
    EXPECT_TRUE(returnsInTime([&, engine] {
        std::lock_guard held(host->lock);
        engine->finish();
    }));
    EXPECT_TRUE(host->waitFor([&] { return host->stops == 2; }, 40s));
    engine.reset();
    EXPECT_TRUE(relay.waitForOpenAtMost(0, 10s));
    std::lock_guard lock(host->mutex);
    EXPECT_EQ(host->order, "STST");
}

// A host that starts the next run from inside the failure report of a run that never
// streamed (the server refused it): the failed run has ended before its report, so the set-up
// is taken, and the next run is the engine's own: it starts with its one start report.
TEST_F(LifeCycle, ARunStartedFromInsideTheFailureReportOfTheLastOneStarts) {
    class RestartOnFailure : public RecordingDelegate {
    public:
        std::function<void()> onFailure;
        void streamingEngine(QRVBaseStreamingEngine* e, const std::string& m, int level, bool show) override {
            RecordingDelegate::streamingEngine(e, m, level, show);
            if (level == QRVBaseStreamingEngine::MessageFailure) {
                if (auto f = std::exchange(onFailure, nullptr)) {
                    f();
                }
            }
        }
    };
    Relay relay(peers_.rtmp);
    relay.setMode(Relay::Mode::Reset);
    auto host = std::make_shared<RestartOnFailure>();
    auto engine = makeEngine(relay, "lifecyclerestartonfailure" + std::to_string(getpid()), host);
    std::atomic<int> answer{-1};
    host->onFailure = [&answer, &relay, weak = std::weak_ptr<QRVFFmpegStreamingEngine>(engine)] {
        relay.setMode(Relay::Mode::Forward);
        if (auto e = weak.lock()) {
            answer = setUp(*e);
            e->start();
        }
    };
    ASSERT_TRUE(setUp(*engine));
    engine->start();
    ASSERT_TRUE(pollUntil([&] { return answer != -1; }, 10s)) << "no failure report";
    EXPECT_EQ(answer, 1);
    EXPECT_TRUE(host->waitFor([&] { return host->starts == 1; }, 10s))
        << "the run started from the failure report never started, state " << engine->state();
    EXPECT_TRUE(pollUntil([&] { return engine->isStreaming(); }, 10s)) << "state " << engine->state();
    engine->finish();
    EXPECT_TRUE(host->waitFor([&] { return host->stops == 1; }, 10s)) << "no stop report";
    engine.reset();
    EXPECT_TRUE(relay.waitForOpenAtMost(0, 10s)) << relay.open() << " connection(s) outlived the engine";
}

// A host whose encoder thread appends under the lock that its reports take, while another of
// its threads sets up and the set-up fails with a report: the append never waits for that
// report.
TEST_F(LifeCycle, AnAppendUnderTheHostsLockNeverWaitsForAFailedSetUpsReport) {
    class BlockingHost : public RecordingDelegate {
    public:
        std::timed_mutex lock;
        std::atomic<bool> inReport{false}, hostHolds{false};
        void streamingEngine(QRVBaseStreamingEngine* e, const std::string& m, int level, bool show) override {
            RecordingDelegate::streamingEngine(e, m, level, show);
            if (level != QRVBaseStreamingEngine::MessageFailure) {
                return;
            }
            inReport = true;
            // The report takes the host's lock, which the encoder thread holds by now; bounded, so
            // an engine that waits for this report is seen failing, not hanging forever.
            pollUntil([&] { return hostHolds.load(); }, 10s);
            std::unique_lock held(lock, 30s);
        }
    };
    Relay relay(peers_.rtmp);
    auto host = std::make_shared<BlockingHost>();
    auto preset = makePreset("rtmp://127.0.0.1:" + std::to_string(relay.port()) + "/live",
                             "lifecycleappendlock" + std::to_string(getpid()));
    auto engine = QRVFFmpegStreamingEngine::initWithStreamingPreset(preset);
    engine->setDelegate(host);
    // Set up, no buffers yet: the next append carries the codec configuration.
    bool ok = false;
    engine->setupWithCompletionHandler([&ok](bool r) { ok = r; });
    ASSERT_TRUE(ok);
    // A preset whose audio can't be described fails the next set-up with a report.
    preset->setAudioChannelsNumber(0);
    std::thread setUpThread([engine] { engine->setupWithCompletionHandler([](bool) {}); });
    ASSERT_TRUE(pollUntil([&] { return host->inReport.load(); }, 10s)) << "the set-up did not fail";
    EXPECT_TRUE(returnsInTime([host, engine] {
        std::lock_guard held(host->lock);
        host->hostHolds = true;
        appendFirst(*engine);
    })) << "the append waited for the set-up's report";
    setUpThread.join();
    EXPECT_TRUE(host->said("Could not open audio codec"));
}

// Where a run connects in a step other than RTMP's open: RTSP while its header is written, an SRT
// listener while its open waits for a caller. An engine released there ends its run: nothing
// is reported any more, and neither the connection nor the listening port outlives it.
struct WaitingConnection {
    const char* name;
    bool rtsp; // else an SRT listener
};

void PrintTo(const WaitingConnection& c, std::ostream* os) {
    *os << c.name;
}

class ReleasedWhileConnecting : public LifeCycle, public testing::WithParamInterface<WaitingConnection> {};

// Whether a UDP port of the loopback is bound by someone.
bool udpPortBound(int port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    const bool bound =
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return bound;
}

TEST_P(ReleasedWhileConnecting, EndsTheRunAndLeavesNothingOpen) {
    const WaitingConnection& c = GetParam();
    // A server that takes the connection and never answers.
    Relay relay(0);
    relay.setMode(Relay::Mode::Hold);
    const int srtPort = qrvtest::closedLoopbackPort(SOCK_DGRAM);
    auto preset =
        c.rtsp ? makePreset("rtsp://127.0.0.1:" + std::to_string(relay.port()) + "/live", "cam")
               : makePreset("srt://127.0.0.1:" + std::to_string(srtPort) + "?mode=listener", std::nullopt);
    preset->setTransportProtocol("TCP");
    auto delegate = std::make_shared<RecordingDelegate>();
    auto engine = QRVFFmpegStreamingEngine::initWithStreamingPreset(preset);
    engine->setDelegate(delegate);
    std::weak_ptr<QRVFFmpegStreamingEngine> weak = engine;
    ASSERT_TRUE(setUp(*engine));
    engine->start();
    if (c.rtsp) {
        ASSERT_TRUE(relay.waitForAccepted(1, 10s)) << "the header never reached the server";
    } else {
        ASSERT_TRUE(pollUntil([&] { return udpPortBound(srtPort); }, 10s)) << "the listener never listened";
    }
    const size_t failuresBefore = failures(*delegate).size();
    engine.reset();
    EXPECT_TRUE(pollUntil([&] { return weak.expired(); }, 10s)) << "the engine lives on in its run";
    if (c.rtsp) {
        EXPECT_TRUE(relay.waitForOpenAtMost(0, 10s)) << relay.open() << " connection(s) outlived the engine";
    } else {
        EXPECT_TRUE(pollUntil([&] { return !udpPortBound(srtPort); }, 10s)) << "the port outlived the engine";
    }
    EXPECT_EQ(failures(*delegate).size(), failuresBefore);
    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->starts, 0);
    EXPECT_EQ(delegate->stops, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ReleasedWhileConnecting,
                         testing::Values(WaitingConnection{"RtspHeader", true},
                                         WaitingConnection{"SrtListenerWithoutCaller", false}),
                         [](const testing::TestParamInfo<WaitingConnection>& info) {
                             return std::string(info.param.name);
                         });

// The connection test builds its own engine and lets it go at once: with the server's handshake
// held back it still answers once, when the handshake comes, and its connection goes with it.
TEST_F(LifeCycle, AConnectionTestWhoseHandshakeIsHeldAnswersOnceAndLeavesNoConnection) {
    Relay relay(peers_.rtmp);
    relay.setMode(Relay::Mode::Gate);
    struct Answers {
        std::mutex mutex;
        std::vector<int32_t> states;
    };
    auto answers = std::make_shared<Answers>();
    QRVFFmpegStreamingEngine::getServerConnectionStateWithStreamingPreset(
        makePreset("rtmp://127.0.0.1:" + std::to_string(relay.port()) + "/live",
                   "lifecycleconnectiontest" + std::to_string(getpid())),
        [answers](int32_t state) {
            std::lock_guard lock(answers->mutex);
            answers->states.push_back(state);
        });
    ASSERT_TRUE(relay.waitForAccepted(1, 10s));
    ASSERT_EQ(relay.open(), 1) << "the relay does not see the connection it holds";
    relay.openGate();
    auto answered = [&] {
        std::lock_guard lock(answers->mutex);
        return !answers->states.empty();
    };
    ASSERT_TRUE(pollUntil(answered, 20s)) << "no answer";
    EXPECT_TRUE(relay.waitForOpenAtMost(0, 10s)) << relay.open() << " connection(s) outlived the test";
    std::lock_guard lock(answers->mutex);
    EXPECT_EQ(answers->states, std::vector<int32_t>{QRVBaseStreamingEngine::ServerConnected});
}

// Publications of a stream name that nginx has logged.
int publishesOf(const std::string& key) {
    std::ifstream log(env("QRV_TEST_NGINX_ERROR_LOG"));
    std::string line;
    int n = 0;
    while (std::getline(log, line)) {
        n += line.find("publish: name='" + key + "'") != std::string::npos;
    }
    return n;
}

// A host that sets up, starts, sets up again while the run connects and stops, round after
// round, waiting only for what a host sees: the server's publication before the stop, and the
// stop report when a set-up is refused because the stop is still on its way. Every run is the
// server's one publication, ends with its one stop report, and leaves no connection once the
// engine is released.
TEST_F(LifeCycle, RoundsOfSetUpStartSetUpAndStopLeaveNoConnection) {
    constexpr int kRounds = 40;
    Relay relay(peers_.rtmp);
    const std::string key = "lifecyclerounds" + std::to_string(getpid());
    auto delegate = std::make_shared<RecordingDelegate>();
    auto engine = makeEngine(relay, key, delegate);
    int runs = 0, refused = 0;
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        if (!setUp(*engine)) {
            ++refused;
            ASSERT_TRUE(delegate->waitFor([&] { return delegate->stops == runs; }, 10s)) << "no stop report";
            ASSERT_TRUE(setUp(*engine)) << "no set-up after the stop report";
        }
        ++runs;
        engine->start();
        // A second set-up while the run connects.
        setUp(*engine);
        ASSERT_TRUE(pollUntil([&] { return publishesOf(key) >= round; }, 10s)) << "no publication";
        engine->stop();
    }
    ASSERT_TRUE(delegate->waitFor([&] { return delegate->stops == runs; }, 20s))
        << delegate->stops << " stop reports for " << runs << " runs";
    // Each stop keeps its connection until the next set-up replaces the output.
    ASSERT_EQ(relay.open(), 1) << "the last run's connection";
    engine.reset();
    EXPECT_TRUE(relay.waitForOpenAtMost(0, 10s)) << relay.open() << " connection(s) outlived the engine";
    const int publishes = publishesOf(key);
    std::lock_guard lock(delegate->mutex);
    std::cout << runs << " runs (" << refused << " set-ups refused while a stop was on its way), "
              << relay.accepted() << " connections, " << publishes << " publications, " << delegate->starts
              << " start reports, " << delegate->stops << " stop reports\n";
    EXPECT_EQ(publishes, runs);
    EXPECT_EQ(relay.accepted(), runs);
    EXPECT_EQ(delegate->stops, runs);
    EXPECT_LE(delegate->starts, runs);
}

} // namespace
