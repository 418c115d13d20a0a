/*
 * Keeps one process-wide QRVWebServiceSettings behind a mutex. The first read builds it from
 * defaults(), shared() hands out a copy and setShared() swaps in a whole new value, so a reader
 * sees either the old settings or the new ones, never a mix. The credential getters each read
 * through shared(), taking a full snapshot on every call.
 */
#include "QRVWebServiceSettings.h"

#include <mutex>

namespace {

std::mutex settingsMutex;

// A function-local static, so it is built on first use and C++ guarantees that happens once; every
// caller here reaches it only with settingsMutex held.
QRVWebServiceSettings& current() {
    static QRVWebServiceSettings s = QRVWebServiceSettings::defaults();
    return s;
}

} // namespace

// Client IDs and secrets, the Twitch and Facebook revokeURI, and caFile stay empty here; the
// timeouts keep their member defaults.
QRVWebServiceSettings QRVWebServiceSettings::defaults() {
    QRVWebServiceSettings s;
    s.youtube.apiBaseURI = "https://www.googleapis.com";
    s.youtube.dialogURI = "https://accounts.google.com/o/oauth2/v2/auth";
    s.youtube.tokenURI = "https://www.googleapis.com/oauth2/v4/token";
    s.youtube.revokeURI = "https://accounts.google.com/o/oauth2/revoke";
    // An out-of-band redirect: the provider has retired this flow for new clients.
    s.youtube.redirectURI = "urn:ietf:wg:oauth:2.0:oob:auto";
    s.youtubeWatchURLFormat = "https://www.youtube.com/watch?v=%@";

    s.twitch.apiBaseURI = "https://api.twitch.tv/helix";
    s.twitch.dialogURI = "https://id.twitch.tv/oauth2/authorize";
    s.twitch.tokenURI = "https://id.twitch.tv/oauth2/token";
    s.twitch.redirectURI = "http://localhost";
    s.twitchOldApiURI = "https://api.twitch.tv/kraken";

    s.facebook.apiBaseURI = "https://graph.facebook.com/v5.0";
    s.facebook.dialogURI = "https://www.facebook.com/dialog/oauth";
    s.facebook.tokenURI = "https://graph.facebook.com/v3.2/oauth/access_token";
    s.facebook.redirectURI = "https://www.facebook.com/connect/login_success.html#";
    return s;
}

QRVWebServiceSettings QRVWebServiceSettings::shared() {
    std::lock_guard lock(settingsMutex);
    return current();
}

void QRVWebServiceSettings::setShared(QRVWebServiceSettings settings) {
    std::lock_guard lock(settingsMutex);
    current() = std::move(settings);
}

// Each getter copies the whole settings under the lock just to return one string.
std::string QRVTwitchClientID() {
    return QRVWebServiceSettings::shared().twitch.clientID;
}
std::string QRVTwitchClientSecret() {
    return QRVWebServiceSettings::shared().twitch.clientSecret;
}
std::string QRVYoutubeClientID() {
    return QRVWebServiceSettings::shared().youtube.clientID;
}
std::string QRVYoutubeClientSecret() {
    return QRVWebServiceSettings::shared().youtube.clientSecret;
}
std::string QRVFacebookClientID() {
    return QRVWebServiceSettings::shared().facebook.clientID;
}
std::string QRVFacebookClientSecret() {
    return QRVWebServiceSettings::shared().facebook.clientSecret;
}
