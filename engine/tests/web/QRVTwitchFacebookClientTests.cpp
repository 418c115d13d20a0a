/*
 * Tests QRVTwitchClientApiHandler and QRVFacebookClientApiHandler against the fake web server. It
 * checks which paths, query items and headers each call sends, how replies update client state
 * such as the channel ID or stored groups, and what each failure returns or logs. Each fixture
 * builds a shared client with a fake access token in SetUp, and its helpers wait for the
 * completion and expect it on the client's request queue. The Facebook user-info flow is a chain:
 * /me first, then groups, events and accounts for the id it returned.
 */
#include "WebTestSupport.h"
#include "web/QRVFacebookClientApiHandler.h"
#include "web/QRVTwitchClientApiHandler.h"

#include <gmock/gmock.h>

using namespace qrv::test;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

class TwitchTest : public WebTest {
protected:
    void SetUp() override {
        WebTest::SetUp();
        client = std::make_shared<QRVTwitchClientApiHandler>();
        client->setAccessToken("fake-secret-tw");
    }
    std::optional<json> channel() {
        Awaited<std::optional<json>> done(&client->requestQueue());
        client->getUserChannelWithCompletionHandler(done.callback());
        EXPECT_TRUE(done.ranOnQueue());
        return done.get();
    }
    std::shared_ptr<QRVTwitchClientApiHandler> client;
};

// The ingest list sends the versioned Accept header, Client-ID and a JSON content type but no
// Authorization header, and hands the body back unchanged.
TEST_F(TwitchTest, IngestListSendsTheVersionHeaders) {
    const char* body =
        R"({"ingests":[{"_id":24,"name":"EU: Frankfurt","url_template":"rtmp://fra.example/app/{stream_key}",
        "default":false}]})";
    server.route("GET", "/kraken/ingests", {200, body});
    Awaited<std::optional<json>> done(&client->requestQueue());
    client->getIngestServerListWithCompletionHandler(done.callback());
    EXPECT_EQ(done.get(), json::parse(body));
    EXPECT_TRUE(done.ranOnQueue());
    const auto r = server.requests().at(0);
    EXPECT_EQ(r.header("Accept"), "application/vnd.twitchtv.v5+json");
    EXPECT_EQ(r.header("Client-ID"), "twitch-client-id");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("Authorization"), std::nullopt);
}

// _id may be a string or a number and is stored as a string channel ID. Null or an object leaves
// the previous value in place, which is why the last two rows expect the ID the numeric row set.
TEST_F(TwitchTest, ChannelIdentifierAsStringOrNumber) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {R"({"_id":"44322889","name":"dallas","status":"x"})", "44322889"},
        {R"({"_id":44322890,"name":"dallas"})", "44322890"},
        {R"({"_id":null})", "44322890"},
        {R"({"_id":{"a":1}})", "44322890"},
    };
    for (const auto& [body, expected] : cases) {
        SCOPED_TRACE(body);
        server.route("GET", "/kraken/channel", {200, body});
        EXPECT_EQ(channel(), json::parse(body));
        EXPECT_EQ(client->channelID(), expected);
    }
    // The channel lookup sends the token with the Bearer scheme.
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer fake-secret-tw");
}

// Any status but 200 (201 included) gives nullopt, keeps the stored channel ID and logs one status
// line. A refused connection has no status, so it logs code 0 with no response.
TEST_F(TwitchTest, FailuresWarnAndKeepTheChannel) {
    client->setChannelID("kept");
    const std::vector<std::tuple<int, std::string, std::string>> cases = {
        {401, R"({"error":"Unauthorized","status":401,"message":"invalid oauth token"})",
         "HTTP Error code: 401 with message: unauthorized"},
        {201, R"({"_id":"other"})", "HTTP Error code: 201 with message: no error"},
        {502, "", "HTTP Error code: 502 with message: server error"},
    };
    for (const auto& [status, body, line] : cases) {
        SCOPED_TRACE(status);
        log.clear();
        server.route("GET", "/kraken/channel", {status, body});
        EXPECT_EQ(channel(), std::nullopt);
        EXPECT_EQ(client->channelID(), "kept");
        EXPECT_THAT(log.lines(), ElementsAre("Caller: QRVTwitchClientApiHandler -> " + line));
    }
    log.clear();
    // Points the old API base at a closed port so the request gets no HTTP status at all.
    client->setOldApiUrl("http://127.0.0.1:" + std::to_string(closedPort()) + "/kraken");
    EXPECT_EQ(channel(), std::nullopt);
    EXPECT_THAT(
        log.lines(),
        ElementsAre("Caller: QRVTwitchClientApiHandler -> HTTP Error code: 0 with message: no response"));
}

// The title travels in the query item channel[status], with the brackets, &, :, % and spaces
// percent-encoded. This update uses the OAuth scheme, unlike the Bearer scheme of the channel
// lookup.
TEST_F(TwitchTest, TitleUpdateUsesTheOAuthScheme) {
    server.route("PUT", "/kraken/channels/44322889", {200, R"({"_id":"44322889"})"});
    client->setChannelID("44322889");
    Done done;
    client->updateChannelTitleWithName("Live & loud: 100% [test]", done.callback());
    ASSERT_TRUE(done.wait());
    const auto r = server.requests().at(0);
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.rawQuery, "channel%5Bstatus%5D=Live%20%26%20loud%3A%20100%25%20%5Btest%5D");
    EXPECT_EQ(r.queryValue("channel[status]"), "Live & loud: 100% [test]");
    EXPECT_EQ(r.header("Authorization"), "OAuth fake-secret-tw");
    EXPECT_EQ(r.header("Client-ID"), "twitch-client-id");
}

class FacebookTest : public WebTest {
protected:
    void SetUp() override {
        WebTest::SetUp();
        client = std::make_shared<QRVFacebookClientApiHandler>();
        client->setAccessToken("fake-secret-fb");
    }
    std::optional<json> userInfos() {
        Awaited<std::optional<json>> done(&client->requestQueue());
        client->getUserInfosWithCompletionHandler(done.callback());
        EXPECT_TRUE(done.ranOnQueue());
        return done.get();
    }
    // Unlike userInfos, this helper does not check which queue the completion ran on.
    std::optional<json> start(const json& event) {
        Awaited<std::optional<json>> done(&client->requestQueue());
        client->startLiveStreamWithEventDictionary(event, done.callback());
        return done.get();
    }
    std::shared_ptr<QRVFacebookClientApiHandler> client;
};

// The summary keeps user_id and user_name from /me, and from each page only id, name and
// access_token, dropping category. Groups are kept on the client with only id and name. All four
// requests carry the token as a Bearer header and never as a query item, and no log line contains
// it.
TEST_F(FacebookTest, UserInfosGatherGroupsEventsAndPages) {
    server.route("GET", "/v5.0/me", {200, R"({"id":"10001","name":"Ann","email":"a@example.com"})"});
    server.route("GET", "/v5.0/10001/groups", {200, R"({"data":[{"id":"g1","name":"Group","privacy":"OPEN"}],
        "paging":{"cursors":{"before":"x","after":"y"}}})"});
    server.route("GET", "/v5.0/10001/events",
                 {200, R"({"data":[{"id":"e1","name":"Event"},{"id":"e2"}],"paging":{}})"});
    server.route(
        "GET", "/v5.0/10001/accounts",
        {200,
         R"({"data":[{"id":"p1","name":"Page","access_token":"fake-secret-page","category":"Music"}]})"});
    const auto info = userInfos();
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, json::parse(R"({"user_id":"10001","user_name":"Ann",
        "user_pages":[{"id":"p1","name":"Page","access_token":"fake-secret-page"}],
        "user_events":[{"id":"e1","name":"Event"},{"id":"e2"}]})"));
    EXPECT_EQ(client->userGroups(), json::parse(R"([{"id":"g1","name":"Group"}])"));
    EXPECT_EQ(client->userPages().size(), 1u);
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[0].queryValue("fields"), "id,name,email");
    for (const auto& r : reqs) {
        EXPECT_EQ(r.header("Authorization"), "Bearer fake-secret-fb");
        EXPECT_EQ(r.queryValue("access_token"), std::nullopt);
    }
    EXPECT_THAT(log.matching("fake-secret"), IsEmpty());
}

// A failing groups call, null data, and an object where an array is expected each leave that list
// empty without failing the whole summary.
TEST_F(FacebookTest, FailedOrOddListsAreLeftEmpty) {
    server.route("GET", "/v5.0/me", {200, R"({"id":"10001","name":"Ann"})"});
    server.route("GET", "/v5.0/10001/groups", {500, ""});
    server.route("GET", "/v5.0/10001/events", {200, R"({"data":null})"});
    server.route("GET", "/v5.0/10001/accounts", {200, R"({"data":{"id":"p"}})"});
    const auto info = userInfos();
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)["user_pages"], json::array());
    EXPECT_EQ((*info)["user_events"], json::array());
    EXPECT_EQ(client->userGroups(), json::array());
}

// An error status, or a /me reply whose id is missing or not a string, ends the flow with nullopt.
// No request for groups, events or accounts follows.
TEST_F(FacebookTest, MeWithoutIdentityStopsThere) {
    const std::vector<std::pair<int, std::string>> cases = {
        {400, R"({"error":{"message":"Invalid OAuth access token.","type":"OAuthException","code":190}})"},
        {403, R"({"error":{"message":"denied","type":"OAuthException","code":200}})"},
        {200, R"({"name":"No Id"})"},
        {200, R"({"id":7})"},
    };
    for (const auto& [status, body] : cases) {
        SCOPED_TRACE(body);
        server.route("GET", "/v5.0/me", {status, body});
        EXPECT_EQ(userInfos(), std::nullopt);
    }
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.path, "/v5.0/me");
    }
}

// The query always starts with status, stop_on_delete_stream and attribution_app_id. title and
// description are added only when they are strings, and stream_type AMBIENT or REGULAR only when
// fb_isContinious is a boolean. A non-empty string fb_postToID replaces me in the path. The body
// stays empty.
TEST_F(FacebookTest, LiveVideoQueryFollowsTheEvent) {
    server.route("POST", "/v5.0/me/live_videos",
                 {200, R"({"id":"lv1","stream_url":"rtmps://live.example:443/rtmp/k",
        "secure_stream_url":"rtmps://live.example:443/rtmp/k"})"});
    server.route("POST", "/v5.0/page-7/live_videos", {200, R"({"id":"lv2"})"});
    struct Case {
        json event;
        std::string path;
        Items query;
    };
    const std::vector<Case> cases = {
        {json::parse(R"({"title":"T","description":"D","fb_isContinious":true})"),
         "/v5.0/me/live_videos",
         {{"status", "LIVE_NOW"},
          {"stop_on_delete_stream", "true"},
          {"attribution_app_id", "123456789012345"},
          {"title", "T"},
          {"description", "D"},
          {"stream_type", "AMBIENT"}}},
        {json::parse(R"({"fb_isContinious":false,"fb_postToID":"page-7"})"),
         "/v5.0/page-7/live_videos",
         {{"status", "LIVE_NOW"},
          {"stop_on_delete_stream", "true"},
          {"attribution_app_id", "123456789012345"},
          {"stream_type", "REGULAR"}}},
        {json::parse(R"({"title":7,"fb_isContinious":"yes","fb_postToID":""})"),
         "/v5.0/me/live_videos",
         {{"status", "LIVE_NOW"},
          {"stop_on_delete_stream", "true"},
          {"attribution_app_id", "123456789012345"}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].event.dump());
        EXPECT_TRUE(start(cases[i].event).has_value());
        // Requests are read by index, so each case must produce exactly one request, in order.
        const auto r = server.requests().at(i);
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, cases[i].path);
        EXPECT_EQ(r.query, cases[i].query);
        EXPECT_EQ(r.header("Authorization"), "Bearer fake-secret-fb");
        EXPECT_EQ(r.body, "");
    }
    // Rerouting me/live_videos to an OAuth error makes the start return nullopt.
    server.route("POST", "/v5.0/me/live_videos",
                 {400, R"({"error":{"message":"bad","type":"OAuthException","code":190}})"});
    EXPECT_EQ(start(json::object()), std::nullopt);
}

// Ending a video posts end_live_video=true to the video's own path, and browserURL stays absent
// afterwards.
TEST_F(FacebookTest, EndingALiveVideo) {
    server.route("POST", "/v5.0/lv1", {200, R"({"id":"lv1"})"});
    Done done;
    client->endLiveStreamWithID("lv1", done.callback());
    ASSERT_TRUE(done.wait());
    const auto r = server.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.query, (Items{{"end_live_video", "true"}}));
    EXPECT_EQ(client->browserURL(), std::nullopt);
}

// Pins the literal key names these constants hold, since callers build event dictionaries with
// them.
TEST(FacebookKeys, Texts) {
    EXPECT_STREQ(QRVFacebookIsAmbientStreamKey, "stream_type");
    EXPECT_STREQ(QRVFacebookPrivacyKey, "privacy");
    EXPECT_STREQ(QRVFacebookIsSavedForVODKey, "save_vod");
    EXPECT_STREQ(QRVFacebookTagsKey, "content_tags");
}

} // namespace
