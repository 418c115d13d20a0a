// The RTMP client's ordinary paths against a real nginx-rtmp server, started with a published
// test signal by tests/support/with-rtmp-server.sh --publish. The same paths run against the
// scripted server in RTMPConnectionTests.cpp, which alone can also stage the faults.
#include "RTMPFakeServer.h"

#include "rtmp/QRVRTMPSession.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

using namespace rtmptest;

namespace {

std::string nginxPort() {
    const char* port = std::getenv("QRV_TEST_RTMP_PORT");
    return port ? port : "";
}

std::string nginxURL(const std::string& path, const std::string& userinfo = "") {
    return "rtmp://" + userinfo + "127.0.0.1:" + nginxPort() + path;
}

struct Client {
    std::shared_ptr<QRVRTMPConnection> connection = QRVRTMPConnection::create();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    Client() { connection->setDelegate(recorder); }
    void open(const std::string& url) { connection->openWithURL(*qrv::Url::parse(url)); }
    // Connects and creates a stream; nullptr when either does not happen.
    std::shared_ptr<QRVRTMPStream> openStream(const std::string& url) {
        open(url);
        if (!recorder->waitFor("connected", 10s)) {
            return nullptr;
        }
        connection->createStream();
        return recorder->waitFor("stream", 10s) ? recorder->createdStream() : nullptr;
    }
};

// Waits (bounded) until the stream plays and has carried audio and video.
bool playsMedia(const std::shared_ptr<QRVRTMPStream>& stream) {
    for (int i = 0; i < 1000 && !(stream->didReceiveAudio() && stream->didReceiveVideo()); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return stream->state() == QRVRTMPStream::Playing && stream->didReceiveAudio() &&
           stream->didReceiveVideo();
}

class RTMPConnectionNginx : public testing::Test {
protected:
    void SetUp() override {
        if (nginxPort().empty()) {
            GTEST_SKIP() << "run through tests/support/with-rtmp-server.sh --publish";
        }
    }
};

TEST_F(RTMPConnectionNginx, CreateStreamPlayAndClose) {
    Client client;
    auto stream = client.openStream(nginxURL("/live"));
    ASSERT_TRUE(stream) << client.connection->lastError().description;
    EXPECT_EQ(stream->streamID(), 1u);
    stream->sendPlayWithArguments({"test"});
    EXPECT_TRUE(playsMedia(stream));
    EXPECT_FALSE(client.recorder->waitFor("playFailed", 0ms));
    client.connection->close();
    EXPECT_TRUE(client.recorder->waitFor("close", 0ms));
    EXPECT_FALSE(client.connection->isConnected());
}

// nginx takes closeStream and deleteStream of a playing stream and keeps the connection.
TEST_F(RTMPConnectionNginx, DeleteStreamClosesAPlayingStreamFirst) {
    Client client;
    auto stream = client.openStream(nginxURL("/live"));
    ASSERT_TRUE(stream) << client.connection->lastError().description;
    stream->sendPlayWithArguments({"test"});
    ASSERT_TRUE(playsMedia(stream));
    std::promise<void> completed;
    stream->sendDeleteStreamWithCompletionHandler([&] { completed.set_value(); });
    ASSERT_EQ(completed.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(stream->state(), QRVRTMPStream::StreamClosed);
    // The connection stays usable: a second stream can be created on it.
    client.connection->createStream();
    for (int i = 0; i < 500 && client.recorder->createdStream() == stream; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_NE(client.recorder->createdStream(), stream);
    EXPECT_TRUE(client.connection->isConnected());
    client.connection->close();
}

TEST_F(RTMPConnectionNginx, LogsNoStreamKey) {
    qrv::test::LogCapture log;
    {
        // Accepted, with the key played as a stream name.
        Client client;
        auto stream = client.openStream(nginxURL("/live/verysecretkey?auth=abc", "u:pw@"));
        ASSERT_TRUE(stream) << client.connection->lastError().description;
        stream->sendPlayWithArguments({"verysecretkey"});
        client.recorder->waitFor("playFailed", 1000ms);
        client.connection->close();
    }
    {
        // Refused by the server, which the client reports.
        Client client;
        client.open(nginxURL("/nosuchapp/verysecretkey?auth=abc", "u:pw@"));
        EXPECT_TRUE(client.recorder->waitFor("fail", 10s));
    }
    ASSERT_FALSE(log.lines().empty());
    for (const char* secret : {"verysecretkey", "abc", "pw"}) {
        EXPECT_TRUE(log.matching(secret).empty()) << secret;
    }
}

// nginx accepts the connect only for an application it has: whatever follows the application
// in the address (instance, key, query, user) must not reach the app or tcUrl.
TEST_F(RTMPConnectionNginx, TcUrlKeepsOnlyHostPortAndApp) {
    struct Case {
        std::string url;
        bool connects;
    };
    const Case cases[] = {
        {nginxURL("/live/key"), true},
        {nginxURL("/live/inst/key?x=1", "u:p@"), true},
        {nginxURL("/live"), true},
        {nginxURL("/nosuchapp/key"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Client client;
        client.open(c.url);
        if (c.connects) {
            EXPECT_TRUE(client.recorder->waitFor("connected", 10s))
                << client.connection->lastError().description;
        } else {
            EXPECT_TRUE(client.recorder->waitFor("fail", 10s));
            EXPECT_FALSE(client.connection->isConnected());
        }
        client.connection->close();
    }
}

// The probe says yes to nginx's RTMP port, and no to TLS on that plain port.
TEST_F(RTMPConnectionNginx, ProbeSaysNo) {
    struct Case {
        std::string url;
        bool reachable;
    };
    const Case cases[] = {
        {nginxURL("/live"), true},
        {"rtmps://127.0.0.1:" + nginxPort() + "/live", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto session = QRVRTMPSession::create();
        std::promise<std::pair<bool, bool>> answer;
        std::atomic<int> calls{0};
        session->openStreamURL(*qrv::Url::parse(c.url), [&](bool ok, bool finished) {
            if (calls++ == 0) {
                answer.set_value({ok, finished});
            }
        });
        auto future = answer.get_future();
        ASSERT_EQ(future.wait_for(15s), std::future_status::ready);
        EXPECT_EQ(future.get(), std::make_pair(c.reachable, true));
        session.reset();
        EXPECT_EQ(calls, 1);
    }
}

} // namespace
