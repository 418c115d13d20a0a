#pragma once

// A scripted RTMP peer on 127.0.0.1:0 for exact bytes and faults: it accepts one connection
// and runs a script on it in a thread of its own. Every read has a deadline.

#include "rtmp/QRVAMF0Serializer.h"
#include "rtmp/QRVRTMPChunk.h"
#include "rtmp/QRVRTMPChunkReader.h"
#include "rtmp/QRVRTMPCommandMessage.h"
#include "rtmp/QRVRTMPConnection.h"
#include "rtmp/QRVRTMPHandshake.h"
#include "rtmp/QRVRTMPStream.h"
#include "support/Loopback.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace rtmptest {

using namespace std::chrono_literals;

inline int listenOnLoopback(int& port) {
    const int fd = qrvtest::bindLoopback(SOCK_STREAM, port);
    ::listen(fd, 4);
    return fd;
}

// Reads exactly n bytes; false on close or after the timeout.
inline bool readExactly(int fd, size_t n, qrv::Bytes& out, std::chrono::milliseconds timeout = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    out.resize(0);
    uint8_t buffer[4096];
    while (out.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) {
            return false;
        }
        const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, n - out.size()), 0);
        if (got <= 0) {
            return false;
        }
        out.insert(out.end(), buffer, buffer + got);
    }
    return true;
}

inline void writeAll(int fd, const qrv::Bytes& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        done += size_t(n);
    }
}

// Waits until the client closes the connection (true) or the timeout passes (false).
inline bool waitForClose(int fd, std::chrono::milliseconds timeout = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    uint8_t buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) {
            return false;
        }
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0) {
            return true;
        }
    }
}

inline qrv::Bytes s0s1s2(const qrv::Bytes& c0c1) {
    qrv::Bytes out = QRVRTMPHandshake::C0C1packetDataWithTimestamp(77);
    out.insert(out.end(), c0c1.begin() + 1, c0c1.end());
    return out;
}

// The server's half of the handshake; the client's packets land in c0c1 and c2.
inline bool serverHandshake(int fd, qrv::Bytes* c0c1Out = nullptr, qrv::Bytes* c2Out = nullptr) {
    qrv::Bytes c0c1, c2;
    if (!readExactly(fd, 1537, c0c1)) {
        return false;
    }
    writeAll(fd, s0s1s2(c0c1));
    if (!readExactly(fd, 1536, c2)) {
        return false;
    }
    if (c0c1Out) {
        *c0c1Out = c0c1;
    }
    if (c2Out) {
        *c2Out = c2;
    }
    return true;
}

// Reads client messages until `count` have arrived.
inline std::vector<QRVRTMPMessage> readMessages(int fd, QRVRTMPChunkReader& reader, size_t count,
                                                std::chrono::milliseconds timeout = 5000ms) {
    std::vector<QRVRTMPMessage> out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    QRVRTMPMessage m;
    while (out.size() < count) {
        auto status = reader.next(m);
        if (status == QRVRTMPChunkReader::Status::Message) {
            out.push_back(m);
            continue;
        }
        if (status == QRVRTMPChunkReader::Status::Error) {
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) {
            break;
        }
        uint8_t buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        reader.append(buffer, size_t(got));
    }
    return out;
}

inline std::shared_ptr<QRVRTMPCommandMessage> command(const QRVRTMPMessage& m) {
    std::string error;
    return QRVRTMPCommandMessage::initWithStreamID(m.streamID(), m.payload(), 0, &error);
}

// The client's next command; flow-control messages before it are skipped.
inline std::optional<QRVRTMPMessage> readCommand(int fd, QRVRTMPChunkReader& reader,
                                                 std::chrono::milliseconds timeout = 5000ms) {
    for (;;) {
        auto got = readMessages(fd, reader, 1, timeout);
        if (got.empty()) {
            return std::nullopt;
        }
        if (got[0].type() == QRVRTMPMessage::CommandAMF0) {
            return got[0];
        }
    }
}

inline qrv::Bytes chunkFor(uint32_t csid, uint32_t type, uint32_t streamID, qrv::Bytes payload,
                           size_t chunkSize = 128) {
    auto m = std::make_shared<QRVRTMPMessage>(streamID, type, csid);
    m->setTotalLength(uint32_t(payload.size()));
    m->setPayload(std::move(payload));
    qrv::Bytes out;
    for (const auto& piece : QRVRTMPChunk(0, csid, m).splittedChunkDataWithSize(chunkSize)) {
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

inline qrv::Bytes commandChunk(uint32_t streamID, const std::string& name, double transaction,
                               std::optional<AMF0Object> object, std::vector<AMF0Value> arguments) {
    QRVRTMPCommandMessage c(streamID, name, uint32_t(transaction), std::move(object), std::move(arguments));
    return chunkFor(3, 20, streamID, *c.payloadData());
}

class FakeServer {
public:
    using Script = std::function<void(int fd)>;

    explicit FakeServer(Script script) {
        listenFd_ = listenOnLoopback(port_);
        thread_ = std::thread([this, script = std::move(script)] {
            pollfd p{listenFd_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) {
                return;
            }
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            {
                std::lock_guard lock(mutex_);
                accepted_ = true;
            }
            script(fd);
            ::close(fd);
        });
    }
    ~FakeServer() {
        thread_.join();
        ::close(listenFd_);
    }
    int port() const { return port_; }
    std::string url(const std::string& path = "/live/test") const {
        return "rtmp://127.0.0.1:" + std::to_string(port_) + path;
    }
    bool accepted() {
        std::lock_guard lock(mutex_);
        return accepted_;
    }

private:
    int listenFd_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    bool accepted_ = false;
    std::thread thread_;
};

// Records what a connection tells its delegate.
class Recorder : public QRVRTMPConnection_Delegate {
public:
    std::function<void(const std::string& event)> onEvent;

    void connectionDidFailToOpen(const qrv::Url&) override { add("fail"); }
    void connectionDidOpen() override { add("open"); }
    void connectionDidClose() override { add("close"); }
    void connectionDidFinishHandshaking() override { add("handshake"); }
    void connectionDidConnectTo(const qrv::Url&) override { add("connected"); }
    void connectionDidCreateStream(const std::shared_ptr<QRVRTMPStream>& s) override {
        {
            std::lock_guard lock(mutex_);
            stream = s;
        }
        add("stream");
    }
    void streamDidFailToPlay(const std::shared_ptr<QRVRTMPStream>&, const std::string& name,
                             const std::string& why) override {
        {
            std::lock_guard lock(mutex_);
            reason = why;
            resource = name;
        }
        add("playFailed");
    }
    void streamDidStopPlaying(const std::shared_ptr<QRVRTMPStream>&, const std::string&) override {
        add("stopped");
    }

    bool waitFor(const std::string& event, std::chrono::milliseconds timeout = 5000ms) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout,
                            [&] { return std::count(events_.begin(), events_.end(), event) > 0; });
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::shared_ptr<QRVRTMPStream> createdStream() {
        std::lock_guard lock(mutex_);
        return stream;
    }

    std::mutex mutex_;
    std::shared_ptr<QRVRTMPStream> stream;
    std::string reason, resource;

private:
    void add(const std::string& event) {
        if (onEvent) {
            onEvent(event);
        }
        {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        }
        cv_.notify_all();
    }
    std::condition_variable cv_;
    std::vector<std::string> events_;
};

} // namespace rtmptest
