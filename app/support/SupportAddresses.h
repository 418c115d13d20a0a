#pragma once

#include "Bundle.h"

#include <QUrl>

// Where the contact-support screens point: the support desk (its host and port, from the desk
// settings' base address) and the maker's pages (the bundle's QRVMakerWebURL and
// QRVYouTubeChannelURL). The desk is checked over plain HTTP; every page opens over HTTPS.
struct SupportAddresses {
    QString deskHost;
    int deskPort = -1;
    QUrl makerWebURL;
    QUrl youTubeChannelURL;

    static SupportAddresses from(const Bundle& bundle, const QUrl& deskBaseURL);

    // "http://<desk>/"; invalid when the desk's host cannot form an address.
    QUrl deskCheckURL() const;
    // "https://<desk><path>"; invalid when no address can be formed.
    QUrl deskPage(const QString& path) const;
    QUrl helpCenterURL() const { return deskPage(QStringLiteral("/hc/en-us")); }
    QUrl newRequestPageURL() const { return deskPage(QStringLiteral("/hc/en-us/requests/new")); }
    QUrl requestsPageURL() const { return deskPage(QStringLiteral("/hc/en-us/requests")); }
    // "<maker web site><path>".
    QUrl makerPage(const QString& path) const;
};
