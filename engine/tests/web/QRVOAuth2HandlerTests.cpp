#include "Url.h"
#include "WebTestSupport.h"
#include "web/QRVOAuth2Handler.h"

#include <gmock/gmock.h>

#include <map>
#include <set>

using namespace qrv::test;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr double kNow = 800000000.0; // a fixed "now", seconds since 2001-01-01

std::map<std::string, std::string> asMap(const std::vector<std::pair<std::string, std::string>>& items) {
    return {items.begin(), items.end()};
}

class OAuth2Test : public WebTest {
protected:
    void SetUp() override {
        WebTest::SetUp();
        QRVOAuth2Handler::setClock([this] { return now.load(); });
    }
    void TearDown() override {
        QRVOAuth2Handler::setClock({});
        WebTest::TearDown();
    }

    template <typename H> std::optional<json> refresh(const std::shared_ptr<H>& h) {
        Awaited<std::optional<json>> done(&h->requestQueue());
        h->requestRefreshTokenWithCompletionHandler(done.callback());
        EXPECT_TRUE(done.ranOnQueue());
        return done.get();
    }

    std::atomic<double> now{kNow};
};

TEST_F(OAuth2Test, TokenValidityAgainstTheClock) {
    EXPECT_FALSE(QRVOAuth2Handler::isTokenStillValidWithDateTimestamp(kNow));
    EXPECT_TRUE(QRVOAuth2Handler::isTokenStillValidWithDateTimestamp(kNow + 1));
    EXPECT_FALSE(QRVOAuth2Handler::isTokenStillValidWithDateTimestamp(0));
    EXPECT_DOUBLE_EQ(QRVOAuth2Handler::tokenTimeoutWithDateTimestamp(kNow + 90), 90);
    auto h = std::make_shared<QRVOAuth2Handler>(std::string("fake-secret-at"), kNow + 5);
    EXPECT_TRUE(h->isTokenStillValid());
    h->forgetTokens();
    EXPECT_EQ(h->accessToken(), std::nullopt);
    EXPECT_FALSE(h->isTokenStillValid());
}

TEST(OAuth2Clock, SystemClockCountsFromTheReferenceDate) {
    const double unixNow =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(QRVOAuth2Handler::currentReferenceTime(), unixNow - 978307200.0, 5.0);
}

TEST_F(OAuth2Test, StateIsAcceptedOnceAndTheListStaysBounded) {
    auto h = std::make_shared<QRVYoutubeOAuth2Handler>();
    const QRVQueryItem state = h->stateQueryItem();
    EXPECT_EQ(state.name, "state");
    ASSERT_TRUE(state.value);
    EXPECT_FALSE(h->verifyResponseIntegrityWithID("unknown"));
    EXPECT_TRUE(h->verifyResponseIntegrityWithID(*state.value));
    EXPECT_FALSE(h->verifyResponseIntegrityWithID(*state.value));

    std::vector<std::string> issued;
    for (int i = 0; i < 20; ++i) {
        issued.push_back(*h->stateQueryItem().value);
    }
    EXPECT_EQ(h->requestIdentifiers().size(), 16u);
    EXPECT_FALSE(h->verifyResponseIntegrityWithID(issued.front())) << "oldest dropped";
    EXPECT_TRUE(h->verifyResponseIntegrityWithID(issued.back()));

    now = kNow + 601;
    EXPECT_FALSE(h->verifyResponseIntegrityWithID(issued[10])) << "expired after 10 minutes";
    EXPECT_THAT(h->requestIdentifiers(), IsEmpty());
}

TEST_F(OAuth2Test, YoutubeRefreshPostsAFormAndKeepsTheOldRefreshToken) {
    server.route(
        "POST", "/oauth2/v4/token",
        {200,
         R"({"access_token":"fake-secret-new+/=","expires_in":3599,"token_type":"Bearer","scope":"s"})"});
    auto h = std::make_shared<QRVYoutubeOAuth2Handler>();
    h->setAccessToken("fake-secret-old-access");
    h->setRefreshToken("fake-secret-a+b/c=d&e%");
    const auto answer = refresh(h);
    ASSERT_TRUE(answer);
    EXPECT_EQ(h->accessToken(), "fake-secret-new+/=");
    EXPECT_EQ(h->refreshToken(), "fake-secret-a+b/c=d&e%");
    EXPECT_DOUBLE_EQ(h->accessTokenExpirationTimestamp(), kNow + 3599);
    EXPECT_TRUE(h->isTokenStillValid());

    const auto r = server.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.rawQuery, "");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(asMap(r.formItems()),
              (std::map<std::string, std::string>{{"client_id", "youtube-client-id"},
                                                  {"client_secret", "fake-secret-youtube-client"},
                                                  {"refresh_token", "fake-secret-a+b/c=d&e%"},
                                                  {"grant_type", "refresh_token"}}));
}

TEST_F(OAuth2Test, TwitchRefreshSendsNoAccessTokenAndTakesTheNewRefreshToken) {
    server.route("POST", "/oauth2/token",
                 {200, R"({"access_token":"fake-secret-t2","refresh_token":"fake-secret-r2",
        "expires_in":"14000","scope":["user:edit"],"token_type":"bearer"})"});
    auto h = std::make_shared<QRVTwitchOAuth2Handler>();
    h->setAccessToken("fake-secret-t1");
    h->setRefreshToken("fake-secret-r1");
    ASSERT_TRUE(refresh(h));
    EXPECT_EQ(h->accessToken(), "fake-secret-t2");
    EXPECT_EQ(h->refreshToken(), "fake-secret-r2");
    EXPECT_DOUBLE_EQ(h->accessTokenExpirationTimestamp(), kNow + 14000);
    EXPECT_EQ(asMap(server.requests().at(0).formItems()),
              (std::map<std::string, std::string>{{"client_id", "twitch-client-id"},
                                                  {"client_secret", "fake-secret-twitch-client"},
                                                  {"refresh_token", "fake-secret-r1"},
                                                  {"grant_type", "refresh_token"}}));
}

TEST_F(OAuth2Test, AnswersWithoutAnAccessTokenAreFailedRenewals) {
    const std::vector<std::pair<int, std::string>> answers = {
        {400, R"({"error":"invalid_grant","error_description":"Bad Request"})"},
        {403, R"({"error":{"code":403,"message":"denied","errors":[]}})"},
        {200, R"({"access_token":7,"expires_in":3599})"},
        {200, R"({"token_type":"Bearer"})"},
        {200, R"([{"access_token":"fake-secret-in-array"}])"},
        {200, "not json"},
    };
    for (const auto& [status, body] : answers) {
        SCOPED_TRACE(body);
        server.route("POST", "/oauth2/v4/token", {status, body});
        auto h = std::make_shared<QRVYoutubeOAuth2Handler>();
        h->setAccessToken("fake-secret-keep");
        h->setRefreshToken("fake-secret-keep-r");
        h->setAccessTokenExpirationTimestamp(kNow - 10);
        EXPECT_EQ(refresh(h), std::nullopt);
        EXPECT_EQ(h->accessToken(), "fake-secret-keep");
        EXPECT_EQ(h->refreshToken(), "fake-secret-keep-r");
        EXPECT_DOUBLE_EQ(h->accessTokenExpirationTimestamp(), kNow - 10);
    }
}

TEST_F(OAuth2Test, UnreadableLifetimeExpiresAtOnce) {
    server.route("POST", "/oauth2/v4/token", {200, R"({"access_token":"fake-secret-x","expires_in":"abc"})"});
    auto h = std::make_shared<QRVYoutubeOAuth2Handler>();
    h->setRefreshToken("fake-secret-r");
    ASSERT_TRUE(refresh(h));
    EXPECT_EQ(h->accessToken(), "fake-secret-x");
    EXPECT_FALSE(h->isTokenStillValid());
}

TEST_F(OAuth2Test, MissingPreconditionsLogAndCompleteWithNil) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<QRVOAuth2Handler>()> make;
        bool refresh;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"twitch refresh without refresh token",
         [] {
             auto h = std::make_shared<QRVTwitchOAuth2Handler>();
             h->setAccessToken("fake-secret-a");
             return h;
         },
         true, "Caller: QRVTwitchOAuth2Handler -> No refresh token"},
        {"youtube refresh without refresh token", [] { return std::make_shared<QRVYoutubeOAuth2Handler>(); },
         true, "Caller: QRVYoutubeOAuth2Handler -> No refresh token"},
        {"youtube refresh without client id",
         [] {
             auto h = std::make_shared<QRVYoutubeOAuth2Handler>();
             auto s = h->settings();
             s["client_id"] = "";
             h->setSettings(s);
             h->setRefreshToken("fake-secret-r");
             return h;
         },
         true, "Caller: QRVYoutubeOAuth2Handler -> No client ID"},
        {"twitch code exchange without code", [] { return std::make_shared<QRVTwitchOAuth2Handler>(); },
         false, "Caller: QRVTwitchOAuth2Handler -> No Authorize code"},
        {"youtube code exchange without code", [] { return std::make_shared<QRVYoutubeOAuth2Handler>(); },
         false, "Caller: QRVYoutubeOAuth2Handler -> No client ID or authorize code"},
        {"youtube code exchange without secret",
         [] {
             auto h = std::make_shared<QRVYoutubeOAuth2Handler>();
             auto s = h->settings();
             s["client_secret"] = "";
             h->setSettings(s);
             h->setAuthorizeCode("fake-secret-code");
             return h;
         },
         false, "Caller: QRVYoutubeOAuth2Handler -> No client ID or authorize code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        auto h = c.make();
        Awaited<std::optional<json>> done(&h->requestQueue());
        if (c.refresh) {
            h->requestRefreshTokenWithCompletionHandler(done.callback());
        } else {
            h->requestAccessTokenWithCompletionHandler(done.callback());
        }
        EXPECT_EQ(done.get(), std::nullopt);
        EXPECT_TRUE(done.ranOnQueue());
        EXPECT_THAT(log.lines(), ElementsAre(c.line));
    }
    EXPECT_THAT(server.requests(), IsEmpty());
}

TEST_F(OAuth2Test, FacebookHasNoRenewalOrCodeExchange) {
    auto h = std::make_shared<QRVFacebookOAuth2Handler>();
    h->setAccessToken("fake-secret-fb");
    h->setRefreshToken("fake-secret-fb-r");
    EXPECT_EQ(refresh(h), std::nullopt);
    Awaited<std::optional<json>> done(&h->requestQueue());
    h->requestAccessTokenWithCompletionHandler(done.callback());
    EXPECT_EQ(done.get(), std::nullopt);
    EXPECT_TRUE(done.ranOnQueue());
    EXPECT_THAT(server.requests(), IsEmpty());
}

TEST_F(OAuth2Test, CodeExchangesSendTheirParameterSets) {
    server.route("POST", "/oauth2/token",
                 {200, R"({"access_token":"fake-secret-t","refresh_token":"fake-secret-r",
        "expires_in":100})"});
    server.route("POST", "/oauth2/v4/token",
                 {200, R"({"access_token":"fake-secret-y","refresh_token":"fake-secret-yr",
        "expires_in":3599})"});
    auto twitch = std::make_shared<QRVTwitchOAuth2Handler>();
    twitch->setAuthorizeCode("fake-secret-code-t");
    Awaited<std::optional<json>> t(&twitch->requestQueue());
    twitch->requestAccessTokenWithCompletionHandler(t.callback());
    ASSERT_TRUE(t.get());
    EXPECT_EQ(twitch->refreshToken(), "fake-secret-r");

    auto youtube = std::make_shared<QRVYoutubeOAuth2Handler>();
    youtube->setAuthorizeCode("fake-secret-code-y");
    Awaited<std::optional<json>> y(&youtube->requestQueue());
    youtube->requestAccessTokenWithCompletionHandler(y.callback());
    ASSERT_TRUE(y.get());
    EXPECT_EQ(youtube->accessToken(), "fake-secret-y");

    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(asMap(reqs[0].formItems()),
              (std::map<std::string, std::string>{{"client_id", "twitch-client-id"},
                                                  {"redirect_uri", "http://localhost"},
                                                  {"client_secret", "fake-secret-twitch-client"},
                                                  {"scope", "user:edit user:read:email channel_editor"},
                                                  {"grant_type", "authorization_code"},
                                                  {"code", "fake-secret-code-t"}}));
    auto yForm = asMap(reqs[1].formItems());
    ASSERT_TRUE(yForm.count("state"));
    EXPECT_THAT(youtube->requestIdentifiers(), ElementsAre(yForm["state"]));
    yForm.erase("state");
    EXPECT_EQ(yForm, (std::map<std::string, std::string>{{"client_id", "youtube-client-id"},
                                                         {"redirect_uri", "urn:ietf:wg:oauth:2.0:oob:auto"},
                                                         {"client_secret", "fake-secret-youtube-client"},
                                                         {"grant_type", "authorization_code"},
                                                         {"code", "fake-secret-code-y"}}));
}

TEST_F(OAuth2Test, DialogRequestsCarryTheirParameters) {
    struct Case {
        std::shared_ptr<QRVOAuth2Handler> handler;
        std::string path, clientID, redirect, responseType, scope;
    };
    const std::vector<Case> cases = {
        {std::make_shared<QRVTwitchOAuth2Handler>(), "/oauth2/authorize", "twitch-client-id",
         "http://localhost", "code", "user:edit user:read:email channel_editor"},
        {std::make_shared<QRVYoutubeOAuth2Handler>(), "/o/oauth2/v2/auth", "youtube-client-id",
         "urn:ietf:wg:oauth:2.0:oob:auto", "code", "profile https://www.googleapis.com/auth/youtube"},
        {std::make_shared<QRVFacebookOAuth2Handler>(), "/dialog/oauth", "123456789012345",
         server.baseURL() + "/connect/login_success.html#", "token",
         "user_status publish_video pages_show_list manage_pages user_events publish_to_groups"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto dialog = c.handler->dialogRequest();
        ASSERT_TRUE(dialog);
        const auto url = qrv::Url::parse(*dialog);
        ASSERT_TRUE(url && url->query());
        EXPECT_EQ(url->path(), c.path);
        RecordedRequest parsed;
        parsed.body = *url->query();
        auto q = asMap(parsed.formItems());
        ASSERT_TRUE(q.count("state"));
        EXPECT_TRUE(c.handler->verifyResponseIntegrityWithID(q["state"]));
        q.erase("state");
        EXPECT_EQ(q, (std::map<std::string, std::string>{{"client_id", c.clientID},
                                                         {"redirect_uri", c.redirect},
                                                         {"response_type", c.responseType},
                                                         {"scope", c.scope}}));
    }
    EXPECT_EQ(std::make_shared<QRVOAuth2Handler>()->dialogRequest(), std::nullopt);
}

TEST_F(OAuth2Test, RevocationsSendTheTokenOutsideTheAddress) {
    server.route("POST", "/o/oauth2/revoke", {200, "{}"});
    server.route("DELETE", "/v5.0/me/permissions", {200, R"({"success":true})"});
    auto youtube = std::make_shared<QRVYoutubeOAuth2Handler>();
    youtube->setAccessToken("fake-secret-y+1");
    youtube->requestRevokeAccessToken();
    auto facebook = std::make_shared<QRVFacebookOAuth2Handler>();
    facebook->setAccessToken("fake-secret-f+1");
    facebook->requestRevokeAccessToken();
    ASSERT_TRUE(server.waitForRequests(2));
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.rawQuery, "");
        if (r.method == "POST") {
            EXPECT_EQ(r.path, "/o/oauth2/revoke");
            EXPECT_EQ(r.formItems(),
                      (std::vector<std::pair<std::string, std::string>>{{"token", "fake-secret-y+1"}}));
        } else {
            EXPECT_EQ(r.method, "DELETE");
            EXPECT_EQ(r.path, "/v5.0/me/permissions");
            EXPECT_EQ(r.header("Authorization"), "Bearer fake-secret-f+1");
        }
    }
}

TEST_F(OAuth2Test, RevocationWithoutTokenOrBaseSendsNothing) {
    auto youtube = std::make_shared<QRVYoutubeOAuth2Handler>();
    youtube->requestRevokeAccessToken();
    auto facebook = std::make_shared<QRVFacebookOAuth2Handler>();
    facebook->setAccessToken("fake-secret-f");
    auto s = facebook->settings();
    s.erase("baseURI");
    facebook->setSettings(s);
    facebook->requestRevokeAccessToken();
    youtube->requestQueue().sync([] {});
    facebook->requestQueue().sync([] {});
    EXPECT_THAT(log.lines(),
                ::testing::UnorderedElementsAre("Caller: QRVYoutubeOAuth2Handler -> No access token",
                                                "Caller: QRVFacebookOAuth2Handler -> No access token"));
    EXPECT_THAT(server.requests(), IsEmpty());
}

TEST_F(OAuth2Test, CredentialAccessorsFollowTheSharedSettings) {
    EXPECT_EQ(QRVYoutubeClientSecret(), "fake-secret-youtube-client");
    EXPECT_EQ(QRVTwitchClientID(), "twitch-client-id");
    EXPECT_EQ(QRVFacebookClientID(), "123456789012345");
    QRVWebServiceSettings::setShared(QRVWebServiceSettings::defaults());
    EXPECT_EQ(QRVYoutubeClientID(), "") << "no registered credentials ship with the library";
    EXPECT_EQ(QRVFacebookClientSecret(), "");
}

} // namespace
