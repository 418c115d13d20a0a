// The client against a private nginx-rtmp server started by tests/support/with-rtmp-server.sh,
// with an ffmpeg test signal published to live/test.

#include "RTMPFakeServer.h"

#include "rtmp/QRVRTMPSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

using namespace rtmptest;

namespace {

std::string serverURL(const char* portVariable, const std::string& path) {
    const char* port = std::getenv(portVariable);
    return "rtmp://127.0.0.1:" + std::string(port ? port : "0") + path;
}

struct LiveClient {
    std::shared_ptr<QRVRTMPConnection> connection = QRVRTMPConnection::create();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    // The recorder becomes the delegate before the open, so no event from the connection can
    // arrive unrecorded.
    explicit LiveClient(const std::string& url) {
        connection->setDelegate(recorder);
        connection->openWithURL(*qrv::Url::parse(url));
    }
    // Returns null when the connection does not report "connected" within 10 s or the stream does
    // not arrive within a further 10 s; createStream is only sent once connected.
    std::shared_ptr<QRVRTMPStream> connectAndCreateStream() {
        if (!recorder->waitFor("connected", 10s)) {
            return nullptr;
        }
        connection->createStream();
        return recorder->waitFor("stream", 10s) ? recorder->createdStream() : nullptr;
    }
};

class RTMPLive : public testing::Test {
protected:
    void SetUp() override {
        // Every test here needs the server script's environment, so without it the whole suite is
        // skipped rather than failed.
        if (!std::getenv("QRV_TEST_RTMP_PORT")) {
            GTEST_SKIP() << "run through tests/support/with-rtmp-server.sh";
        }
    }
};

// Both servers: chunk size 4096, and 128 where keyframes come in 128-byte chunks between audio.
TEST_F(RTMPLive, PlaysThePublishedStream) {
    // Runs the same checks against both servers; SCOPED_TRACE tags each failure with the port
    // variable it came from.
    for (const char* port : {"QRV_TEST_RTMP_PORT", "QRV_TEST_RTMP_PORT_128"}) {
        SCOPED_TRACE(port);
        LiveClient client(serverURL(port, "/live/test"));
        auto stream = client.connectAndCreateStream();
        ASSERT_TRUE(stream) << client.connection->lastError().description;
        EXPECT_EQ(stream->streamID(), 1u);
        stream->sendPlayWithArguments({"test"});
        // Polls every 20 ms until both audio and video have arrived or 10 s pass; the checks below
        // then report whichever never came.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline &&
               !(stream->didReceiveAudio() && stream->didReceiveVideo())) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(stream->state(), QRVRTMPStream::Playing);
        EXPECT_TRUE(stream->didReceiveAudio());
        EXPECT_TRUE(stream->didReceiveVideo());
        // The chunk size the server announced must match its configuration: 4096 on the first
        // server, 128 on the second.
        EXPECT_EQ(client.connection->chunkSizeServer(),
                  std::string(port) == "QRV_TEST_RTMP_PORT" ? 4096u : 128u);
        EXPECT_EQ(client.connection->lastError().description, "");
        client.connection->close();
        // The 0 ms waits only look at what is already recorded: close must have reported "close"
        // by the time it returns, and no "fail" may ever have been seen.
        EXPECT_TRUE(client.recorder->waitFor("close", 0ms));
        EXPECT_FALSE(client.recorder->waitFor("fail", 0ms));
    }
}

TEST_F(RTMPLive, MissingVodFileFailsToPlay) {
    LiveClient client(serverURL("QRV_TEST_RTMP_PORT", "/vod"));
    auto stream = client.connectAndCreateStream();
    ASSERT_TRUE(stream) << client.connection->lastError().description;
    stream->sendPlayWithArguments({"missing.flv"});
    ASSERT_TRUE(client.recorder->waitFor("playFailed", 10s));
    // The recorder's fields are written from the connection's thread, so they are read under its
    // mutex.
    std::lock_guard lock(client.recorder->mutex_);
    EXPECT_EQ(client.recorder->resource, "missing.flv");
    EXPECT_NE(client.recorder->reason.find("NetStream.Play.StreamNotFound"), std::string::npos)
        << client.recorder->reason;
}

// nginx closes the connection after connect to an application it does not have.
TEST_F(RTMPLive, UnknownApplicationFailsToOpen) {
    LiveClient client(serverURL("QRV_TEST_RTMP_PORT", "/nosuchapp/test"));
    // The failure must come without any "connected" event before it.
    ASSERT_TRUE(client.recorder->waitFor("fail", 10s));
    EXPECT_FALSE(client.connection->isConnected());
    EXPECT_FALSE(client.recorder->waitFor("connected", 0ms));
}

TEST_F(RTMPLive, ProbeSaysYes) {
    auto session = QRVRTMPSession::create();
    std::promise<bool> answer;
    // Only the first callback argument, whether the probe succeeded, is kept; the promise lets the
    // test thread wait for it with a bound.
    session->openStreamURL(*qrv::Url::parse(serverURL("QRV_TEST_RTMP_PORT", "/live/test")),
                           [&answer](bool ok, bool) { answer.set_value(ok); });
    auto future = answer.get_future();
    // Fails instead of hanging when the callback has not fired within 10 s.
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(future.get());
}

} // namespace
