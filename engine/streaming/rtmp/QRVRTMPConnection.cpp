/*
 * Runs one RTMP client connection over a nonblocking TCP socket, with all socket and protocol
 * state handled on a serial task queue. openNow() resolves the host and starts the connect. pump()
 * then re-queues itself for each poll turn and hands readiness to finishConnect(), readAvailable()
 * and flush(). Incoming bytes go first to the handshake, then to the chunk reader, whose messages
 * update control state, reach streams, or answer commands that wait in messagesSent_ under their
 * transaction ID. generation_ is bumped by every open and teardown, so delayed timeout tasks from
 * an earlier attempt do nothing. fail() and closeNow() both end in teardown() and then notify the
 * delegate.
 */
#include "QRVRTMPConnection.h"

#include "QRVRTMPChunk.h"
#include "QRVRTMPHandshake.h"
#include "QRVRTMPStream.h"
#include "SystemLog.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

const char* const QRVRTMPConnection::ErrorDomain = "QRVRTMPConnectionErrorDomain";

namespace {
// Chunk stream IDs: protocol control messages go out on 2, commands on 3.
constexpr uint32_t ControlChannel = 2;
constexpr uint32_t CommandChannel = 3;
// How long a reader task waits on the socket before it lets delayed tasks (deadlines) run.
constexpr int PollSliceMs = 20;
// How long close() waits for the final deleteStream commands to leave.
constexpr int CloseFlushMs = 1000;

// Big-endian encoding: 0x12345678 becomes the bytes 12 34 56 78.
qrv::Bytes u32Bytes(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
} // namespace

std::shared_ptr<QRVRTMPConnection> QRVRTMPConnection::create(Settings settings) {
    // Always owned by a shared_ptr, which weak_from_this() in every queued task needs.
    return std::make_shared<QRVRTMPConnection>(Token{}, settings);
}

QRVRTMPConnection::QRVRTMPConnection(Token, Settings settings)
    : settings_(settings), reader_(settings.limits) {
    // If eventfd fails, wakeFd_ stays negative: wake() then does nothing and poll() ignores that
    // entry.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// The delegate is dropped first, so closing from the destructor notifies no one.
QRVRTMPConnection::~QRVRTMPConnection() {
    {
        std::lock_guard lock(mutex_);
        delegate_.reset();
    }
    // On the queue's own thread, waiting for a queued close would wait on itself, so the close
    // runs directly.
    if (queue_.isCurrent()) {
        closeNow();
    } else {
        closeAndWait();
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

void QRVRTMPConnection::setDelegate(std::weak_ptr<QRVRTMPConnection_Delegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<QRVRTMPConnection_Delegate> QRVRTMPConnection::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

std::optional<qrv::Url> QRVRTMPConnection::url() const {
    std::lock_guard lock(mutex_);
    return url_;
}

qrv::Error QRVRTMPConnection::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

// Only records and logs the error; unlike fail(), it leaves the connection open.
void QRVRTMPConnection::setError(ErrorCode code, const std::string& description) {
    std::string where;
    {
        std::lock_guard lock(mutex_);
        lastError_ = qrv::Error{ErrorDomain, code, description, {}};
        where = url_ ? tcUrlForURL(*url_) : std::string();
    }
    qrv::systemLog(qrv::LogPriority::Error, "RTMP " + where + ": " + description);
}

// The app is the path component after the leading "/" entry; a URL without one gets an empty app.
std::string QRVRTMPConnection::appForURL(const qrv::Url& url) {
    const auto parts = url.pathComponents();
    return parts.size() >= 2 && parts[0] == "/" ? parts[1] : std::string();
}

std::string QRVRTMPConnection::tcUrlForURL(const qrv::Url& url) {
    std::string host = url.host().value_or("");
    if (host.find(':') != std::string::npos) {
        host = "[" + host + "]";
    }
    std::string out = url.scheme().value_or("rtmp") + "://" + host;
    if (url.port()) {
        out += ":" + std::to_string(*url.port());
    }
    const std::string& path = url.path();
    if (path.size() > 1 && path[0] == '/') {
        out += path.substr(0, path.find('/', 1));
    }
    return out;
}

// Tasks hold the connection weakly: a task that outlives it does nothing.
void QRVRTMPConnection::onQueue(std::function<void(QRVRTMPConnection&)> task) {
    queue_.async([weak = weak_from_this(), task = std::move(task)] {
        if (auto self = weak.lock()) {
            task(*self);
        }
    });
    // Wakes a pump blocked in poll() so the new task runs without waiting out the poll slice.
    wake();
}

// No wake-up here: a delayed task may run up to one poll slice after its delay.
void QRVRTMPConnection::after(std::chrono::milliseconds delay, std::function<void(QRVRTMPConnection&)> task) {
    queue_.asyncAfter(delay, [weak = weak_from_this(), task = std::move(task)] {
        if (auto self = weak.lock()) {
            task(*self);
        }
    });
}

void QRVRTMPConnection::wake() {
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        // The result is ignored; even a saturated counter leaves the eventfd readable, which is
        // all pump() needs.
        [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
    }
}

void QRVRTMPConnection::openWithURL(const qrv::Url& url) {
    {
        std::lock_guard lock(mutex_);
        // Reopening the URL already open is a no-op; any other URL replaces the stored one and is
        // opened on the queue.
        if (url_ && *url_ == url && state_ >= StreamsOpen) {
            return;
        }
        url_ = url;
    }
    open();
}

void QRVRTMPConnection::open() {
    onQueue([](QRVRTMPConnection& self) {
        if (auto url = self.url()) {
            self.openNow(*url);
        }
    });
}

// An open connection is closed first. Only the first resolved address is tried.
void QRVRTMPConnection::openNow(const qrv::Url& url) {
    if (state_ >= StreamsOpen) {
        closeNow();
    }
    // Timeouts scheduled for the previous attempt compare against this value and stop.
    ++generation_;
    if (url.scheme() != "rtmp" || !url.host() || url.host()->empty()) {
        fail(UnsupportedURL, "Only rtmp URLs with a host can be opened");
        return;
    }
    const std::string port = std::to_string(url.port().value_or(DefaultPort));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int rc = ::getaddrinfo(url.host()->c_str(), port.c_str(), &hints, &found); rc != 0 || !found) {
        fail(ConnectFailed, std::string("Cannot resolve the server: ") + ::gai_strerror(rc));
        return;
    }
    fd_ = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
    int rc = fd_ < 0 ? -1 : ::connect(fd_, found->ai_addr, found->ai_addrlen);
    const int err = errno;
    ::freeaddrinfo(found);
    // EINPROGRESS is the normal reply of a nonblocking connect; its outcome shows up as POLLOUT or
    // POLLERR in pump().
    if (fd_ < 0 || (rc != 0 && err != EINPROGRESS)) {
        fail(ConnectFailed, std::string("Cannot connect: ") + std::strerror(err));
        return;
    }
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    connecting_ = true;
    state_ = StreamsOpen;
    const uint64_t generation = generation_;
    after(settings_.connectTimeout, [generation](QRVRTMPConnection& self) {
        // Both checks are needed: a newer attempt has another generation, and a finished connect
        // has cleared connecting_.
        if (self.generation_ == generation && self.connecting_) {
            self.fail(Timeout, "Timed out connecting to the server");
        }
    });
    schedulePump();
}

void QRVRTMPConnection::schedulePump() {
    // pumpScheduled_ keeps at most one pump task queued. Once the socket is closed, no further
    // turn is queued and the loop ends.
    if (pumpScheduled_ || fd_ < 0) {
        return;
    }
    pumpScheduled_ = true;
    onQueue([](QRVRTMPConnection& self) { self.pump(); });
}

// One turn of the reader: waits for the socket or a wake-up, handles what is ready, and queues
// itself again so that writes, deadlines and close run between turns.
void QRVRTMPConnection::pump() {
    pumpScheduled_ = false;
    if (fd_ < 0) {
        return;
    }
    short events = POLLIN;
    // Writability is asked for only while connecting or while output is waiting; otherwise poll()
    // would return at once on every turn.
    if (connecting_ || outputPos_ < output_.size()) {
        events |= POLLOUT;
    }
    pollfd fds[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, PollSliceMs) > 0) {
        // The eventfd counter is drained so the next poll() can block again.
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            [[maybe_unused]] auto n = ::read(wakeFd_, &count, sizeof count);
        }
        const short ready = fds[0].revents;
        // While connecting, readiness only reports that the connect has completed or failed.
        if (connecting_) {
            if (ready & (POLLOUT | POLLERR | POLLHUP)) {
                finishConnect();
            }
        } else {
            if (ready & (POLLIN | POLLHUP | POLLERR)) {
                readAvailable();
            }
            // fd_ is checked again because readAvailable() may have failed and torn the socket
            // down.
            if (fd_ >= 0 && (ready & POLLOUT)) {
                flush();
            }
        }
    }
    schedulePump();
}

// SO_ERROR holds the outcome of the nonblocking connect.
void QRVRTMPConnection::finishConnect() {
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
        fail(ConnectFailed, std::string("Cannot connect: ") + std::strerror(err));
        return;
    }
    connecting_ = false;
    if (auto d = delegate()) {
        d->connectionDidOpen();
    }
    // The delegate callback may have closed or failed the connection, so the handshake starts only
    // if it is still open.
    if (state_ == StreamsOpen && fd_ >= 0) {
        beginHandshake();
    }
}

void QRVRTMPConnection::beginHandshake() {
    waitingForServerResponse_ = true;
    handshake_.reset();
    state_ = C0C1Sent;
    // The handshake timeout covers both handshake states, so it also fires when C2 was sent but
    // the server never finished.
    const auto c0c1 = QRVRTMPHandshake::C0C1packetDataWithTimestamp(0);
    write(c0c1.data(), c0c1.size());
    const uint64_t generation = generation_;
    after(settings_.handshakeTimeout, [generation](QRVRTMPConnection& self) {
        if (self.generation_ == generation && (self.state_ == C0C1Sent || self.state_ == C2Sent)) {
            self.waitingForServerResponse_ = false;
            self.fail(Timeout, "The server did not finish the handshake in time");
        }
    });
}

void QRVRTMPConnection::readAvailable() {
    // At most 16 reads of 64 KiB per turn, about 1 MiB, so queued writes and tasks get a turn
    // between bursts.
    uint8_t buffer[65536];
    for (int turns = 0; turns < 16 && fd_ >= 0; ++turns) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            bytesIn_ += uint64_t(n);
            // Servers that write a reply in several small sends wait for our ACK between them
            // (Nagle); a delayed ACK would hold each command answer back by tens of milliseconds.
            const int one = 1;
            ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
            handleInput(buffer, size_t(n));
            continue;
        }
        // A return of 0 is the server's orderly close. EAGAIN or EINTR simply ends this turn.
        if (n == 0) {
            fail(ConnectionClosed, "The server closed the connection");
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            fail(ConnectionClosed, std::string("Receiving failed: ") + std::strerror(errno));
        }
        return;
    }
}

void QRVRTMPConnection::handleInput(const uint8_t* data, size_t size) {
    // Bytes go to the handshake first. Whatever it leaves unused in the same read falls through to
    // the chunk reader below.
    if (state_ == C0C1Sent || state_ == C2Sent) {
        auto step = handshake_.feed(data, size, uint32_t(std::time(nullptr)));
        data += step.used;
        size -= step.used;
        if (!step.error.empty()) {
            fail(ProtocolError, step.error);
            return;
        }
        if (step.c2) {
            state_ = C2Sent;
            write(step.c2->data(), step.c2->size());
        }
        if (!step.done || fd_ < 0) {
            return;
        }
        waitingForServerResponse_ = false;
        state_ = HandshakeDone;
        handshake_.reset();
        if (auto d = delegate()) {
            d->connectionDidFinishHandshaking();
        }
        // The handshake delegate callback may close the connection; connect is sent only if it is
        // still open.
        if (state_ != HandshakeDone) {
            return;
        }
        sendConnect();
    }
    if (state_ != HandshakeDone || size == 0) {
        return;
    }
    reader_.append(data, size);
    processMessages();
    // bytesIn_ counts every received byte, handshake included. With a window of 2500000, an
    // acknowledgement carrying the low 32 bits of bytesIn_ goes out once 2500000 unacknowledged
    // bytes have arrived.
    const uint32_t window = windowAcknowledgmentSizeServer_;
    if (state_ == HandshakeDone && window > 0 && bytesIn_ - bytesAcknowledged_ >= window) {
        bytesAcknowledged_ = bytesIn_;
        sendAcknowledgement(uint32_t(bytesIn_));
    }
}

// Drains every complete message. It stops early when handling one has closed or failed the
// connection, since the reader was replaced by then.
void QRVRTMPConnection::processMessages() {
    QRVRTMPMessage message;
    for (;;) {
        switch (reader_.next(message)) {
        case QRVRTMPChunkReader::Status::NeedMore:
            return;
        case QRVRTMPChunkReader::Status::Error:
            fail(ProtocolError, reader_.error());
            return;
        case QRVRTMPChunkReader::Status::Message:
            processMessage(message);
            if (state_ != HandshakeDone) {
                return;
            }
            break;
        }
    }
}

void QRVRTMPConnection::processMessage(QRVRTMPMessage& message) {
    const auto& payload = message.payload();
    switch (message.type()) {
    case QRVRTMPMessage::SetChunkSize:
        // The reader has already applied the new size before returning the message, so its value
        // is copied rather than reparsed.
        chunkSizeServer_ = reader_.chunkSize();
        return;
    case QRVRTMPMessage::WindowAcknowledgementSize:
        if (payload.size() >= 4) {
            windowAcknowledgmentSizeServer_ = readU32(payload.data());
        }
        return;
    case QRVRTMPMessage::SetPeerBandwidth:
        // The limit-type byte must be present but is not used. The window is echoed back only when
        // it changes.
        if (payload.size() >= 5) {
            const uint32_t size = readU32(payload.data());
            if (size != windowAcknowledgmentSizeClient_) {
                sendWindowAcknowledgementSize(size);
            }
            windowAcknowledgmentSizeClient_ = size;
        }
        return;
    case QRVRTMPMessage::Audio:
    case QRVRTMPMessage::Video:
        // Media only notifies the stream with that message stream ID; unknown IDs are ignored.
        if (auto it = streams_.find(message.streamID()); it != streams_.end()) {
            it->second->didReceiveMediaMessage(message.type());
        }
        return;
    case QRVRTMPMessage::CommandAMF3:
    case QRVRTMPMessage::CommandAMF0: {
        qrv::Bytes body = payload;
        // An AMF3-framed command starts with one format byte, then AMF0 values.
        if (message.type() == QRVRTMPMessage::CommandAMF3 && !body.empty()) {
            body.erase(body.begin());
        }
        std::string error;
        auto command = QRVRTMPCommandMessage::initWithStreamID(
            message.streamID(), body, message.type() == QRVRTMPMessage::CommandAMF0 ? 0 : 3, &error);
        if (!command) {
            fail(ProtocolError, "Undecodable command from the server: " + error);
            return;
        }
        processCommand(command);
        return;
    }
    default:
        return;
    }
}

void QRVRTMPConnection::processCommand(const std::shared_ptr<QRVRTMPCommandMessage>& command) {
    // The owning stream sees the command first. If that closed the connection, no waiting command
    // is matched.
    if (auto it = streams_.find(command->streamID()); it != streams_.end()) {
        auto stream = it->second;
        stream->handleStreamCommandResponse(command);
        if (state_ != HandshakeDone) {
            return;
        }
    }
    std::shared_ptr<QRVRTMPCommandMessage> waiting;
    {
        std::lock_guard lock(messagesSentMutex_);
        // Each waiting command is removed when matched, so a second answer with the same ID finds
        // nothing.
        for (auto it = messagesSent_.begin(); it != messagesSent_.end(); ++it) {
            // Status events all carry transaction 0: they answer a command of their own stream.
            if ((*it)->transactionID() == command->transactionID() &&
                (command->transactionID() != 0 || (*it)->streamID() == command->streamID())) {
                waiting = *it;
                messagesSent_.erase(it);
                break;
            }
        }
    }
    // The response block runs outside the lock, because it may send further commands that take the
    // same mutex.
    if (waiting && waiting->responseBlock()) {
        waiting->responseBlock()(command);
    }
}

// objectEncoding 0 asks the server for AMF0 replies.
AMF0Object QRVRTMPConnection::connectObjectForURL(const qrv::Url& url) {
    return AMF0Object{
        {"app", appForURL(url)},
        {"objectEncoding", 0.0},
        {"tcUrl", tcUrlForURL(url)},
        {"flashVer", "FMLE/3.0 (compatible; FMSc/1.0)"},
        {"fpad", false},
        {"swfUrl", AMF0Null{}},
        {"pageUrl", AMF0Null{}},
        {"capabilities", 239.0},
        {"audioCodecs", 1024.0},
        {"videoCodecs", 128.0},
        {"videoFunction", 1.0},
    };
}

void QRVRTMPConnection::sendConnect() {
    const auto url = this->url();
    if (!url) {
        return;
    }
    // connect always uses transaction 1, and createStream counts on from there, taking 2 first.
    currentTransactionID_ = 1;
    auto command = std::make_shared<QRVRTMPCommandMessage>(0, "connect", 1, connectObjectForURL(*url),
                                                           std::vector<AMF0Value>{});
    command->setResponseBlock(
        [weak = weak_from_this()](const std::shared_ptr<QRVRTMPCommandMessage>& response) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // A null response is how the command timeout reports that no answer came.
            if (!response) {
                self->fail(Timeout, "The server did not answer connect in time");
                return;
            }
            const AMF0Value* code = nullptr;
            if (!response->arguments().empty() && response->arguments().front().object()) {
                code = response->arguments().front().object()->find("code");
            }
            // Success needs both a _result reply and a first argument object whose code is
            // NetConnection.Connect.Success.
            const bool success = response->commandName() == "_result" && code && code->string() &&
                                 *code->string() == "NetConnection.Connect.Success";
            self->connected_ = success;
            if (!success) {
                std::string reason;
                for (const auto& argument : response->arguments()) {
                    reason += " " + QRVAMF0Serializer::description(argument);
                }
                self->fail(Refused, "The server refused connect (" + response->commandName() + "):" + reason);
                return;
            }
            if (auto d = self->delegate()) {
                d->connectionDidConnectTo(*self->url());
            }
        });
    sendCommandNow(command);
}

void QRVRTMPConnection::createStream() {
    onQueue([](QRVRTMPConnection& self) {
        auto command = std::make_shared<QRVRTMPCommandMessage>(
            0, "createStream", ++self.currentTransactionID_, std::nullopt, std::vector<AMF0Value>{});
        command->setResponseBlock(
            [weak = self.weak_from_this()](const std::shared_ptr<QRVRTMPCommandMessage>& response) {
                auto self = weak.lock();
                if (!self) {
                    return;
                }
                if (!response) {
                    self->fail(Timeout, "The server did not answer createStream in time");
                    return;
                }
                const double* id =
                    response->arguments().empty() ? nullptr : response->arguments().back().number();
                if (response->commandName() != "_result" || !id || !std::isfinite(*id) || *id < 0 ||
                    *id > 4294967295.0) {
                    self->fail(Refused, "The server did not create a stream");
                    return;
                }
                // The server's stream is not kept when maxStreams is reached, and the whole
                // connection fails.
                if (self->streams_.size() >= self->settings_.maxStreams) {
                    self->fail(ProtocolError, "Too many streams");
                    return;
                }
                auto stream = std::make_shared<QRVRTMPStream>(uint32_t(*id), self);
                self->streams_[stream->streamID()] = stream;
                if (auto d = self->delegate()) {
                    d->connectionDidCreateStream(stream);
                }
            });
        self.sendCommandNow(command);
    });
}

void QRVRTMPConnection::sendCommandMessage(std::shared_ptr<QRVRTMPCommandMessage> message) {
    // On the queue it is sent at once; from another thread it is queued, which keeps the send
    // order.
    if (queue_.isCurrent()) {
        sendCommandNow(message);
        return;
    }
    onQueue([message = std::move(message)](QRVRTMPConnection& self) { self.sendCommandNow(message); });
}

void QRVRTMPConnection::sendCommandNow(const std::shared_ptr<QRVRTMPCommandMessage>& message) {
    // Refused commands only record an error: the connection stays as it is and the response block
    // is never called.
    if (state_ != HandshakeDone) {
        setError(SendFailed, "Command " + message->commandName() + " not sent: the connection is not open");
        return;
    }
    auto payload = message->payloadData();
    if (!payload) {
        setError(SendFailed, "Command " + message->commandName() + " holds a text too long for AMF0");
        return;
    }
    // Only commands with a response block wait for an answer, up to maxWaitingCommands of them.
    if (message->responseBlock()) {
        std::lock_guard lock(messagesSentMutex_);
        if (messagesSent_.size() >= settings_.maxWaitingCommands) {
            setError(SendFailed, "Too many commands wait for an answer");
            return;
        }
        messagesSent_.push_back(message);
    }
    message->setTimestamp(0);
    message->setTotalLength(uint32_t(payload->size()));
    message->setPayload(std::move(*payload));
    // A format-0 header on chunk stream 3, cut at the client chunk size currently announced to the
    // server.
    QRVRTMPChunk chunk(0, CommandChannel, message);
    for (const auto& piece : chunk.splittedChunkDataWithSize(chunkSizeClient_)) {
        write(piece.data(), piece.size());
    }
    if (!message->responseBlock()) {
        return;
    }
    const uint64_t generation = generation_;
    after(settings_.commandTimeout,
          [generation, weakMessage = std::weak_ptr(message)](QRVRTMPConnection& self) {
              auto message = weakMessage.lock();
              if (!message || self.generation_ != generation) {
                  return;
              }
              {
                  std::lock_guard lock(self.messagesSentMutex_);
                  auto it = std::find(self.messagesSent_.begin(), self.messagesSent_.end(), message);
                  if (it == self.messagesSent_.end()) {
                      return;
                  }
                  self.messagesSent_.erase(it);
              }
              // The timed-out command is removed before its block runs with nullptr, so a late
              // answer cannot call it again.
              message->responseBlock()(nullptr);
          });
}

// Control messages use message stream 0 and a single unsplit chunk; their 4 or 5 byte payloads fit
// any chunk size.
void QRVRTMPConnection::sendControl(uint32_t type, const qrv::Bytes& payload) {
    auto message = std::make_shared<QRVRTMPMessage>(0, type, ControlChannel);
    message->setPayload(payload);
    message->setTotalLength(uint32_t(payload.size()));
    const auto data = QRVRTMPChunk(0, ControlChannel, message).data();
    write(data.data(), data.size());
}

void QRVRTMPConnection::sendSetChunkSize(uint32_t size) {
    onQueue([size](QRVRTMPConnection& self) {
        // The same validity rule as QRVRTMPChunkReader::setChunkSize(), so both sides agree on the
        // value.
        if (size == 0 || (size & 0x80000000u) || self.state_ != HandshakeDone) {
            return;
        }
        self.sendControl(QRVRTMPMessage::SetChunkSize, u32Bytes(size));
        // The new size applies only to chunks written after this message, which itself went out as
        // one chunk.
        self.chunkSizeClient_ = std::min(size, QRVRTMPChunkReader::MaxChunkSize);
    });
}

void QRVRTMPConnection::sendAcknowledgement(uint32_t sequenceNumber) {
    sendControl(QRVRTMPMessage::Acknowledgement, u32Bytes(sequenceNumber));
}

void QRVRTMPConnection::sendWindowAcknowledgementSize(uint32_t size) {
    sendControl(QRVRTMPMessage::WindowAcknowledgementSize, u32Bytes(size));
}

void QRVRTMPConnection::sendSetPeerBandwidth(uint32_t size, uint8_t limitType) {
    auto payload = u32Bytes(size);
    payload.push_back(limitType);
    sendControl(QRVRTMPMessage::SetPeerBandwidth, payload);
}

// The bytes are written as given, with no chunk framing added.
void QRVRTMPConnection::sendData(qrv::Bytes data) {
    if (queue_.isCurrent()) {
        write(data.data(), data.size());
        return;
    }
    onQueue([data = std::move(data)](QRVRTMPConnection& self) { self.write(data.data(), data.size()); });
}

// Keeps the bytes until the socket takes them; a socket that fails ends the connection.
void QRVRTMPConnection::write(const uint8_t* data, size_t size) {
    // Once the buffer is fully sent it restarts empty, so it only grows while the socket lags.
    if (fd_ < 0) {
        setError(SendFailed, "Data not sent: the connection is closed");
        return;
    }
    if (outputPos_ == output_.size()) {
        output_.clear();
        outputPos_ = 0;
    }
    output_.insert(output_.end(), data, data + size);
    // While connecting, bytes are only buffered; pump() asks for POLLOUT and flushes them after
    // the connect completes.
    if (!connecting_) {
        flush();
    }
}

void QRVRTMPConnection::flush() {
    while (fd_ >= 0 && outputPos_ < output_.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
        const ssize_t n = ::send(fd_, output_.data() + outputPos_, output_.size() - outputPos_, MSG_NOSIGNAL);
        if (n > 0) {
            outputPos_ += size_t(n);
            bytesOut_ += uint64_t(n);
            continue;
        }
        // A full socket buffer ends this flush; the rest goes out on a later POLLOUT.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        }
        fail(SendFailed, std::string("Sending failed: ") + std::strerror(errno));
        return;
    }
}

// Returns everything to the closed state without notifying anyone. The generation bump makes every
// pending timeout task do nothing.
void QRVRTMPConnection::teardown() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    ++generation_;
    connecting_ = false;
    connected_ = false;
    waitingForServerResponse_ = false;
    handshake_.reset();
    // A fresh reader drops buffered bytes, unfinished messages and the peer's chunk size.
    reader_ = QRVRTMPChunkReader(settings_.limits);
    output_.clear();
    outputPos_ = 0;
    streams_.clear();
    {
        std::lock_guard lock(messagesSentMutex_);
        messagesSent_.clear();
    }
    currentTransactionID_ = 0;
    bytesIn_ = 0;
    bytesOut_ = 0;
    bytesAcknowledged_ = 0;
    chunkSizeClient_ = 128;
    chunkSizeServer_ = 128;
    state_ = Closed;
}

void QRVRTMPConnection::fail(ErrorCode code, const std::string& description) {
    setError(code, description);
    // Streams waiting to play are collected first, because teardown() clears streams_.
    std::vector<std::shared_ptr<QRVRTMPStream>> waitingToPlay;
    for (const auto& [id, stream] : streams_) {
        if (stream->state() == QRVRTMPStream::PlayRequested) {
            waitingToPlay.push_back(stream);
        }
    }
    teardown();
    // The delegate is told only after teardown(), so it sees a closed connection and may open
    // again from its callbacks.
    const auto d = delegate();
    if (!d) {
        return;
    }
    for (const auto& stream : waitingToPlay) {
        d->streamDidFailToPlay(stream, stream->resourceName(), description);
    }
    // connectionDidFailToOpen is reported for any failure that reaches fail(), whenever a URL is
    // stored.
    if (const auto u = url()) {
        d->connectionDidFailToOpen(*u);
    }
}

void QRVRTMPConnection::close() {
    if (queue_.isCurrent()) {
        closeNow();
        return;
    }
    closeAndWait();
}

void QRVRTMPConnection::closeAndWait() {
    std::promise<void> closed;
    // queue_.async is used directly instead of onQueue: during destruction weak_from_this() no
    // longer locks, and onQueue's task would do nothing. Capturing this and the local promise
    // works because the caller blocks until set_value.
    queue_.async([this, &closed] {
        closeNow();
        closed.set_value();
    });
    // Queued first, then the reader is woken, so that the close does not wait for its poll.
    wake();
    closed.get_future().wait();
}

void QRVRTMPConnection::closeNow() {
    // Closing an already closed connection does nothing and sends no second notice.
    if (state_ <= Closed) {
        return;
    }
    const bool wasOpen = state_ == HandshakeDone;
    state_ = Closing;
    waitingForServerResponse_ = false;
    if (wasOpen && fd_ >= 0) {
        for (const auto& [id, stream] : streams_) {
            // deleteStream commands use transaction 0 and no response block, so nothing waits for
            // their answers.
            auto command = std::make_shared<QRVRTMPCommandMessage>(0, "deleteStream", 0, std::nullopt,
                                                                   std::vector<AMF0Value>{double(id)});
            auto payload = command->payloadData();
            command->setTotalLength(uint32_t(payload->size()));
            command->setPayload(std::move(*payload));
            for (const auto& piece :
                 QRVRTMPChunk(0, CommandChannel, command).splittedChunkDataWithSize(chunkSizeClient_)) {
                write(piece.data(), piece.size());
            }
        }
        const auto deadline = Clock::now() + std::chrono::milliseconds(CloseFlushMs);
        // The queue is blocked here, polling for writability for up to CloseFlushMs so the final
        // commands can leave before the socket closes.
        while (fd_ >= 0 && outputPos_ < output_.size() && Clock::now() < deadline) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, PollSliceMs);
            flush();
        }
    }
    teardown();
    // connectionDidClose follows teardown(), and by then the connection is already in the closed
    // state.
    if (auto d = delegate()) {
        d->connectionDidClose();
    }
}
