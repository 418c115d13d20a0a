/*
 * Tests the live-broadcast and live-stream JSON models, and the client that lists, inserts,
 * updates, deletes and binds them against the test server from WebTest. The model tests read a
 * full item, check defaults and wrong-typed fields, and compare written JSON as parsed values so
 * key order does not matter. The YoutubeTest fixture gives each test a client with an access token
 * and an error delegate. Its helpers wait for each completion and check that it ran on the
 * client's request queue. Each test sets its own server routes and then checks the recorded
 * requests for query order, body and the Authorization header.
 */
#include "WebTestSupport.h"
#include "web/QRVYoutubeClientApiHandler.h"

#include <gmock/gmock.h>

#include <regex>

using namespace qrv::test;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Broadcasts = std::optional<std::vector<std::shared_ptr<LiveBroadcast>>>;
using Streams = std::optional<std::vector<std::shared_ptr<LiveStream>>>;

// A complete broadcast list item. Its booleans mix true and false, so a reader that returns one
// fixed default fails at least one check, and its boundStreamId matches the ID of kStreamItem.
const char* const kBroadcastItem = R"({
  "kind": "youtube#liveBroadcast", "id": "b-1",
  "snippet": {"title": "Show", "description": "About", "channelId": "ch-1",
              "scheduledStartTime": "2026-12-24T20:00:00Z", "isDefaultBroadcast": true},
  "status": {"privacyStatus": "unlisted", "lifeCycleStatus": "complete"},
  "contentDetails": {"boundStreamId": "s-1", "enableEmbed": true, "enableDvr": true,
                     "enableContentEncryption": false, "recordFromStart": true, "enableClosedCaptions": false,
                     "enableLowLatency": true, "startWithSlate": true,
                     "monitorStream": {"enableMonitorStream": true, "broadcastStreamDelayMs": 3000}}})";

// A complete stream item. The backup address carries a query string, so the tests show that
// addresses are read and written unchanged.
const char* const kStreamItem = R"({
  "kind": "youtube#liveStream", "id": "s-1",
  "snippet": {"title": "Main", "description": "Main stream"},
  "cdn": {"ingestionType": "rtmp", "format": "1080p",
          "ingestionInfo": {"streamName": "fake-secret-key", "ingestionAddress": "rtmp://a.example/live2",
                            "backupIngestionAddress": "rtmp://b.example/live2?backup=1"}},
  "contentDetails": {"isReusable": true}})";

TEST(LiveBroadcastModel, ReadsEveryField) {
    const LiveBroadcast b(json::parse(kBroadcastItem));
    EXPECT_TRUE(b.isDefaultBroadcast());
    EXPECT_TRUE(b.enableMonitorStream());
    EXPECT_TRUE(b.enableEmbed());
    EXPECT_TRUE(b.enableDvr());
    EXPECT_FALSE(b.enableContentEncryption());
    EXPECT_TRUE(b.recordFromStart());
    EXPECT_FALSE(b.enableClosedCaptions());
    EXPECT_TRUE(b.enableLowLatency());
    EXPECT_TRUE(b.startWithSlate());
    EXPECT_EQ(b.ID(), "b-1");
    EXPECT_EQ(b.title(), "Show");
    EXPECT_EQ(b.desc(), "About");
    EXPECT_EQ(b.channelID(), "ch-1");
    EXPECT_EQ(b.scheduledStartTime(), "2026-12-24T20:00:00Z");
    EXPECT_EQ(b.privacyStatus(), "unlisted");
    EXPECT_EQ(b.boundStreamID(), "s-1");
    EXPECT_EQ(b.broadcastStreamDelayMs(), 3000);
    EXPECT_EQ(b.lifeCycleStatus(), "complete");
}

// A default-built broadcast reports "" for ID and boundStreamID but nullopt for title, privacy and
// life-cycle status.
TEST(LiveBroadcastModel, InitialValuesAndWrongTypes) {
    const LiveBroadcast fresh;
    EXPECT_EQ(fresh.ID(), "");
    EXPECT_EQ(fresh.title(), std::nullopt);
    EXPECT_EQ(fresh.privacyStatus(), std::nullopt);
    EXPECT_EQ(fresh.lifeCycleStatus(), std::nullopt);
    EXPECT_EQ(fresh.boundStreamID(), "");

    // Loading again over a full item replaces the old values. A number for id, a string for
    // snippet, a null privacy and the string "true" for enableDvr all read as absent or false, so
    // nothing from the first load survives.
    LiveBroadcast b(json::parse(kBroadcastItem));
    b.loadFromJSONDictionary(json::parse(R"({"id":7,"snippet":"x","status":{"privacyStatus":null},
        "contentDetails":{"enableDvr":"true","monitorStream":{"broadcastStreamDelayMs":"4500"}}})"));
    EXPECT_EQ(b.ID(), std::nullopt);
    EXPECT_EQ(b.title(), std::nullopt);
    EXPECT_EQ(b.desc(), std::nullopt);
    EXPECT_EQ(b.privacyStatus(), std::nullopt);
    EXPECT_FALSE(b.enableDvr());
    EXPECT_FALSE(b.isDefaultBroadcast());
    EXPECT_EQ(b.broadcastStreamDelayMs(), 4500) << "64-bit numbers may come as strings";
    // Loading a non-object clears even boundStreamID to nullopt, unlike the "" of a fresh
    // instance.
    b.loadFromJSONDictionary(json::array());
    EXPECT_EQ(b.boundStreamID(), std::nullopt);
}

TEST(LiveBroadcastModel, WrittenJSONReadsBackEqual) {
    // The constructor takes title, privacy status and scheduled start time, and the start time
    // keeps its +01:00 offset through writing and reading.
    LiveBroadcast b(std::string("Title \"q\""), std::string("private"),
                    std::string("2026-12-24T20:00:00+01:00"));
    b.setID("b-9");
    b.setEnableDvr(true);
    b.setEnableMonitorStream(true);
    // 1234567890123 needs more than 32 bits, so the round trip shows that the delay is kept as a
    // 64-bit number.
    b.setBroadcastStreamDelayMs(1234567890123);
    b.setStartWithSlate(true);
    const json written = json::parse(b.JSONData());
    // Unset booleans are written as false and an absent description as "", while enableLowLatency
    // is not written at all.
    EXPECT_EQ(written, json::parse(R"({"id":"b-9","status":{"privacyStatus":"private"},
        "snippet":{"title":"Title \"q\"","description":"","scheduledStartTime":"2026-12-24T20:00:00+01:00"},
        "contentDetails":{"monitorStream":{"enableMonitorStream":true,"broadcastStreamDelayMs":1234567890123},
          "enableDvr":true,"enableContentEncryption":false,"enableEmbed":false,"recordFromStart":false,
          "enableClosedCaptions":false,"startWithSlate":true}})"));
    const LiveBroadcast back(written);
    EXPECT_EQ(back.ID(), b.ID());
    EXPECT_EQ(back.title(), b.title());
    EXPECT_EQ(back.privacyStatus(), b.privacyStatus());
    EXPECT_EQ(back.scheduledStartTime(), b.scheduledStartTime());
    EXPECT_EQ(back.broadcastStreamDelayMs(), b.broadcastStreamDelayMs());
    EXPECT_EQ(back.enableDvr(), b.enableDvr());
    EXPECT_EQ(back.startWithSlate(), b.startWithSlate());
}

// Absent optional strings are left out of the written JSON, except description, which is written
// as "".
TEST(LiveBroadcastModel, AbsentStringsAreLeftOut) {
    const json written = json::parse(LiveBroadcast().JSONData());
    EXPECT_FALSE(written["snippet"].contains("title"));
    EXPECT_FALSE(written["status"].contains("privacyStatus"));
    EXPECT_EQ(written["snippet"]["description"], "");
}

TEST(LiveStreamModel, ReadsWritesAndToleratesMissingCdn) {
    const LiveStream s(json::parse(kStreamItem));
    EXPECT_TRUE(s.isReusable());
    EXPECT_EQ(s.ID(), "s-1");
    EXPECT_EQ(s.title(), "Main");
    EXPECT_EQ(s.desc(), "Main stream");
    EXPECT_EQ(s.ingestionType(), "rtmp");
    EXPECT_EQ(s.format(), "1080p");
    EXPECT_EQ(s.streamName(), "fake-secret-key");
    EXPECT_EQ(s.ingestionAddress(), "rtmp://a.example/live2");
    EXPECT_EQ(s.backupIngestionAddress(), "rtmp://b.example/live2?backup=1");

    // Reading the written JSON back and writing it again gives the same JSON, so the stream round
    // trip loses nothing.
    const LiveStream back(json::parse(s.JSONData()));
    EXPECT_EQ(json::parse(back.JSONData()), json::parse(s.JSONData()));
    EXPECT_EQ(json::parse(s.JSONData()),
              json::parse(R"({"snippet":{"title":"Main","description":"Main stream"},
        "id":"s-1","cdn":{"format":"1080p","ingestionType":"rtmp","ingestionInfo":{"streamName":"fake-secret-key",
        "ingestionAddress":"rtmp://a.example/live2","backupIngestionAddress":"rtmp://b.example/live2?backup=1"}},
        "contentDetails":{"isReusable":true}})"));

    // An item with no cdn object reads without error and leaves every cdn field nullopt.
    const LiveStream bare(json::parse(R"({"id":"s-2","snippet":{"title":"x"}})"));
    EXPECT_EQ(bare.ingestionAddress(), std::nullopt);
    EXPECT_EQ(bare.backupIngestionAddress(), std::nullopt);
    EXPECT_EQ(bare.streamName(), std::nullopt);
    EXPECT_EQ(bare.format(), std::nullopt);

    // The constructor takes title, ingestion type and format. ID and streamName then read as ""
    // rather than nullopt.
    const LiveStream made(std::string("T"), std::string("rtmp"), std::string("720p"));
    EXPECT_EQ(made.ID(), "");
    EXPECT_EQ(made.streamName(), "");
}

// Records each error object handed to the delegate, in arrival order, with appends serialized by
// the mutex. Tests check the count and content after the awaited call returns.
class ErrorDelegate : public QRVYoutubeClientApiHandlerDelegate {
public:
    void didFindApiError(const json& error) override {
        std::lock_guard lock(mutex);
        errors.push_back(error);
    }
    std::mutex mutex;
    std::vector<json> errors;
};

class YoutubeTest : public WebTest {
protected:
    void SetUp() override {
        WebTest::SetUp();
        client = std::make_shared<QRVYoutubeClientApiHandler>();
        // The token holds '+', '/' and '=', so expectAuthorized shows that it is sent verbatim
        // rather than URL-encoded.
        client->setAccessToken("fake-secret-yt+/=");
        client->setYoutubeClientDelegate(delegate);
    }

    // Blocks until the completion has run. nullopt means the listing failed, while an empty vector
    // means the answer was read but held no usable items.
    Broadcasts broadcasts(const QRVYoutubeClientApiHandler::QueryParameters& p) {
        Awaited<Broadcasts> done(&client->requestQueue());
        client->getLiveBroadcastsWithQueryParameters(p, done.callback());
        EXPECT_TRUE(done.ranOnQueue());
        return done.get();
    }
    Streams streams(const QRVYoutubeClientApiHandler::QueryParameters& p) {
        Awaited<Streams> done(&client->requestQueue());
        client->getLiveStreamsWithQueryParameters(p, done.callback());
        EXPECT_TRUE(done.ranOnQueue());
        return done.get();
    }
    // The token must travel only in the Bearer header, never as an access_token query parameter.
    void expectAuthorized(const RecordedRequest& r) {
        EXPECT_EQ(r.header("Authorization"), "Bearer fake-secret-yt+/=");
        EXPECT_EQ(r.queryValue("access_token"), std::nullopt);
    }

    std::shared_ptr<ErrorDelegate> delegate = std::make_shared<ErrorDelegate>();
    std::shared_ptr<QRVYoutubeClientApiHandler> client;
};

TEST_F(YoutubeTest, ListsBroadcastsWithPartThenTheParameters) {
    // The items are a full broadcast, a bare {"id":"b-2"} and a plain string. The string is
    // dropped, so two broadcasts come back.
    server.route("GET", "/youtube/v3/liveBroadcasts",
                 {200, std::string(R"({"kind":"youtube#liveBroadcastListResponse","items":[)") +
                           kBroadcastItem + R"(,{"id":"b-2"},"skipped"]})"});
    const auto list = broadcasts({{"id", "b-1"}, {"broadcastStatus", "upcoming"}});
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0]->boundStreamID(), "s-1");
    EXPECT_EQ((*list)[0]->broadcastStreamDelayMs(), 3000);
    EXPECT_EQ((*list)[1]->ID(), "b-2");
    const auto r = server.requests().at(0);
    EXPECT_EQ(r.method, "GET");
    // part comes first with its fixed list, followed by the caller's parameters in the order
    // given.
    EXPECT_THAT(r.query,
                ElementsAre(std::pair<std::string, std::string>{"part", "id,snippet,contentDetails,status"},
                            std::pair<std::string, std::string>{"id", "b-1"},
                            std::pair<std::string, std::string>{"broadcastStatus", "upcoming"}));
    expectAuthorized(r);
}

TEST_F(YoutubeTest, BroadcastErrorsReachTheDelegateOneByOne) {
    // A 403 answer with two entries in errors. Each entry reaches the delegate separately and is
    // logged once by its message, and the listing yields nullopt.
    server.route("GET", "/youtube/v3/liveBroadcasts",
                 {403, R"({"error":{"code":403,"message":"Forbidden","errors":[
                     {"domain":"youtube.liveBroadcast","reason":"insufficientPermissions","message":"first"},
                     {"domain":"global","reason":"forbidden","message":"second"}]}})"});
    EXPECT_EQ(broadcasts({}), std::nullopt);
    ASSERT_EQ(delegate->errors.size(), 2u);
    EXPECT_EQ(delegate->errors[0]["reason"], "insufficientPermissions");
    EXPECT_EQ(delegate->errors[1]["message"], "second");
    EXPECT_EQ(log.matching("QRVYoutubeClientApiHandler -> first").size(), 1u);
    EXPECT_EQ(log.matching("QRVYoutubeClientApiHandler -> second").size(), 1u);
}

TEST_F(YoutubeTest, ListingShapes) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        std::optional<std::size_t> broadcasts, streams;
    };
    // Answers that parse but carry no items array, including a top-level array, give an empty
    // list. Any error object, even under status 200, and a 500 give nullopt. Both paths serve the
    // same answer, so broadcasts and streams are held to the same rules.
    const std::vector<Case> cases = {
        {"empty object", 200, "{}", 0, 0},
        {"items not an array", 200, R"({"items":{}})", 0, 0},
        {"top-level array", 200, "[1,2]", 0, 0},
        {"error without errors", 401, R"({"error":{"code":401,"message":"Invalid Credentials"}})",
         std::nullopt, std::nullopt},
        {"error answered with 200", 200, R"({"error":{"errors":[{"message":"m"}]}})", std::nullopt,
         std::nullopt},
        {"server failure", 500, "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("GET", "/youtube/v3/liveBroadcasts", {c.status, c.body});
        server.route("GET", "/youtube/v3/liveStreams", {c.status, c.body});
        const auto b = broadcasts({});
        const auto s = streams({});
        EXPECT_EQ(b ? std::optional<std::size_t>(b->size()) : std::nullopt, c.broadcasts);
        EXPECT_EQ(s ? std::optional<std::size_t>(s->size()) : std::nullopt, c.streams);
    }
    // At least one item-less answer logs "No broadcast items".
    EXPECT_FALSE(log.matching("No broadcast items").empty());
}

TEST_F(YoutubeTest, ListsStreams) {
    server.route("GET", "/youtube/v3/liveStreams", {200, std::string(R"({"items":[)") + kStreamItem + "]}"});
    const auto list = streams({{"id", "s-1"}});
    ASSERT_TRUE(list && list->size() == 1);
    EXPECT_EQ((*list)[0]->ingestionAddress(), "rtmp://a.example/live2");
    const auto r = server.requests().at(0);
    // The stream part list is the broadcast one with cdn added.
    EXPECT_THAT(
        r.query,
        ElementsAre(std::pair<std::string, std::string>{"part", "id,snippet,cdn,contentDetails,status"},
                    std::pair<std::string, std::string>{"id", "s-1"}));
    expectAuthorized(r);
}

TEST_F(YoutubeTest, InsertsTakeTheNewIdentifier) {
    // After an insert, the id in the answer replaces the model's ID. The broadcast insert also
    // hands the whole parsed answer to its completion.
    server.route("POST", "/youtube/v3/liveStreams",
                 {200, R"({"id":"new-stream","kind":"youtube#liveStream"})"});
    server.route("POST", "/youtube/v3/liveBroadcasts", {200, R"({"id":"new-broadcast"})"});
    auto stream = std::make_shared<LiveStream>(std::string("S"), std::string("rtmp"), std::string("720p"));
    Done inserted;
    client->insertLiveStream(stream, inserted.callback());
    ASSERT_TRUE(inserted.wait());
    EXPECT_EQ(stream->ID(), "new-stream");

    auto broadcast =
        std::make_shared<LiveBroadcast>(std::string("B"), std::string("public"), std::string("t"));
    Awaited<std::optional<json>> done(&client->requestQueue());
    client->insertLiveBroadcast(broadcast, done.callback());
    EXPECT_EQ(done.get(), json::parse(R"({"id":"new-broadcast"})"));
    EXPECT_EQ(broadcast->ID(), "new-broadcast");

    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // The insert bodies are the models' JSON, as the format and privacy values sent show.
    EXPECT_EQ(reqs[0].queryValue("part"), "id,snippet,cdn,contentDetails,status");
    EXPECT_EQ(json::parse(reqs[0].body)["cdn"]["format"], "720p");
    EXPECT_EQ(reqs[1].queryValue("part"), "id,snippet,contentDetails,status");
    EXPECT_EQ(json::parse(reqs[1].body)["status"]["privacyStatus"], "public");
    expectAuthorized(reqs[0]);
    expectAuthorized(reqs[1]);
}

TEST_F(YoutubeTest, InsertWithoutIdentifierKeepsTheOldOne) {
    // An id that is not a string is ignored, so the ID set before the insert stays.
    server.route("POST", "/youtube/v3/liveStreams", {200, R"({"id":42})"});
    auto stream = std::make_shared<LiveStream>();
    stream->setID("kept");
    Done inserted;
    client->insertLiveStream(stream, inserted.callback());
    ASSERT_TRUE(inserted.wait());
    EXPECT_EQ(stream->ID(), "kept");
}

TEST_F(YoutubeTest, UpdatesAndDeletes) {
    server.route("PUT", "/youtube/v3/liveStreams", {200, "{}"});
    server.route("PUT", "/youtube/v3/liveBroadcasts", {200, "{}"});
    server.route("DELETE", "/youtube/v3/liveStreams", {204, ""});
    auto stream = std::make_shared<LiveStream>(json::parse(kStreamItem));
    auto broadcast = std::make_shared<LiveBroadcast>(json::parse(kBroadcastItem));
    // All three requests start before any is awaited, so their arrival order is not fixed; they
    // are matched by method and path instead.
    Done a, b, c;
    client->updateLiveStream(stream, a.callback());
    client->updateLiveBroadcast(broadcast, b.callback());
    client->deleteLiveStream(stream, c.callback());
    ASSERT_TRUE(a.wait() && b.wait() && c.wait());
    std::map<std::string, RecordedRequest> byKey;
    for (const auto& r : server.requests()) {
        byKey[r.method + " " + r.path] = r;
    }
    ASSERT_EQ(byKey.size(), 3u);
    // Update bodies equal the models' own JSONData.
    EXPECT_EQ(json::parse(byKey["PUT /youtube/v3/liveStreams"].body), json::parse(stream->JSONData()));
    EXPECT_EQ(json::parse(byKey["PUT /youtube/v3/liveBroadcasts"].body), json::parse(broadcast->JSONData()));
    // The delete sends only the stream ID, with no part parameter.
    EXPECT_THAT(byKey["DELETE /youtube/v3/liveStreams"].query,
                ElementsAre(std::pair<std::string, std::string>{"id", "s-1"}));
    EXPECT_THAT(log.lines(), IsEmpty()) << "a 204 answer is a success";
}

TEST_F(YoutubeTest, UserInfos) {
    server.route("GET", "/oauth2/v1/userinfo",
                 {200, R"({"id":"1234","name":"Ann","email":"a@example.com"})"});
    Awaited<std::optional<json>> ok(&client->requestQueue());
    client->getUserInfosWithCompletionHandler(ok.callback());
    // The answer is reduced to user_id and user_name. email is asked for in fields but is not
    // passed on.
    EXPECT_EQ(ok.get(), json::parse(R"({"user_id":"1234","user_name":"Ann"})"));
    const auto r = server.requests().at(0);
    EXPECT_EQ(r.queryValue("fields"), "id,name,email");
    expectAuthorized(r);

    // The same path, rerouted to a 401 answer, gives nullopt and exactly one log line. log.clear()
    // keeps lines from the first call out of the count.
    server.route("GET", "/oauth2/v1/userinfo",
                 {401, R"({"error":{"code":401,"message":"Invalid Credentials"}})"});
    log.clear();
    Awaited<std::optional<json>> failed(&client->requestQueue());
    client->getUserInfosWithCompletionHandler(failed.callback());
    EXPECT_EQ(failed.get(), std::nullopt);
    EXPECT_EQ(log.matching("QRVYoutubeClientApiHandler -> Failed to get user infos").size(), 1u);
}

TEST_F(YoutubeTest, BindNeedsBothIdentifiers) {
    server.route("POST", "/youtube/v3/liveBroadcasts/bind", {200, "{}"});
    auto broadcast = std::make_shared<LiveBroadcast>();
    auto stream = std::make_shared<LiveStream>();
    stream->setID("s-1");
    // With only the stream ID set, bind still calls its completion, logs one line and sends no
    // request.
    Done refused;
    client->bindLiveBroadcast(broadcast, stream, refused.callback());
    ASSERT_TRUE(refused.wait());
    EXPECT_THAT(log.lines(),
                ElementsAre("Caller: QRVYoutubeClientApiHandler -> Broadcast ID or Stream ID not set"));
    EXPECT_THAT(server.requests(), IsEmpty());

    broadcast->setID("b-1");
    Done bound;
    client->bindLiveBroadcast(broadcast, stream, bound.callback());
    ASSERT_TRUE(bound.wait());
    const auto r = server.requests().at(0);
    // Once both IDs are set, they go out as the id and streamId query parameters.
    EXPECT_EQ(r.queryValue("id"), "b-1");
    EXPECT_EQ(r.queryValue("streamId"), "s-1");
}

TEST_F(YoutubeTest, WatchPageAndDates) {
    // The browser URL is the server's base followed by /watch?v= and a literal %@ placeholder.
    EXPECT_EQ(client->browserBaseURLString(), server.baseURL() + "/watch?v=%@");
    const std::string date =
        QRVYoutubeClientApiHandler::iso8601DateStringFromDate(std::chrono::system_clock::now());
    // The date has whole seconds and ends in either Z or a ±hh:mm offset; the test accepts both.
    EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
        << date;
}

} // namespace
