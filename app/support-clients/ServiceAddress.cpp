/*
 * Allows credentials only over https, or over plain http to a loopback host.
 */
#include "ServiceAddress.h"

#include "LoopbackHost.h"

bool ServiceAddress::mayCarrySecrets(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    // Lower-casing makes "HTTPS" count as https.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") ||
           (scheme == QLatin1String("http") && qrv::isLoopbackHost(url.host().toStdString()));
}
