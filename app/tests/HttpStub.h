/*
 * Serves HTTP on a loopback port the system picks, answering each request with the status, body
 * and content type last set by respond, or leaving it unanswered after stayQuiet. Bytes collect
 * per socket until the blank line that ends the request head; only then is the head recorded and
 * counted. A respond or stayQuiet call applies to heads that complete after it.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

namespace shelltest {

// A loopback HTTP/1.1 server answering every request with one fixed response, or never
// answering at all (silent). It records the request head it last received.
class HttpStub {
public:
    HttpStub() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (auto* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onData(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }
    void respond(int status, QByteArray body, QByteArray contentType = "application/json") {
        status_ = status;
        body_ = std::move(body);
        contentType_ = std::move(contentType);
        silent_ = false;
    }
    void stayQuiet() { silent_ = true; }
    const QByteArray& lastRequest() const { return request_; }
    int requestCount() const { return requests_; }

private:
    void onData(QTcpSocket* socket) {
        auto& buffer = pending_[socket];
        buffer += socket->readAll();
        // A body after the head is never waited for: the head alone triggers the answer.
        const auto end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        request_ = buffer.left(end);
        ++requests_;
        // With the buffer dropped, further bytes on this socket start a new head.
        pending_.remove(socket);
        if (silent_) {
            return;
        }
        QByteArray response = "HTTP/1.1 " + QByteArray::number(status_) +
                              " Stub\r\nContent-Type: " + contentType_ +
                              "\r\nContent-Length: " + QByteArray::number(body_.size()) +
                              "\r\nConnection: close\r\n\r\n" + body_;
        socket->write(response);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> pending_;
    QByteArray request_;
    int requests_ = 0;
    int status_ = 200;
    QByteArray body_;
    QByteArray contentType_;
    bool silent_ = false;
};

} // namespace shelltest
