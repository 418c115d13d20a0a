/*
 * Uses one QRVRTMPConnection, as its delegate, to learn whether an rtmp URL answers. openStreamURL
 * stores the completion and then opens. The connection events below answer through finish, and
 * take hands the completion out only once. With behaviour -1 the connection is closed after the
 * handshake; with any other value it goes on to createStream after connect.
 */
#include "QRVRTMPSession.h"

std::shared_ptr<QRVRTMPSession> QRVRTMPSession::create(QRVRTMPConnection::Settings settings) {
    return std::make_shared<QRVRTMPSession>(Token{}, settings);
}

QRVRTMPSession::QRVRTMPSession(Token, QRVRTMPConnection::Settings settings)
    : connection_(QRVRTMPConnection::create(settings)) {}

QRVRTMPSession::~QRVRTMPSession() {
    // Cleared first, so the close below reports nothing back to this object while it is being
    // destroyed.
    connection_->setDelegate({});
    connection_->close();
}

void QRVRTMPSession::openStreamURL(const qrv::Url& url, Completion completion) {
    if (url.scheme() != "rtmp") {
        if (completion) {
            completion(false, true);
        }
        return;
    }
    {
        // Stored before opening, so an event that comes early still finds the completion.
        std::lock_guard lock(mutex_);
        connectionResultBlock_ = std::move(completion);
    }
    connection_->setDelegate(weak_from_this());
    connection_->openWithURL(url);
}

QRVRTMPSession::Completion QRVRTMPSession::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(connectionResultBlock_, nullptr);
}

// Answers once; a probe that only checks reachability has nothing more to do on the server.
void QRVRTMPSession::finish(bool success) {
    if (auto completion = take()) {
        completion(success, true);
    }
}

void QRVRTMPSession::connectionDidFinishHandshaking() {
    finish(true);
    if (behaviour_ == -1) {
        connection_->close();
    }
}

void QRVRTMPSession::connectionDidConnectTo(const qrv::Url&) {
    finish(true);
    if (behaviour_ != -1) {
        connection_->createStream();
    }
}

void QRVRTMPSession::connectionDidClose() {
    // A close that comes before any other answer reports whether the connection was marked
    // connected.
    finish(connection_->isConnected());
}

void QRVRTMPSession::connectionDidFailToOpen(const qrv::Url&) {
    finish(false);
}

void QRVRTMPSession::streamDidFailToPlay(const std::shared_ptr<QRVRTMPStream>&, const std::string&,
                                         const std::string&) {
    finish(false);
}
