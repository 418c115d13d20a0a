// The engine's web set-up against the loopback API server of the web-client tests, with the
// preset's secrets in a private keyring (tests/support/with-keyring) and its file in a
// temporary machine-wide folder.
#include "QRVBaseStreamingEngine.h"
#include "WebTestSupport.h"
#include "support/MediaFixtures.h"
#include "support/RecordingEngine.h"
#include "web/QRVOAuth2Handler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using qrv::test::Awaited;
using qrvtest::RecordingDelegate;
using qrvtest::RecordingEngine;

namespace {

// kBroadcast holds one broadcast, b-1 titled "Show" and bound to stream s-1, with a "%s" where the
// life-cycle state goes; broadcasts() fills it in.
const char* const kBroadcast = R"({"id":"b-1","snippet":{"title":"Show"},"status":{"lifeCycleStatus":"%s"},
  "contentDetails":{"boundStreamId":"s-1"}})";
// The stream list for s-1: the tests expect the primary ingestion address to become the preset
// URL, the stream name its stream key, and the backup address to be used when the preset asks for
// the backup server.
const char* const kStream = R"({"items":[{"id":"s-1","cdn":{"ingestionInfo":{"streamName":"fake-secret-key",
  "ingestionAddress":"rtmp://a.example/live2","backupIngestionAddress":"rtmp://b.example/live2"}}}]})";

// Replaces the first "%s" with the given state and wraps the broadcast in an items array; for
// example, broadcasts("ready") gives {"items":[{..."lifeCycleStatus":"ready"...}]}.
std::string broadcasts(const std::string& lifeCycle) {
    std::string b = kBroadcast;
    b.replace(b.find("%s"), 2, lifeCycle);
    return "{\"items\":[" + b + "]}";
}

class EngineWebSetupTest : public qrv::test::WebTest {
protected:
    void SetUp() override {
        WebTest::SetUp();
        // Points the machine-wide folder at the temporary directory so that any preset the engine
        // saves lands there; presetFile() and the exists() checks rely on it, and TearDown clears
        // the variable before the base teardown.
        setenv("QRV_SYSTEM_SUPPORT_DIR", dir_.path().c_str(), 1);
        // Expiry times are built from the handler's own reference clock, so "valid" and "expired"
        // mean the same to the handler as to the test.
        now_ = QRVOAuth2Handler::currentReferenceTime();
    }
    void TearDown() override {
        unsetenv("QRV_SYSTEM_SUPPORT_DIR");
        WebTest::TearDown();
    }

    // With tokenValid the token expires an hour after now_; otherwise it expired 60 s ago, which
    // the tests expect to trigger a renewal at the token endpoint first. Event ID b-1 matches
    // kBroadcast.
    std::shared_ptr<QRVStreamingPreset> preset(const std::string& destination, bool tokenValid) {
        auto p = std::make_shared<QRVStreamingPreset>();
        p->setName("Web " + destination);
        p->setDestination(destination);
        p->setUrl(qrv::Url::parse("rtmp://old.example/app"));
        p->setAccessToken("fake-secret-access");
        p->setRefreshToken("fake-secret-refresh");
        p->setTokenExpirationTimestamp(tokenValid ? now_ + 3600 : now_ - 60);
        qrv::plist::Dict event;
        event.set(QRVStreamingPresetEventIDKey, "b-1");
        p->setEventSettings(event);
        return p;
    }

    std::shared_ptr<RecordingEngine> engine(std::shared_ptr<QRVStreamingPreset> p) {
        auto e = std::make_shared<RecordingEngine>(std::move(p));
        e->setupAnswer = true;
        e->setDelegate(delegate_);
        return e;
    }

    // Blocks until the completion handler hands its bool to the Awaited.
    bool runSetup(const std::shared_ptr<RecordingEngine>& e) {
        Awaited<bool> done;
        e->setupWebStreamingServiceWithCompletionHandler(done.callback());
        return done.get();
    }

    // The expected save path is the preset location plus the preset's name; for preset("youtube")
    // that is ".../Web youtube.plist" inside the temporary folder.
    std::string presetFile(const std::shared_ptr<QRVStreamingPreset>& p) {
        return QRVStreamingPreset::locationPath() + "/" + p->name() + ".plist";
    }

    // Keeps the delegate's messages of one level in the order they arrived.
    std::vector<std::string> texts(int level) {
        std::vector<std::string> out;
        for (const auto& m : delegate_->all()) {
            if (m.level == level) {
                out.push_back(m.text);
            }
        }
        return out;
    }

    qrvtest::TempDir dir_;
    double now_ = 0;
    // One delegate is shared by every engine a test builds, so YoutubeRefusals clears it between
    // cases.
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
};

} // namespace

// A token endpoint answering 400 invalid_grant makes setup answer false, leave no request pending,
// write no preset file and never ask for the broadcast.
TEST_F(EngineWebSetupTest, FailedRenewalGivesNoAndSavesNothing) {
    server.route("POST", "/oauth2/v4/token", {400, R"({"error":"invalid_grant"})"});
    auto p = preset("youtube", false);
    auto e = engine(p);
    EXPECT_FALSE(runSetup(e));
    EXPECT_FALSE(e->isWaitingForWebApiResponse());
    EXPECT_FALSE(std::filesystem::exists(presetFile(p)));
    for (const auto& r : server.requests()) {
        EXPECT_NE(r.path, "/youtube/v3/liveBroadcasts");
    }
}

// An expired token is renewed, the preset is saved, and only then is the broadcast fetched with
// the new token.
TEST_F(EngineWebSetupTest, RenewalSavesBeforeTheBroadcastRequest) {
    server.route(
        "POST", "/oauth2/v4/token",
        {200, R"({"access_token":"fake-secret-new","expires_in":3600,"refresh_token":"fake-secret-r2"})"});
    server.route("GET", "/youtube/v3/liveBroadcasts", {200, broadcasts("ready")});
    server.route("GET", "/youtube/v3/liveStreams", {200, kStream});
    auto p = preset("youtube", false);
    auto e = engine(p);
    ASSERT_TRUE(runSetup(e));
    EXPECT_EQ(texts(QRVBaseStreamingEngine::MessageTokenRenewal),
              (std::vector<std::string>{"Access token renewed"}));
    EXPECT_EQ(p->accessToken(), "fake-secret-new");
    EXPECT_EQ(p->refreshToken(), "fake-secret-r2");
    // The 60 s tolerance covers the time between now_ and the moment the handler adds expires_in
    // (3600) to its clock.
    EXPECT_NEAR(p->tokenExpirationTimestamp(), now_ + 3600, 60);
    // The file holds the old address: it was written before the stream information arrived.
    ASSERT_TRUE(std::filesystem::exists(presetFile(p)));
    auto saved = QRVStreamingPreset::initWithContentOfFile(presetFile(p));
    EXPECT_EQ(saved->url()->absoluteString(), "rtmp://old.example/app");
    EXPECT_EQ(p->url()->absoluteString(), "rtmp://a.example/live2");
    EXPECT_EQ(p->streamKey(), "fake-secret-key");
    const auto requests = server.requests();
    // The expected order: token renewal, then the broadcast looked up by its event ID with the new
    // bearer token, then the stream looked up by the broadcast's boundStreamId.
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/oauth2/v4/token");
    EXPECT_EQ(requests[1].path, "/youtube/v3/liveBroadcasts");
    EXPECT_EQ(requests[1].queryValue("id"), "b-1");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer fake-secret-new");
    EXPECT_EQ(requests[2].queryValue("id"), "s-1");
    // The engine receives exactly one call, the setup with the URL built from the stream
    // information.
    EXPECT_EQ(e->calls(), (std::vector<std::string>{"setupWithURL"}));
    EXPECT_EQ(texts(QRVBaseStreamingEngine::MessageProgress).back(), "Live stream created");
    EXPECT_FALSE(e->isWaitingForWebApiResponse());
}

// A completed broadcast triggers a second request for upcoming broadcasts; when none carries the
// same title, one warning is given and the completed broadcast's bound stream is used anyway.
TEST_F(EngineWebSetupTest, CompletedBroadcastWithoutTwinWarnsAndUsesBoundStream) {
    // The first answer is held back until the upcoming list is routed: the server picks the
    // answer when a request arrives.
    server.route("GET", "/youtube/v3/liveBroadcasts",
                 {200, broadcasts("complete"), "application/json", std::chrono::milliseconds(300)});
    server.route("GET", "/youtube/v3/liveStreams", {200, kStream});
    auto p = preset("youtube", true);
    p->setUseBackupServer(true);
    auto e = engine(p);
    Awaited<bool> done;
    e->setupWebStreamingServiceWithCompletionHandler(done.callback());
    // Only after the first broadcast request has arrived is the route swapped, so the upcoming
    // query gets the list with b-9, "Other show", and no broadcast titled "Show".
    ASSERT_TRUE(server.waitForRequests(1));
    server.route("GET", "/youtube/v3/liveBroadcasts",
                 {200,
                  R"({"items":[{"id":"b-9","snippet":{"title":"Other show"},"status":{"lifeCycleStatus":)"
                  R"("upcoming"},"contentDetails":{"boundStreamId":"s-1"}}]})"});
    ASSERT_TRUE(done.get());
    const auto warnings = texts(QRVBaseStreamingEngine::MessageWarning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "The event (Show) has already been completed and could not find a corresponding "
              "upcoming event ... You may select another event in Sendaro in order to make it work "
              "as expected.");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The second request asks for upcoming broadcasts; the third still fetches s-1, the stream
    // bound to the completed broadcast.
    EXPECT_EQ(requests[1].queryValue("broadcastStatus"), "upcoming");
    EXPECT_EQ(requests[2].queryValue("id"), "s-1");
    EXPECT_EQ(p->url()->absoluteString(), "rtmp://b.example/live2");
    // With the backup server chosen, the preset keeps the bare backup address while the engine's
    // URL carries an added backup=1 query.
    EXPECT_EQ(e->url()->absoluteString(), "rtmp://b.example/live2?backup=1");
    EXPECT_FALSE(std::filesystem::exists(presetFile(p))) << "a valid token needs no save";
}

// Here the same route answers the upcoming query with a broadcast titled "Show", so no warning is
// given and the primary address is used.
TEST_F(EngineWebSetupTest, CompletedBroadcastWithTwinGoesOnQuietly) {
    server.route("GET", "/youtube/v3/liveBroadcasts", {200, broadcasts("complete")});
    server.route("GET", "/youtube/v3/liveStreams", {200, kStream});
    auto p = preset("youtube", true);
    ASSERT_TRUE(runSetup(engine(p)));
    EXPECT_TRUE(texts(QRVBaseStreamingEngine::MessageWarning).empty());
    EXPECT_EQ(p->url()->absoluteString(), "rtmp://a.example/live2");
}

// A null broadcastsBody means the usual "ready" broadcast; the cases are an empty broadcast list,
// an empty stream list, and a preset with no event ID.
TEST_F(EngineWebSetupTest, YoutubeRefusals) {
    struct Case {
        const char* broadcastsBody;
        const char* streamsBody;
        bool withEventID;
        const char* message;
    } cases[] = {
        {R"({"items":[]})", "", true,
         "No broadcast found for ID: b-1. Be sure the broadcast event is still present in Youtube studio."},
        {nullptr, R"({"items":[]})", true,
         "No stream found for broadcast: Show. Be sure a stream is bound to the broadcast in Youtube "
         "studio."},
        {nullptr, "", false, "Missing broadcast ID. Be sure to select a broadcast in Sendaro."},
    };
    for (const auto& c : cases) {
        server.route("GET", "/youtube/v3/liveBroadcasts",
                     {200, c.broadcastsBody ? std::string(c.broadcastsBody) : broadcasts("ready")});
        server.route("GET", "/youtube/v3/liveStreams", {200, c.streamsBody});
        auto p = preset("youtube", true);
        if (!c.withEventID) {
            // An empty event dictionary removes the b-1 event ID.
            p->setEventSettings(qrv::plist::Dict{});
        }
        delegate_->messages.clear();
        auto e = engine(p);
        EXPECT_FALSE(runSetup(e));
        EXPECT_EQ(texts(QRVBaseStreamingEngine::MessageFailure), (std::vector<std::string>{c.message}));
        EXPECT_FALSE(e->isWaitingForWebApiResponse());
        // A refused setup leaves the preset's old URL untouched.
        EXPECT_EQ(p->url()->absoluteString(), "rtmp://old.example/app");
    }
}

// The first fetch is held for 500 ms; a second fetch started meanwhile answers false at once,
// without waiting, and the first still succeeds.
TEST_F(EngineWebSetupTest, FetchWhileOneIsOutstandingCompletesAtOnce) {
    server.route("GET", "/youtube/v3/liveBroadcasts",
                 {200, broadcasts("ready"), "application/json", std::chrono::milliseconds(500)});
    server.route("GET", "/youtube/v3/liveStreams", {200, kStream});
    auto e = engine(preset("youtube", true));
    Awaited<bool> first;
    e->setupWebStreamingServiceWithCompletionHandler(first.callback());
    Awaited<bool> second;
    e->fetchStreamInfosWithCompletionHandler(second.callback());
    EXPECT_FALSE(second.get());
    EXPECT_TRUE(first.get());
}

// A live video refused with 500 gives a failure message, yet setup still answers true, and the
// engine's event name is stored as the event title. A preset with no event settings at all makes
// setup answer false.
TEST_F(EngineWebSetupTest, FacebookGoesOnAfterAFailedLiveVideo) {
    server.route("POST", "/v5.0/me/live_videos", {500, R"({"error":{"message":"nope"}})"});
    auto p = preset("facebook", true);
    auto e = engine(p);
    e->setEventName("Evening show");
    EXPECT_TRUE(runSetup(e));
    const auto failures = texts(QRVBaseStreamingEngine::MessageFailure);
    EXPECT_NE(std::find(failures.begin(), failures.end(), "Unable to stream to facebook"), failures.end());
    EXPECT_EQ(*p->eventSettings()->find(QRVStreamingPresetEventTitleKey)->string(), "Evening show");
    ASSERT_FALSE(server.requests().empty());
    EXPECT_FALSE(e->isWaitingForWebApiResponse());

    auto noEvent = preset("facebook", true);
    noEvent->setEventSettings(std::nullopt);
    EXPECT_FALSE(runSetup(engine(noEvent)));
}

// A fetch with no setup before it still builds its web client, using the preset's stored access
// token.
TEST_F(EngineWebSetupTest, FetchWithoutSetupMakesItsClient) {
    server.route("GET", "/youtube/v3/liveBroadcasts", {200, broadcasts("ready")});
    server.route("GET", "/youtube/v3/liveStreams", {200, kStream});
    auto p = preset("youtube", true);
    auto e = engine(p);
    Awaited<bool> done;
    e->fetchStreamInfosWithCompletionHandler(done.callback());
    EXPECT_TRUE(done.get());
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer fake-secret-access");
    EXPECT_EQ(p->streamKey(), "fake-secret-key");
}

// No route is needed: the twitch destination is refused with exactly one failure message and no
// pending request.
TEST_F(EngineWebSetupTest, TwitchIsUnsupportedHere) {
    auto e = engine(preset("twitch", true));
    EXPECT_FALSE(runSetup(e));
    EXPECT_EQ(texts(QRVBaseStreamingEngine::MessageFailure),
              (std::vector<std::string>{"Unsupported destination type."}));
    EXPECT_FALSE(e->isWaitingForWebApiResponse());
}

// The message of the API's first error entry reaches the delegate as a failure.
TEST_F(EngineWebSetupTest, ApiErrorsReachTheDelegate) {
    server.route(
        "GET", "/youtube/v3/liveBroadcasts",
        {403, R"({"error":{"code":403,"errors":[{"message":"Quota exceeded","reason":"quotaExceeded"}]}})"});
    auto e = engine(preset("youtube", true));
    EXPECT_FALSE(runSetup(e));
    const auto failures = texts(QRVBaseStreamingEngine::MessageFailure);
    EXPECT_NE(std::find(failures.begin(), failures.end(), "Quota exceeded"), failures.end());
}
