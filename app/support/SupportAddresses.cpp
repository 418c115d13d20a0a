#include "SupportAddresses.h"

namespace {

QUrl deskAddress(const SupportAddresses& addresses, const QString& scheme, const QString& path) {
    if (addresses.deskHost.isEmpty()) {
        return {};
    }
    QUrl url;
    url.setScheme(scheme);
    url.setHost(addresses.deskHost, QUrl::StrictMode);
    url.setPort(addresses.deskPort);
    url.setPath(path);
    return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}

} // namespace

SupportAddresses SupportAddresses::from(const Bundle& bundle, const QUrl& deskBaseURL) {
    SupportAddresses addresses;
    addresses.deskHost = deskBaseURL.host(QUrl::FullyDecoded);
    addresses.deskPort = deskBaseURL.port();
    addresses.makerWebURL = QUrl(bundle.stringForInfoDictionaryKey(QStringLiteral("QRVMakerWebURL")));
    addresses.youTubeChannelURL =
        QUrl(bundle.stringForInfoDictionaryKey(QStringLiteral("QRVYouTubeChannelURL")));
    return addresses;
}

QUrl SupportAddresses::deskCheckURL() const {
    return deskAddress(*this, QStringLiteral("http"), QStringLiteral("/"));
}

QUrl SupportAddresses::deskPage(const QString& path) const {
    return deskAddress(*this, QStringLiteral("https"), path);
}

QUrl SupportAddresses::makerPage(const QString& path) const {
    if (!makerWebURL.isValid() || makerWebURL.host().isEmpty()) {
        return {};
    }
    QUrl url = makerWebURL;
    QString base = url.path();
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    url.setPath(base + path);
    return url;
}
