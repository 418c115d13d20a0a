#pragma once

#include <QString>
#include <QUrl>

// Where the support clients may send a credential: an https address, or plain http to this
// machine only, where nothing crosses the network in the clear. Qt Core only.
class ServiceAddress {
public:
    // A valid address with a host whose scheme is https, or http with a loopback host
    // ("localhost", 127.0.0.0/8, ::1 or ::ffff:127.x.y.z).
    static bool mayCarrySecrets(const QUrl& url);
    static bool isLoopbackHost(const QString& host);
};
