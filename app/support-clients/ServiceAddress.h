#pragma once

#include <QUrl>

// Where the support clients may send a credential: an https address, or plain http to this
// machine only, where nothing crosses the network in the clear. Qt Core and the library only.
class ServiceAddress {
public:
    // A valid address with a host whose scheme is https, or http with a loopback host (see
    // qrv::isLoopbackHost).
    static bool mayCarrySecrets(const QUrl& url);
};
