#pragma once

#include "QRVExport.h"
#include "QRVRTMPConnection.h"
#include "Url.h"

#include <functional>
#include <memory>
#include <mutex>

// Probes whether an "rtmp" URL answers: a connection that reports once and is then closed.
class QRV_EXPORT QRVRTMPSession : public QRVRTMPConnection_Delegate,
                                  public std::enable_shared_from_this<QRVRTMPSession> {
public:
    // The first flag tells whether the server answered; the second is always true.
    using Completion = std::function<void(bool success, bool finished)>;

    static std::shared_ptr<QRVRTMPSession> create(QRVRTMPConnection::Settings settings = {});
    ~QRVRTMPSession() override;

    // Runs at once with NO for a scheme other than "rtmp"; else on the connection's I/O queue,
    // at most once.
    void openStreamURL(const qrv::Url& url, Completion completion);

    int behaviour() const { return behaviour_; }
    void setBehaviour(int behaviour) { behaviour_ = behaviour; }
    const std::shared_ptr<QRVRTMPConnection>& connection() const { return connection_; }

    void connectionDidFailToOpen(const qrv::Url& url) override;
    void connectionDidClose() override;
    void connectionDidFinishHandshaking() override;
    void connectionDidConnectTo(const qrv::Url& url) override;
    void streamDidFailToPlay(const std::shared_ptr<QRVRTMPStream>& stream, const std::string& resourceName,
                             const std::string& reason) override;

    struct Token {};
    QRVRTMPSession(Token, QRVRTMPConnection::Settings settings);

private:
    Completion take();
    void finish(bool success);

    std::atomic<int> behaviour_{-1};
    std::shared_ptr<QRVRTMPConnection> connection_;
    std::mutex mutex_;
    Completion connectionResultBlock_;
};
