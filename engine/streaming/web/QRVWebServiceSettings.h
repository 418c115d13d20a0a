#pragma once

#include "QRVExport.h"

#include <chrono>
#include <string>

// Where every web client of the library sends its requests and with which credentials. The
// library holds no registered credentials: hosts fill in their own before they create handlers.
// Handlers take a copy of the settings when they are created.
struct QRV_EXPORT QRVPlatformWebSettings {
    // Base address of the platform's API ("https://host/path", no trailing slash).
    std::string apiBaseURI;
    // The OAuth2 authorisation dialog, token endpoint and revocation endpoint.
    std::string dialogURI;
    std::string tokenURI;
    std::string revokeURI;
    std::string clientID;
    std::string clientSecret;
    std::string redirectURI;
};

struct QRV_EXPORT QRVWebServiceSettings {
    QRVPlatformWebSettings youtube;
    // The public watch page with "%@" in place of the video identifier.
    std::string youtubeWatchURLFormat;
    QRVPlatformWebSettings twitch;
    // The version-5 API base that every Twitch operation uses (twitch.apiBaseURI is the current
    // API, which none uses).
    std::string twitchOldApiURI;
    QRVPlatformWebSettings facebook;

    // A PEM bundle of trusted certificate authorities; empty: the system's store.
    std::string caFile;
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds totalTimeout{30000};

    // The platforms' public addresses, no credentials.
    static QRVWebServiceSettings defaults();

    // The process-wide settings (defaults() until replaced).
    static QRVWebServiceSettings shared();
    static void setShared(QRVWebServiceSettings settings);
};

// The client credentials, read from the shared settings.
QRV_EXPORT std::string QRVTwitchClientID();
QRV_EXPORT std::string QRVTwitchClientSecret();
QRV_EXPORT std::string QRVYoutubeClientID();
QRV_EXPORT std::string QRVYoutubeClientSecret();
QRV_EXPORT std::string QRVFacebookClientID();
QRV_EXPORT std::string QRVFacebookClientSecret();
