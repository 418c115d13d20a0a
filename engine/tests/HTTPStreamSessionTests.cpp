// The HTTP probe against nginx (started by tests/support/with-stream-servers) and against an
// in-process server that resets HEAD requests but serves GET.
#include "InternetDateTime.h"
#include "QRVHTTPStreamSession.h"
#include "support/Loopback.h"
#include "support/MediaFixtures.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

struct ProbeResult {
    bool answered = false;
    bool live = false;
    std::optional<double> date;
    bool fits = false;
};

ProbeResult probe(const std::string& url, double timeout = 10.0) {
    QRVHTTPStreamSession session;
    session.setRequestTimeout(timeout);
    std::promise<ProbeResult> done;
    auto parsed = qrv::Url::parse(url);
    EXPECT_TRUE(parsed) << url;
    session.openStreamURL(*parsed, [&](bool answered, bool live, std::optional<double> date, bool fits) {
        done.set_value({answered, live, date, fits});
    });
    auto f = done.get_future();
    EXPECT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return f.get();
}

// A one-second H.264 transport stream at path.
auto makeClip(const std::string& path) {
    return qrv::test::run({"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                           "testsrc=size=160x120:rate=30", "-t", "1", "-c:v", "libx264", "-f", "mpegts",
                           path});
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

class HTTPProbeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        port_ = env("QRV_TEST_HTTP_PORT");
        root_ = env("QRV_TEST_HTTP_ROOT");
        ASSERT_FALSE(port_.empty()) << "run under tests/support/with-stream-servers --only http";
        const auto r = qrv::test::run({"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                                       "testsrc=size=160x120:rate=30", "-t", "2", "-c:v", "libx264",
                                       "-pix_fmt", "yuv420p", "-f", "mpegts", root_ + "/clip.ts"});
        ASSERT_EQ(r.status, 0) << r.output;
        qrvtest::writeFile(root_ + "/page.txt", qrv::bytesFromString("not a stream"));
    }
    static std::string base() { return "http://127.0.0.1:" + port_; }

    static std::string port_;
    static std::string root_;
};
std::string HTTPProbeTest::port_;
std::string HTTPProbeTest::root_;

} // namespace

TEST_F(HTTPProbeTest, FileWithVideoTypeIsAnsweredAndSeekable) {
    const auto r = probe(base() + "/clip.ts");
    EXPECT_TRUE(r.answered);
    EXPECT_FALSE(r.live) << "nginx announces byte ranges";
    EXPECT_TRUE(r.fits);
    ASSERT_TRUE(r.date);
    struct stat st {};
    ASSERT_EQ(stat((root_ + "/clip.ts").c_str(), &st), 0);
    EXPECT_EQ(*r.date, double(st.st_mtime) - 978307200.0) << "Last-Modified is the file's time";
}

TEST_F(HTTPProbeTest, OtherContentTypeDoesNotFit) {
    const auto r = probe(base() + "/page.txt");
    EXPECT_TRUE(r.answered);
    EXPECT_FALSE(r.fits);
}

TEST_F(HTTPProbeTest, MissingFileIsNotAnswered) {
    const auto r = probe(base() + "/missing.ts");
    EXPECT_FALSE(r.answered);
    EXPECT_TRUE(r.live);
    EXPECT_FALSE(r.date);
    EXPECT_TRUE(r.fits);
}

TEST(HTTPProbeNoServerTest, ClosedPortIsNotAnsweredAndLive) {
    const int port = qrvtest::closedLoopbackPort();
    ASSERT_GT(port, 0);
    const auto r = probe("http://127.0.0.1:" + std::to_string(port) + "/x.ts", 3);
    EXPECT_FALSE(r.answered);
    EXPECT_TRUE(r.live);
}

TEST(HTTPProbeNoServerTest, OtherSchemesAreRefusedWithoutOpening) {
    qrvtest::TempDir dir;
    const auto made = makeClip(dir / "local.ts");
    ASSERT_EQ(made.status, 0) << made.output;
    // FFmpeg would open this file: a NO shows it never got the URL.
    for (const std::string& url :
         {"file://" + (dir / "local.ts"), std::string("concat:") + (dir / "local.ts"),
          std::string("ftp://127.0.0.1/x.ts")}) {
        const auto r = probe(url);
        EXPECT_FALSE(r.answered) << url;
        EXPECT_TRUE(r.live) << url;
    }
}

// Serves GET with a transport stream and resets the connection on HEAD, as some stream servers
// do: the probe then falls back to opening the stream with FFmpeg.
TEST(HTTPProbeNoServerTest, HeadResetFallsBackToFFmpeg) {
    qrvtest::TempDir dir;
    const auto made = makeClip(dir / "s.ts");
    ASSERT_EQ(made.status, 0) << made.output;
    const qrv::Bytes body = qrvtest::readFile(dir / "s.ts");

    int port = 0;
    const int server = qrvtest::bindLoopback(SOCK_STREAM, port);
    ASSERT_GT(port, 0);
    ASSERT_EQ(listen(server, 8), 0);
    std::atomic<int> heads{0}, gets{0};
    std::atomic<bool> stopping{false};
    std::thread serve([&] {
        while (!stopping) {
            const int c = accept(server, nullptr, nullptr);
            if (c < 0) {
                return;
            }
            char buf[4096];
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            const std::string request(buf, n > 0 ? size_t(n) : 0);
            if (request.rfind("HEAD", 0) == 0) {
                ++heads;
                linger l{1, 0}; // close with a reset
                setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            } else if (request.rfind("GET", 0) == 0) {
                ++gets;
                const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
                send(c, head.data(), head.size(), MSG_NOSIGNAL);
                send(c, body.data(), body.size(), MSG_NOSIGNAL);
            }
            close(c);
        }
    });
    const auto r = probe("http://127.0.0.1:" + std::to_string(port) + "/s.ts", 5);
    stopping = true;
    shutdown(server, SHUT_RDWR);
    close(server);
    serve.join();
    EXPECT_GE(heads.load(), 1);
    EXPECT_GE(gets.load(), 1);
    EXPECT_TRUE(r.answered);
    EXPECT_FALSE(r.date);
    EXPECT_TRUE(r.fits);
}
