#pragma once

#include "Bytes.h"
#include "Error.h"
#include "QRVExport.h"
#include "QRVRTMPChunkReader.h"
#include "QRVRTMPCommandMessage.h"
#include "QRVRTMPHandshake.h"
#include "SerialQueue.h"
#include "Url.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QRVRTMPStream;

// What a connection tells its owner. Every call comes on the connection's I/O queue; a
// delegate may call close() from any of them.
class QRV_EXPORT QRVRTMPConnection_Delegate {
public:
    virtual ~QRVRTMPConnection_Delegate() = default;
    // The connection could not be opened, or failed on the way (the reason: lastError()).
    virtual void connectionDidFailToOpen(const qrv::Url& url) = 0;
    virtual void connectionDidOpen() {}
    virtual void connectionDidClose() {}
    virtual void connectionDidFinishHandshaking() {}
    virtual void connectionDidConnectTo(const qrv::Url&) {}
    virtual void connectionDidCreateStream(const std::shared_ptr<QRVRTMPStream>&) {}
    virtual void streamDidFailToPlay(const std::shared_ptr<QRVRTMPStream>&,
                                     const std::string& /*resourceName*/, const std::string& /*reason*/) {}
    virtual void streamDidStopPlaying(const std::shared_ptr<QRVRTMPStream>&,
                                      const std::string& /*resourceName*/) {}
};

// Deadlines and caps of a connection.
struct QRVRTMPConnectionSettings {
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds handshakeTimeout{6000};
    // connect, createStream and play answers.
    std::chrono::milliseconds commandTimeout{6000};
    QRVRTMPChunkReader::Limits limits;
    size_t maxStreams = 64;
    size_t maxWaitingCommands = 64;
};

// A client connection to an RTMP server: TCP, the handshake, connect and createStream, the
// server's flow control, and the routing of command answers to the commands and streams that
// wait for them. All socket work runs on one serial I/O queue.
class QRV_EXPORT QRVRTMPConnection : public std::enable_shared_from_this<QRVRTMPConnection> {
public:
    enum State { Closing = -2, Closed = -1, StreamsOpen = 0, C0C1Sent = 1, C2Sent = 2, HandshakeDone = 3 };

    using Settings = QRVRTMPConnectionSettings;

    static constexpr int DefaultPort = 1935;
    static const char* const ErrorDomain; // "QRVRTMPConnectionErrorDomain"
    enum ErrorCode {
        UnsupportedURL = 1,
        ConnectFailed,
        Timeout,
        ProtocolError,
        ConnectionClosed,
        Refused,
        SendFailed
    };

    static std::shared_ptr<QRVRTMPConnection> create(Settings settings = {});
    ~QRVRTMPConnection();

    void setDelegate(std::weak_ptr<QRVRTMPConnection_Delegate> delegate);
    std::shared_ptr<QRVRTMPConnection_Delegate> delegate() const;

    // Connects to an "rtmp" URL (port 1935 when it has none); any other scheme fails.
    void openWithURL(const qrv::Url& url);
    void open();
    // Sends deleteStream for every stream, then closes the socket; returns when closed. Safe from
    // a delegate call.
    void close();

    void createStream();
    void sendCommandMessage(std::shared_ptr<QRVRTMPCommandMessage> message);
    // Queues bytes for the server; they go out in order as the socket takes them.
    void sendData(qrv::Bytes data);
    void sendSetChunkSize(uint32_t size);
    void sendAcknowledgement(uint32_t sequenceNumber);
    void sendWindowAcknowledgementSize(uint32_t size);
    void sendSetPeerBandwidth(uint32_t size, uint8_t limitType);
    // Calling remote procedures is not offered by this client.
    void sendCall() {}

    int state() const { return state_; }
    bool isConnected() const { return connected_; }
    std::optional<qrv::Url> url() const;
    qrv::Error lastError() const;
    uint64_t bytesIn() const { return bytesIn_; }
    uint64_t bytesOut() const { return bytesOut_; }
    uint32_t chunkSizeServer() const { return chunkSizeServer_; }
    uint32_t chunkSizeClient() const { return chunkSizeClient_; }
    uint32_t windowAcknowledgmentSizeServer() const { return windowAcknowledgmentSizeServer_; }
    uint32_t windowAcknowledgmentSizeClient() const { return windowAcknowledgmentSizeClient_; }
    qrv::SerialQueue& inputOutputStreamQueue() { return queue_; }

    // "rtmp://host[:port]/app": the URL as the server is told it, without stream name or key.
    static std::string tcUrlForURL(const qrv::Url& url);
    static std::string appForURL(const qrv::Url& url);
    // The command object of the connect sent for `url`.
    static AMF0Object connectObjectForURL(const qrv::Url& url);

    struct Token {};
    QRVRTMPConnection(Token, Settings settings);

private:
    using Clock = std::chrono::steady_clock;

    void onQueue(std::function<void(QRVRTMPConnection&)> task);
    void after(std::chrono::milliseconds delay, std::function<void(QRVRTMPConnection&)> task);
    void wake();
    void openNow(const qrv::Url& url);
    void schedulePump();
    void pump();
    void finishConnect();
    void beginHandshake();
    void readAvailable();
    void handleInput(const uint8_t* data, size_t size);
    void processMessages();
    void processMessage(QRVRTMPMessage& message);
    void processCommand(const std::shared_ptr<QRVRTMPCommandMessage>& command);
    void sendConnect();
    void sendCommandNow(const std::shared_ptr<QRVRTMPCommandMessage>& message);
    void sendControl(uint32_t type, const qrv::Bytes& payload);
    void write(const uint8_t* data, size_t size);
    void flush();
    void fail(ErrorCode code, const std::string& description);
    void closeNow();
    void closeAndWait();
    void teardown();
    void setError(ErrorCode code, const std::string& description);

    qrv::SerialQueue queue_{"com.quorvelmedia.RTMPConnection.InputOutputStreamQueue"};
    const Settings settings_;
    std::weak_ptr<QRVRTMPConnection_Delegate> delegate_;
    mutable std::mutex mutex_; // delegate_, url_, lastError_
    std::optional<qrv::Url> url_;
    qrv::Error lastError_;

    // I/O queue only from here on, apart from the atomics.
    int fd_ = -1;
    int wakeFd_ = -1;
    bool connecting_ = false;
    bool pumpScheduled_ = false;
    uint64_t generation_ = 0;
    std::atomic<int> state_{Closed};
    std::atomic<bool> connected_{false};
    std::atomic<bool> waitingForServerResponse_{false};
    QRVRTMPHandshakeReader handshake_;
    QRVRTMPChunkReader reader_;
    qrv::Bytes output_;
    size_t outputPos_ = 0;
    std::atomic<uint64_t> bytesIn_{0}, bytesOut_{0};
    uint64_t bytesAcknowledged_ = 0;
    std::atomic<uint32_t> windowAcknowledgmentSizeClient_{250000}, windowAcknowledgmentSizeServer_{250000};
    uint32_t currentTransactionID_ = 0;
    std::atomic<uint32_t> chunkSizeClient_{128}, chunkSizeServer_{128};
    std::map<uint32_t, std::shared_ptr<QRVRTMPStream>> streams_;
    std::mutex messagesSentMutex_;
    std::vector<std::shared_ptr<QRVRTMPCommandMessage>> messagesSent_;
};
