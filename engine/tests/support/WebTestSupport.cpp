#include "WebTestSupport.h"

#include <cstdlib>

namespace qrv::test {

QRVWebServiceSettings settingsForServer(const std::string& base) {
    QRVWebServiceSettings s;
    s.youtube = {base,
                 base + "/o/oauth2/v2/auth",
                 base + "/oauth2/v4/token",
                 base + "/o/oauth2/revoke",
                 "youtube-client-id",
                 "fake-secret-youtube-client",
                 "urn:ietf:wg:oauth:2.0:oob:auto"};
    s.youtubeWatchURLFormat = base + "/watch?v=%@";
    s.twitch = {base + "/helix",    base + "/oauth2/authorize",  base + "/oauth2/token", "",
                "twitch-client-id", "fake-secret-twitch-client", "http://localhost"};
    s.twitchOldApiURI = base + "/kraken";
    s.facebook = {base + "/v5.0",    base + "/dialog/oauth",        base + "/v3.2/oauth/access_token",    "",
                  "123456789012345", "fake-secret-facebook-client", base + "/connect/login_success.html#"};
    s.connectTimeout = std::chrono::seconds(5);
    s.totalTimeout = std::chrono::seconds(10);
    return s;
}

void WebTest::SetUp() {
    QRVWebServiceSettings::setShared(settingsForServer(server.baseURL()));
}

void WebTest::TearDown() {
    QRVWebServiceSettings::setShared(QRVWebServiceSettings::defaults());
}

} // namespace qrv::test

// Tests talk to loopback only: a proxy from the environment would swallow their requests.
int main(int argc, char** argv) {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        unsetenv(name);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
