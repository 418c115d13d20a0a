// The connection test against real peers on loopback: nginx-rtmp, TLS in front of it, an
// SRT listener (with and without passphrase), an ffmpeg RTSP listener, and sockets of our
// own that refuse, never answer or answer nothing.
#include "QRVFFmpegStreamingEngine.h"
#include "support/Loopback.h"
#include "support/Peers.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace qrv::test;

namespace {

// A listening socket of our own.
class Socket {
public:
    // backlog 0 and three pending connects: further SYNs are dropped (a black hole).
    static Socket listening(int backlog) {
        // bindLoopback stores the port it bound in port_, which the cases then put into their
        // URLs.
        Socket s;
        s.fd_ = qrvtest::bindLoopback(SOCK_STREAM, s.port_);
        listen(s.fd_, backlog);
        return s;
    }
    Socket() = default;
    // Moving hands over the descriptor and the fillers. Setting the source's fd_ to -1 keeps its
    // destructor from closing the listener the new object now owns.
    Socket(Socket&& o) noexcept : fd_(o.fd_), port_(o.port_), fillers_(std::move(o.fillers_)) { o.fd_ = -1; }
    // Closes the filler connections first, then the listener if this object still owns one.
    ~Socket() {
        for (int f : fillers_) {
            ::close(f);
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int port() const { return port_; }
    // Opens n non-blocking client sockets and starts a connect to our own port on each, without
    // waiting for the result. They stay open in fillers_ so the queue stays full until the Socket
    // is destroyed. Together with listening(0), this is what turns the port into a black hole.
    void fillBacklog(int n) {
        for (int i = 0; i < n; ++i) {
            int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(uint16_t(port_));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers_.push_back(f);
        }
    }
    // True when a connection is waiting to be accepted.
    bool hasPendingConnection() const {
        // The listener is switched to non-blocking, so accept returns -1 at once when nothing is
        // queued instead of waiting; the flag stays set afterwards. A found connection is accepted
        // and closed, so each call uses up one queued connection.
        int flags = fcntl(fd_, F_GETFL);
        fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        int c = accept(fd_, nullptr, nullptr);
        if (c >= 0) {
            ::close(c);
            return true;
        }
        return false;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

struct Outcome {
    // Stays -1 until the completion runs; the states compared against it are the
    // QRVBaseStreamingEngine values aliased below.
    int32_t state = -1;
    // Counts how many times the completion ran; the tests expect exactly one.
    int calls = 0;
    bool onCallerThread = false;
};

// Runs the connection test and waits for its answer (bounded), then a little longer to
// see that the completion does not run twice.
Outcome runConnectionTest(const std::shared_ptr<QRVStreamingPreset>& preset) {
    // Held through a shared_ptr that is copied into the completion, so a completion arriving after
    // both waits have given up still writes to live state.
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        Outcome outcome;
    };
    auto shared = std::make_shared<Shared>();
    std::thread::id caller = std::this_thread::get_id();
    // The lock is taken only after this call returns, so a completion that runs on the caller's
    // thread inside the call can take the mutex without blocking.
    QRVFFmpegStreamingEngine::getServerConnectionStateWithStreamingPreset(
        preset, [shared, caller](int32_t state) {
            std::lock_guard lock(shared->mutex);
            shared->outcome.state = state;
            shared->outcome.calls++;
            shared->outcome.onCallerThread = std::this_thread::get_id() == caller;
            shared->cv.notify_all();
        });
    std::unique_lock lock(shared->mutex);
    // The first wait allows up to 20 s for any answer. If the completion already ran, the
    // predicate is true at once.
    shared->cv.wait_for(lock, std::chrono::seconds(20), [&] { return shared->outcome.calls > 0; });
    // The second wait gives 300 ms more and returns early only if a second answer arrives.
    shared->cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return shared->outcome.calls > 1; });
    return shared->outcome;
}

// Holds what a case's preset builder sets up and the fixture tears down. That is the peers, an
// optional listener of our own, an optional publisher process kept alive until the case ends, and
// the CA path to put back into QRV_CA_FILE.
struct Context {
    Peers peers;
    std::optional<Socket> socket;
    std::optional<TestProcess> publisher;
    std::optional<std::string> savedCA;
};

struct Case {
    const char* name;
    // Builds the preset inside the test body and may store a socket, publisher or saved CA in the
    // Context it is given.
    std::function<std::shared_ptr<QRVStreamingPreset>(Context&)> preset;
    int32_t expected;
    // Whether the completion must run on the thread that started the test.
    bool answersOnCallerThread = false;
    // A case whose peer must see no connection at all.
    bool noTraffic = false;
};

// The process id plus a counter give a stream key that differs on every call and between processes
// sharing one server.
std::string keyName() {
    static int n = 0;
    return "conn" + std::to_string(getpid()) + "-" + std::to_string(++n);
}

// Keeps an ffmpeg publisher on rtmp://.../live/<name> until the case ends.
void startPublisher(Context& c, const std::string& name) {
    // If the start fails, no publisher is kept, but the wait below still runs.
    auto started = TestProcess::start({"ffmpeg", "-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i",
                                       "testsrc=size=160x120:rate=15", "-c:v", "libx264", "-preset",
                                       "ultrafast", "-g", "15", "-f", "flv", c.peers.rtmpURL() + "/" + name});
    if (started) {
        c.publisher.emplace(std::move(*started));
    }
    // Polls the server statistics every 50 ms, for up to 200 × 50 ms = 10 s, until the stream name
    // appears. It returns after that either way, so a publisher that never shows up is not
    // reported here.
    for (int i = 0; i < 200; ++i) {
        if (c.peers.stat().find("<name>" + name + "</name>") != std::string::npos) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The connection test's answers, as the table names them.
constexpr auto HeaderFailed = QRVBaseStreamingEngine::ServerHeaderFailed;
constexpr auto Connected = QRVBaseStreamingEngine::ServerConnected;
constexpr auto Refused = QRVBaseStreamingEngine::ServerRefused;
constexpr auto Failed = QRVBaseStreamingEngine::ServerFailed;
constexpr auto TimedOut = QRVBaseStreamingEngine::ServerTimedOut;

// Sets the transport on the preset and hands the same preset back, so the call can wrap makePreset
// inline.
std::shared_ptr<QRVStreamingPreset> withTransport(std::shared_ptr<QRVStreamingPreset> p,
                                                  const char* transport) {
    p->setTransportProtocol(transport);
    return p;
}

const std::vector<Case>& cases() {
    // Rows are positional: name, preset builder, expected state, answersOnCallerThread, noTraffic.
    // The table is built once and shared by the instantiation below.
    static const std::vector<Case> table = {
        {"RtmpOpens", [](Context& c) { return makePreset(c.peers.rtmpURL(), keyName()); }, Connected},
        {"RtmpsOpensWithTrustedCA", [](Context& c) { return makePreset(c.peers.rtmpsURL(), keyName()); },
         Connected},
        {"RtmpAlreadyPublishing",
         [](Context& c) {
             // A running publisher takes the key first, so the connection test's own publish on
             // that key is expected to be refused.
             std::string name = keyName();
             startPublisher(c, name);
             return makePreset(c.peers.rtmpURL(), name);
         },
         Refused},
        {"RtmpsAlreadyPublishing",
         [](Context& c) {
             std::string name = keyName();
             startPublisher(c, name);
             return makePreset(c.peers.rtmpsURL(), name);
         },
         Refused},
        {"RtmpClosedPort",
         [](Context&) {
             // The port comes from freeTcpPort rather than from any peer, and the case expects a
             // refusal.
             return makePreset("rtmp://127.0.0.1:" + std::to_string(freeTcpPort()) + "/live", "k");
         },
         Refused},
        {"RtmpToTheTlsPort",
         [](Context& c) {
             // Plain RTMP sent to the TLS port is expected to fail rather than time out.
             return makePreset("rtmp://127.0.0.1:" + std::to_string(c.peers.rtmps) + "/live", "k");
         },
         Failed},
        {"RtmpUnknownApplication", [](Context& c) { return makePreset(c.peers.rtmpURL("nosuchapp"), "k"); },
         Failed},
        {"RtmpPublishDenied", [](Context& c) { return makePreset(c.peers.rtmpURL("closed"), keyName()); },
         HeaderFailed},
        {"RtmpsSelfSignedWithoutCA",
         [](Context& c) {
             // Remembers the CA path and removes QRV_CA_FILE so the server certificate cannot be
             // verified. TearDown sets the variable back from savedCA.
             c.savedCA = c.peers.caFile;
             unsetenv("QRV_CA_FILE");
             return makePreset(c.peers.rtmpsURL(), keyName());
         },
         Failed},
        {"SrtOpens", [](Context& c) { return makePreset(c.peers.srtURL(), std::nullopt); }, Connected},
        {"SrtPassphrase",
         [](Context& c) {
             // The passphrase travels in the query of the SRT URL.
             return makePreset("srt://127.0.0.1:" + std::to_string(c.peers.srtSecure) +
                                   "?passphrase=" + c.peers.srtPassphrase,
                               std::nullopt);
         },
         Connected},
        {"SrtWrongPassphrase",
         [](Context& c) {
             return makePreset("srt://127.0.0.1:" + std::to_string(c.peers.srtSecure) +
                                   "?passphrase=wrongwrong12",
                               std::nullopt);
         },
         Failed},
        {"SrtMissingPassphrase",
         [](Context& c) {
             // Without a passphrase the secure listener is expected to fail the connection.
             return makePreset("srt://127.0.0.1:" + std::to_string(c.peers.srtSecure), std::nullopt);
         },
         Failed},
        {"SrtClosedPort",
         [](Context&) {
             return makePreset("srt://127.0.0.1:" + std::to_string(freeUdpPort()), std::nullopt);
         },
         Failed},
        {"RtspTcp",
         [](Context& c) {
             // Each RTSP case that uses the ffmpeg listener waits for it first. TCP and udp are
             // spelled differently in the two cases, and both are expected to connect.
             c.peers.waitForRtspListener();
             return withTransport(makePreset(c.peers.rtspURL(), "cam"), "TCP");
         },
         Connected},
        {"RtspUdp",
         [](Context& c) {
             c.peers.waitForRtspListener();
             return withTransport(makePreset(c.peers.rtspURL(), "cam"), "udp");
         },
         Connected},
        {"RtspClosedPort",
         [](Context&) {
             return makePreset("rtsp://127.0.0.1:" + std::to_string(freeTcpPort()) + "/live", "cam");
         },
         Refused},
        // An unknown transport is a header error after no refusal: kept as "header failed".
        {"RtspUnknownTransport",
         [](Context& c) {
             c.peers.waitForRtspListener();
             return withTransport(makePreset(c.peers.rtspURL(), "cam"), "quic");
         },
         HeaderFailed},
        {"HevcOverRtmpIsRefusedAtSetUp",
         [](Context& c) {
             auto p = makePreset(c.peers.rtmpURL(), keyName());
             // HEVC over RTMP is rejected during setup, so the Failed answer comes on the calling
             // thread.
             p->setVideoCodecName("HEVC");
             return p;
         },
         Failed, true},
        {"UnsupportedScheme", [](Context&) { return makePreset("http://127.0.0.1:1/live", "k"); }, Failed,
         true},
        {"NoUrl", [](Context&) { return makePreset("", "k"); }, Failed, true},
        {"RtmpWithoutKeyMakesNoConnection",
         [](Context& c) {
             // Our own listener lets the test check afterwards that no connection reached it. The
             // preset carries no stream key.
             c.socket.emplace(Socket::listening(8));
             return makePreset("rtmp://127.0.0.1:" + std::to_string(c.socket->port()) + "/live",
                               std::nullopt);
         },
         Failed, true, true},
        {"AudioWithoutChannelsMakesNoConnection",
         [](Context& c) {
             c.socket.emplace(Socket::listening(8));
             auto p = makePreset("rtmp://127.0.0.1:" + std::to_string(c.socket->port()) + "/live", "k");
             // Zero audio channels must fail before any connection is made.
             p->setAudioChannelsNumber(0);
             return p;
         },
         Failed, true, true},
        // Without a stream nothing can be loaded, so nothing may be opened or written.
        {"NoCodecsWritesNoHeader",
         [](Context& c) {
             c.socket.emplace(Socket::listening(8));
             auto p = makePreset("rtmp://127.0.0.1:" + std::to_string(c.socket->port()) + "/live", "k");
             // Here the answer comes from another thread, yet the listener must still see no
             // connection.
             p->setVideoCodecName("None");
             p->setAudioCodecName("None");
             return p;
         },
         Failed, false, true},
        // Slow cases: each waits for a time-out (registered as tests of their own in CTest).
        {"SlowBlackHole",
         [](Context& c) {
             // A backlog of zero plus three filler connects leaves later connection attempts
             // unanswered, so the test can only time out.
             c.socket.emplace(Socket::listening(0));
             c.socket->fillBacklog(3);
             return makePreset("rtmp://127.0.0.1:" + std::to_string(c.socket->port()) + "/live", "k");
         },
         TimedOut},
        {"SlowSilentPeer",
         [](Context& c) {
             // The listener queues the connection but never accepts or answers it, so the engine
             // waits until its time-out.
             c.socket.emplace(Socket::listening(8));
             return makePreset("rtmp://127.0.0.1:" + std::to_string(c.socket->port()) + "/live", "k");
         },
         TimedOut},
        {"SlowRtmpsToThePlainPort",
         [](Context& c) {
             // TLS spoken to the plain RTMP port is expected to wait for a time-out rather than
             // fail.
             return makePreset("rtmps://127.0.0.1:" + std::to_string(c.peers.rtmp) + "/live", "k");
         },
         TimedOut},
        {"SlowSrtListenerWithoutCaller",
         [](Context&) {
             // In listener mode the engine waits for a caller that never comes.
             return makePreset("srt://127.0.0.1:" + std::to_string(freeUdpPort()) + "?mode=listener",
                               std::nullopt);
         },
         TimedOut},
        {"SlowRtspSilentPeer",
         [](Context& c) {
             // The same silent peer as above, reached over RTSP.
             c.socket.emplace(Socket::listening(8));
             return makePreset("rtsp://127.0.0.1:" + std::to_string(c.socket->port()) + "/live", "cam");
         },
         TimedOut},
    };
    return table;
}

class ConnectionTest : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        // The peers come from the environment. When any are missing, every case is skipped rather
        // than failed.
        context_.peers = Peers::fromEnvironment();
        if (!context_.peers.complete()) {
            GTEST_SKIP() << "run under tests/support/with-stream-servers --srt-passphrase ...";
        }
    }
    void TearDown() override {
        // Restores the CA variable only for the case that removed it.
        if (context_.savedCA) {
            setenv("QRV_CA_FILE", context_.savedCA->c_str(), 1);
        }
    }
    Context context_;
};

TEST_P(ConnectionTest, AnswersOnceWithTheServerState) {
    const Case& c = GetParam();
    // The builder runs here, after SetUp, so it can use the fixture's peers and leave its state in
    // context_ for TearDown.
    auto preset = c.preset(context_);
    Outcome outcome = runConnectionTest(preset);
    EXPECT_EQ(outcome.state, c.expected);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.onCallerThread, c.answersOnCallerThread);
    if (c.noTraffic) {
        // Only rows with noTraffic reach this check, and each of them creates context_.socket.
        EXPECT_FALSE(context_.socket->hasPendingConnection());
    }
}

// The base engine opens nothing: it only tells a web destination (connected) from the rest
// (failed).
TEST(BaseConnectionTest, AnswersFailedOnTheCallersThreadWithoutOpening) {
    // A real listener lets the test prove that the base engine never connected.
    auto socket = Socket::listening(8);
    auto preset = makePreset("rtmp://127.0.0.1:" + std::to_string(socket.port()) + "/live", "k");
    std::thread::id caller = std::this_thread::get_id(), answeredOn;
    int calls = 0;
    int32_t answer = -1;
    // The locals are captured by reference and checked right after the call returns, so the answer
    // must have come synchronously.
    QRVBaseStreamingEngine::getServerConnectionStateWithStreamingPreset(preset, [&](int32_t state) {
        answer = state;
        answeredOn = std::this_thread::get_id();
        ++calls;
    });
    EXPECT_EQ(answer, Failed);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answeredOn, caller);
    EXPECT_FALSE(socket.hasPendingConnection());
}

// Each test is named after its row's name field, so those names must be unique and valid as gtest
// parameter names.
INSTANTIATE_TEST_SUITE_P(Table, ConnectionTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
