/*
 * Runs QRVQueryHandler end to end against a local fake web server and raw listeners. Each HTTP
 * status, body, transport fault and TLS setup is checked for how it maps to a QRVQueryResult: its
 * status, parsed JSON, error kind and the exact log lines. Most tests use the QueryHandlerTest
 * fixture, which builds a fresh shared handler for each call, waits for the completion and expects
 * it to have run on that handler's request queue. Several tests change the shared
 * QRVWebServiceSettings (timeouts, CA file) before building a handler. The qrv::webjson redaction,
 * checked reads and depth cap, and GenerateUniqueID's format, are checked here too.
 */
#include "WebTestSupport.h"
#include "web/GenerateUniqueID.h"
#include "web/QRVQueryHandler.h"
#include "web/QRVWebJSON.h"

#include <gmock/gmock.h>

#include <atomic>
#include <regex>

using namespace qrv::test;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class QueryHandlerTest : public WebTest {
protected:
    // Makes the handler owned by a shared_ptr, since a handler without a shared owner refuses
    // requests (see HandlerWithoutSharedOwnerCompletesAtOnce). It sends one request and blocks
    // until the completion hands back its result. The expectation fails if the completion ran
    // anywhere but the handler's request queue.
    QRVQueryResult run(const std::string& url, const std::string& method = "GET",
                       std::vector<QRVQueryItem> items = {}, std::optional<json> body = std::nullopt) {
        auto handler = std::make_shared<QRVQueryHandler>();
        Awaited<QRVQueryResult> done(&handler->requestQueue());
        handler->requestResultWithURL(url, method, items, std::move(body), done.callback());
        EXPECT_TRUE(done.ranOnQueue());
        return done.get();
    }
};

// One row of the status table: the route's status and body, the JSON the result must hold (nullopt
// when none), the error kind, and the exact log lines expected, in order.
struct StatusCase {
    const char* name;
    int status;
    std::string body;
    std::optional<json> expected;
    QRVQueryErrorKind kind;
    std::vector<std::string> logLines;
};

TEST_F(QueryHandlerTest, AnswersByStatusAndBody) {
    // The error body carries an access_token, so the forbidden row can show two things. The
    // returned JSON keeps the value unchanged, while the logged copy has it replaced by
    // <redacted>. The logged copy is also re-serialised with its keys in sorted order.
    const std::string errorBody =
        R"({"error":{"code":403,"message":"quota","access_token":"fake-secret-leaked"}})";
    // A 2xx body that is not JSON gives notJSON, while an empty 200 body or a 204 gives no JSON
    // and no error. Every non-2xx status is httpStatus. Only the 403 row returns its parsed body;
    // the 401 row logs its body but returns no JSON and adds a status line. The 3xx, 4xx and 5xx
    // rows without a JSON body log only a status line, with a message chosen by the status.
    const std::vector<StatusCase> cases = {
        {"json", 200, R"({"a":1})", json{{"a", 1}}, QRVQueryErrorKind::none, {}},
        {"not json", 200, "<html>", std::nullopt, QRVQueryErrorKind::notJSON, {}},
        {"empty", 200, "", std::nullopt, QRVQueryErrorKind::none, {}},
        {"no content", 204, "", std::nullopt, QRVQueryErrorKind::none, {}},
        {"created", 201, R"({"id":"x"})", json{{"id", "x"}}, QRVQueryErrorKind::none, {}},
        {"forbidden",
         403,
         errorBody,
         json::parse(errorBody),
         QRVQueryErrorKind::httpStatus,
         {R"(Caller: QRVQueryHandler -> Error in response: {"error":{"access_token":"<redacted>","code":403,"message":"quota"}})"}},
        {"unauthorized",
         401,
         R"({"error":"x"})",
         std::nullopt,
         QRVQueryErrorKind::httpStatus,
         {R"(Caller: QRVQueryHandler -> Error in response: {"error":"x"})",
          "Caller: QRVQueryHandler -> HTTP Error code: 401 with message: unauthorized"}},
        {"server error",
         500,
         "oops",
         std::nullopt,
         QRVQueryErrorKind::httpStatus,
         {"Caller: QRVQueryHandler -> HTTP Error code: 500 with message: internal server error"}},
        {"unavailable",
         503,
         "",
         std::nullopt,
         QRVQueryErrorKind::httpStatus,
         {"Caller: QRVQueryHandler -> HTTP Error code: 503 with message: service unavailable"}},
        {"teapot",
         418,
         "",
         std::nullopt,
         QRVQueryErrorKind::httpStatus,
         {"Caller: QRVQueryHandler -> HTTP Error code: 418 with message: client error"}},
        {"redirect",
         302,
         "",
         std::nullopt,
         QRVQueryErrorKind::httpStatus,
         {"Caller: QRVQueryHandler -> HTTP Error code: 302 with message: redirected"}},
    };
    // Every row reuses the same path, so each iteration installs its own response before
    // requesting it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per row so each row's expected log lines are compared on their own, not mixed
        // with the previous row's.
        log.clear();
        server.route("GET", "/case", {c.status, c.body});
        const QRVQueryResult r = run(server.baseURL() + "/case");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.json, c.expected);
        EXPECT_EQ(r.errorKind, c.kind);
        EXPECT_EQ(log.lines(), c.logLines);
    }
}

// requestWithURL is the variant whose completion receives only optional JSON. For a 403 with a
// JSON body it still hands over the parsed body, the same value requestResultWithURL puts in its
// json field. It too runs on the request queue.
TEST_F(QueryHandlerTest, NilCompatibleCompletionGetsTheSameAnswer) {
    server.route("GET", "/x", {403, R"({"error":{"code":403}})"});
    auto handler = std::make_shared<QRVQueryHandler>();
    Awaited<std::optional<json>> done(&handler->requestQueue());
    handler->requestWithURL(server.baseURL() + "/x", "GET", {}, std::nullopt, done.callback());
    EXPECT_EQ(done.get(), json::parse(R"({"error":{"code":403}})"));
    EXPECT_TRUE(done.ranOnQueue());
}

// Checks the request as sent. The URL's own query (old, drop) is replaced by the items, kept in
// their given order. Values are percent-encoded, space included as %20. An item with no value goes
// out as a bare name and is read back as an empty value. The JSON body is pretty-printed with a
// UTF-8 JSON content type.
TEST_F(QueryHandlerTest, SendsMethodQueryHeadersAndPrettyJSONBody) {
    server.route("PUT", "/v1/things", {200, "{}"});
    const json body = {{"title", "Live"}, {"n", 3}, {"nested", {{"ok", true}}}};
    run(server.baseURL() + "/v1/things?old=1&drop=me", "PUT",
        {{"part", "id,snippet"}, {"token", "a+b/c=d&e%"}, {"blank", "x y"}, {"bare", std::nullopt}}, body);
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const auto& r = reqs[0];
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.path, "/v1/things");
    // Worked example: the token value a+b/c=d&e% becomes a%2Bb%2Fc%3Dd%26e%25, and "x y" becomes
    // x%20y rather than x+y.
    EXPECT_EQ(r.rawQuery, "part=id%2Csnippet&token=a%2Bb%2Fc%3Dd%26e%25&blank=x%20y&bare");
    EXPECT_THAT(r.query, ElementsAre(std::pair<std::string, std::string>{"part", "id,snippet"},
                                     std::pair<std::string, std::string>{"token", "a+b/c=d&e%"},
                                     std::pair<std::string, std::string>{"blank", "x y"},
                                     std::pair<std::string, std::string>{"bare", ""}));
    EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(json::parse(r.body), body);
    EXPECT_NE(r.body.find('\n'), std::string::npos) << "pretty-printed";
}

// With no items, the query already in the URL is dropped rather than kept, so stale=1 never
// reaches the server.
TEST_F(QueryHandlerTest, EmptyItemsDropTheURLsQuery) {
    server.route("GET", "/q", {200, "{}"});
    run(server.baseURL() + "/q?stale=1");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].rawQuery, "");
}

// The form variant takes no method argument and is expected to POST. It strips the URL's query
// (x=1) and sends the items as a url-encoded body in their given order. The token's special
// characters survive the round trip through encoding and the server's decoding.
TEST_F(QueryHandlerTest, FormVariantPostsEncodedBodyWithoutQuery) {
    server.route("POST", "/token", {200, R"({"ok":true})"});
    auto handler = std::make_shared<QRVQueryHandler>();
    Awaited<QRVQueryResult> done(&handler->requestQueue());
    handler->requestFormResultWithURL(
        server.baseURL() + "/token?x=1",
        {{"refresh_token", "fake-secret-a+b/c=d&e%"}, {"grant_type", "refresh_token"}}, done.callback());
    EXPECT_EQ(done.get().json, json::parse(R"({"ok":true})"));
    const auto r = server.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.rawQuery, "");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_THAT(r.formItems(),
                ElementsAre(std::pair<std::string, std::string>{"refresh_token", "fake-secret-a+b/c=d&e%"},
                            std::pair<std::string, std::string>{"grant_type", "refresh_token"}));
}

// Sixteen requests go to a route that answers after 20 ms, and each completion sleeps 2 ms inside
// a counted section. maxInside staying at 1 shows completions of one handler run one at a time.
// offQueue staying at 0 shows each one ran on the request queue.
TEST_F(QueryHandlerTest, CompletionsOfOneHandlerNeverOverlap) {
    server.route("GET", "/slow", {200, R"({"v":1})", "application/json", std::chrono::milliseconds(20)});
    auto handler = std::make_shared<QRVQueryHandler>();
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    std::atomic<int> offQueue{0};
    constexpr int kRequests = 16;
    // Used only as a barrier: the completion that brings finished to kRequests calls finish once,
    // and all.get() waits for that call.
    Awaited<int> all;
    auto finish = all.callback();
    std::atomic<int> finished{0};
    for (int i = 0; i < kRequests; ++i) {
        handler->requestWithURL(server.baseURL() + "/slow", "GET", {}, std::nullopt,
                                [&](std::optional<json>) {
                                    if (!handler->requestQueue().isCurrent()) {
                                        ++offQueue;
                                    }
                                    const int now = ++inside;
                                    maxInside = std::max(maxInside.load(), now);
                                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                    --inside;
                                    if (++finished == kRequests) {
                                        finish(0);
                                    }
                                });
    }
    all.get();
    EXPECT_EQ(maxInside.load(), 1);
    EXPECT_EQ(offQueue.load(), 0);
}

// The handler's only local owner goes out of scope well before the 100 ms reply arrives. The
// completion still delivering the body shows that a request in flight keeps its handler alive.
TEST_F(QueryHandlerTest, RequestKeepsHandlerAliveUntilCompletion) {
    server.route("GET", "/late",
                 {200, R"({"late":true})", "application/json", std::chrono::milliseconds(100)});
    Awaited<std::optional<json>> done;
    {
        auto handler = std::make_shared<QRVQueryHandler>();
        handler->requestWithURL(server.baseURL() + "/late", "GET", {}, std::nullopt, done.callback());
    }
    EXPECT_EQ(done.get(), json::parse(R"({"late":true})"));
}

struct FaultCase {
    const char* name;
    std::function<std::string(QueryHandlerTest&)> url;
    QRVQueryErrorKind kind;
};

// Connect and total timeouts are cut to one second, so the silent listener and the 1500 ms route
// time out quickly. Each fault must give no JSON, the matching error kind and exactly one log
// line.
TEST_F(QueryHandlerTest, TransportFaultsGiveNilAndOneLogLine) {
    QRVWebServiceSettings s = QRVWebServiceSettings::shared();
    s.connectTimeout = std::chrono::seconds(1);
    s.totalTimeout = std::chrono::seconds(1);
    QRVWebServiceSettings::setShared(s);

    // Serves as the endpoint that never answers, so its case ends by timeout.
    RawListener silent;
    // The headers promise 100 bytes but only the 7-byte body {"a":1} follows, so the response is
    // shorter than its declared length and counts as a transport fault.
    RawListener shortBody(std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                      "Content-Length: 100\r\n\r\n{\"a\":1}"));
    // The trailing true flag serves the cut mid-body case, in which the connection is expected to
    // end partway through this body.
    server.route("GET", "/cut",
                 {200, R"({"data":"0123456789012345678901234567890123456789"})", "application/json",
                  std::chrono::milliseconds(0), true});
    // Answers after 1500 ms, past the one-second total timeout set above.
    server.route("GET", "/slow", {200, "{}", "application/json", std::chrono::milliseconds(1500)});
    // Holds 9 MiB of spaces followed by {}, which is valid JSON once whitespace is skipped, so
    // only the 8 MiB size cap can reject it.
    server.route("GET", "/huge", {200, std::string(9 * 1024 * 1024, ' ') + "{}"});

    const std::vector<std::tuple<const char*, std::string, QRVQueryErrorKind, const char*>> cases = {
        {"refused", "http://127.0.0.1:" + std::to_string(closedPort()) + "/x", QRVQueryErrorKind::transport,
         "No data in response"},
        {"never answers", "http://127.0.0.1:" + std::to_string(silent.port()) + "/x",
         QRVQueryErrorKind::timeout, "No data in response"},
        {"slower than total timeout", server.baseURL() + "/slow", QRVQueryErrorKind::timeout,
         "No data in response"},
        {"short for its length", "http://127.0.0.1:" + std::to_string(shortBody.port()) + "/x",
         QRVQueryErrorKind::transport, "No data in response"},
        {"cut mid-body", server.baseURL() + "/cut", QRVQueryErrorKind::transport, "No data in response"},
        {"over 8 MiB", server.baseURL() + "/huge", QRVQueryErrorKind::tooLarge,
         "Response body exceeds 8 MiB"},
        {"plain http off the machine", "http://192.0.2.1/x", QRVQueryErrorKind::notAllowed,
         "No data in response"},
        {"plain http to a name that begins like loopback", "http://127.0.0.1.example.invalid/x",
         QRVQueryErrorKind::notAllowed, "No data in response"},
        {"not a URL", "http://bad host/x", QRVQueryErrorKind::badURL, "Invalid URL"},
    };
    for (const auto& [name, url, kind, line] : cases) {
        SCOPED_TRACE(name);
        log.clear();
        const QRVQueryResult r = run(url);
        EXPECT_EQ(r.json, std::nullopt);
        EXPECT_EQ(r.errorKind, kind);
        // ElementsAre with a single element requires exactly one log line for each fault.
        EXPECT_THAT(log.lines(), ElementsAre(std::string("Caller: QRVQueryHandler -> ") + line));
    }
}

// A request to a silent listener is issued first and a fast one second. The fast result arriving
// while the first still hangs shows the request queue is not held for the length of a request. The
// hung request then ends at the one-second total timeout.
TEST_F(QueryHandlerTest, QueueStaysFreeWhileARequestHangs) {
    QRVWebServiceSettings s = QRVWebServiceSettings::shared();
    s.totalTimeout = std::chrono::seconds(1);
    QRVWebServiceSettings::setShared(s);
    RawListener silent;
    server.route("GET", "/fast", {200, R"({"fast":1})"});
    auto handler = std::make_shared<QRVQueryHandler>();
    Awaited<QRVQueryResult> hung(&handler->requestQueue());
    Awaited<QRVQueryResult> fast(&handler->requestQueue());
    handler->requestResultWithURL("http://127.0.0.1:" + std::to_string(silent.port()) + "/", "GET", {},
                                  std::nullopt, hung.callback());
    handler->requestResultWithURL(server.baseURL() + "/fast", "GET", {}, std::nullopt, fast.callback());
    EXPECT_EQ(fast.get().json, json::parse(R"({"fast":1})"));
    EXPECT_EQ(hung.get().errorKind, QRVQueryErrorKind::timeout);
}

// Bodies that must come back as notJSON rather than parse or fail otherwise: nesting far past the
// parser's depth cap, bytes 0xFF 0xFE that are not valid UTF-8, a cut-off object, and text after a
// complete value.
TEST_F(QueryHandlerTest, HostileBodiesReadAsNotJSON) {
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"nesting 100000 deep", deep},
        {"not UTF-8", "{\"a\":\"\xff\xfe\"}"},
        {"truncated", R"({"a":)"},
        {"trailing garbage", R"({"a":1} x)"},
    };
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        server.route("GET", "/hostile", {200, body});
        const QRVQueryResult r = run(server.baseURL() + "/hostile");
        EXPECT_EQ(r.json, std::nullopt);
        EXPECT_EQ(r.errorKind, QRVQueryErrorKind::notJSON);
    }
}

TEST_F(QueryHandlerTest, RedirectToAnotherHostIsNotFollowed) {
    FakeWebServer other(nullptr, "127.0.0.2");
    other.route("GET", "/stolen", {200, R"({"stolen":true})"});
    server.route("GET", "/moved",
                 {302,
                  "",
                  "application/json",
                  std::chrono::milliseconds(0),
                  false,
                  {{"Location", other.baseURL() + "/stolen"}}});
    const QRVQueryResult r = run(server.baseURL() + "/moved");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.json, std::nullopt);
    EXPECT_THAT(other.requests(), IsEmpty());
}

// Without a CA file, the test certificate is rejected as tls, while trusting its own certificate
// file succeeds. A trusted certificate issued for wrong.example fails on the name, and the
// misnamed server records no request.
TEST(QueryHandlerTLS, CertificateMustBeTrustedAndNamed) {
    LogCapture log;
    const TestCertificate good = TestCertificate::make("127.0.0.1", "IP:127.0.0.1");
    const TestCertificate wrongName = TestCertificate::make("wrong.example", "DNS:wrong.example");
    FakeWebServer tls(&good);
    FakeWebServer misnamed(&wrongName);
    tls.route("GET", "/secure", {200, R"({"secure":true})"});
    misnamed.route("GET", "/secure", {200, R"({"secure":true})"});

    // Each call installs fresh default settings with only caFile changed, so no case inherits a CA
    // file or timeouts from an earlier one.
    auto request = [](const std::string& url, const std::string& caFile) {
        QRVWebServiceSettings s = QRVWebServiceSettings::defaults();
        s.caFile = caFile;
        QRVWebServiceSettings::setShared(s);
        auto handler = std::make_shared<QRVQueryHandler>();
        Awaited<QRVQueryResult> done;
        handler->requestResultWithURL(url, "GET", {}, std::nullopt, done.callback());
        return done.get();
    };
    EXPECT_EQ(request(tls.baseURL() + "/secure", "").errorKind, QRVQueryErrorKind::tls);
    const QRVQueryResult trusted = request(tls.baseURL() + "/secure", good.certFile);
    EXPECT_EQ(trusted.errorKind, QRVQueryErrorKind::none);
    EXPECT_EQ(trusted.json, json::parse(R"({"secure":true})"));
    EXPECT_EQ(request(misnamed.baseURL() + "/secure", wrongName.certFile).errorKind, QRVQueryErrorKind::tls);
    EXPECT_EQ(misnamed.requests().size(), 0u);
    // Restores the defaults so later tests do not run with the last CA file installed.
    QRVWebServiceSettings::setShared(QRVWebServiceSettings::defaults());
}

// Stores each delegate message as caller|message|level|shown-or-quiet under a mutex, so recording
// stays serialised if messages arrive from more than one thread.
class RecordingDelegate : public QRVQueryHandlerDelegate {
public:
    void message(const std::string& message, const std::string& caller, int level, bool show) override {
        std::lock_guard lock(mutex);
        seen.push_back(caller + "|" + message + "|" + std::to_string(level) + "|" +
                       (show ? "shown" : "quiet"));
    }
    std::mutex mutex;
    std::vector<std::string> seen;
};

// In the delegate, debug arrives as level 3, warn as 1 and critical as 0. Debug is quiet, warn is
// shown when asked, and critical is shown without a flag. The code value in the URL is redacted in
// both the delegate copy and the log line, while state=S1 stays.
TEST_F(QueryHandlerTest, LoggerForwardsToTheDelegateWithSecretsRedacted) {
    auto handler = std::make_shared<QRVQueryHandler>();
    auto delegate = std::make_shared<RecordingDelegate>();
    handler->setDelegate(delegate);
    handler->logger().debugWithMessage("got https://h/cb?code=fake-secret-code&state=S1", "Me");
    handler->logger().warnWithMessage("warn", "Me", true);
    handler->logger().criticalWarningWithMessage("critical", "Me");
    EXPECT_THAT(delegate->seen, ElementsAre("Me|got https://h/cb?code=<redacted>&state=S1|3|quiet",
                                            "Me|warn|1|shown", "Me|critical|0|shown"));
    EXPECT_THAT(log.lines(), ElementsAre("Caller: Me -> got https://h/cb?code=<redacted>&state=S1",
                                         "Caller: Me -> warn", "Caller: Me -> critical"));
    // Logging after the delegate's last shared owner is gone must still work without calling the
    // released delegate.
    delegate.reset();
    handler->logger().debugWithMessage("after the delegate went away", "Me");
}

// Redaction matches whole key names such as access_token, refresh_token, client_secret, token,
// streamName, stream_key and the stream URL keys. It replaces their JSON string values (escaped
// quotes included) or key=value values with <redacted>, keeping the surrounding spacing. mytoken=,
// numeric codes and plain messages stay untouched.
TEST(WebJSON, RedactsSecretValuesInText) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"access_token": "fake-secret-1", "x": "y"})", R"({"access_token": "<redacted>", "x": "y"})"},
        {R"({"refresh_token":"fake-secret-\"q\"","n":1})", R"({"refresh_token":"<redacted>","n":1})"},
        {"a=1&client_secret=fake-secret-2&b=2", "a=1&client_secret=<redacted>&b=2"},
        {"?token=fake-secret-3 rest", "?token=<redacted> rest"},
        {R"({"code":190,"message":"bad"})", R"({"code":190,"message":"bad"})"},
        {"HTTP Error code: 401", "HTTP Error code: 401"},
        {"mytoken=visible", "mytoken=visible"},
        {R"({"streamName":"fake-key-4","resolution":"1080p"})",
         R"({"streamName":"<redacted>","resolution":"1080p"})"},
        {R"({"stream_key": "live_fake_5"})", R"({"stream_key": "<redacted>"})"},
        {R"({"secure_stream_url":"rtmps://live.example:443/rtmp/FB-fake-6"})",
         R"({"secure_stream_url":"<redacted>"})"},
        {R"({"stream_url":"rtmp://live.example/rtmp/FB-fake-7","id":"9"})",
         R"({"stream_url":"<redacted>","id":"9"})"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(qrv::webjson::redactText(in), out) << in;
    }
}

// integer accepts JSON integers and decimal strings whose value fits its range.
// 18446744073709551615, a 20-digit string, a non-numeric string and 2.5 all give nullopt. number
// reads 2.5 but not a string. Each typed read gives absent for the wrong type, as do lookups on an
// array or on null.
TEST(WebJSON, CheckedReadsGiveAbsentForWrongTypes) {
    const json doc = json::parse(R"({"i":7,"s":"12","big":"99999999999999999999","neg":"-5","f":"abc",
        "b":true,"n":null,"o":{},"a":[],"dbl":2.5,"u":18446744073709551615})");
    namespace wj = qrv::webjson;
    EXPECT_EQ(wj::integer(doc, "i"), 7);
    EXPECT_EQ(wj::integer(doc, "s"), 12);
    EXPECT_EQ(wj::integer(doc, "neg"), -5);
    EXPECT_EQ(wj::integer(doc, "big"), std::nullopt);
    EXPECT_EQ(wj::integer(doc, "u"), std::nullopt);
    EXPECT_EQ(wj::integer(doc, "f"), std::nullopt);
    EXPECT_EQ(wj::integer(doc, "dbl"), std::nullopt);
    EXPECT_EQ(wj::number(doc, "dbl"), 2.5);
    EXPECT_EQ(wj::number(doc, "f"), std::nullopt);
    EXPECT_EQ(wj::string(doc, "i"), std::nullopt);
    EXPECT_EQ(wj::boolean(doc, "s"), std::nullopt);
    EXPECT_EQ(wj::object(doc, "a"), nullptr);
    EXPECT_EQ(wj::array(doc, "o"), nullptr);
    EXPECT_EQ(wj::string(json::array({1}), "x"), std::nullopt);
    EXPECT_EQ(wj::member(json(nullptr), "x"), nullptr);
}

// Exactly kMaxDepth levels of nested arrays parse, one more level fails, and empty input gives
// nullopt rather than a value.
TEST(WebJSON, ParseHoldsTheNestingCap) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(qrv::webjson::parse(nested(qrv::webjson::kMaxDepth)).has_value());
    EXPECT_FALSE(qrv::webjson::parse(nested(qrv::webjson::kMaxDepth + 1)).has_value());
    EXPECT_FALSE(qrv::webjson::parse("").has_value());
    EXPECT_EQ(qrv::webjson::parse(R"([1,{"a":"b"}])"), json::parse(R"([1,{"a":"b"}])"));
}

// Upper-case version 4 UUIDs: the third group starts with 4 and the fourth with 8, 9, A or B, and
// two calls must differ.
TEST(GenerateUniqueIDTest, UpperCaseVersion4UUIDs) {
    const std::string a = GenerateUniqueID::generateUniqueID();
    EXPECT_TRUE(std::regex_match(
        a, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << a;
    EXPECT_NE(a, GenerateUniqueID::generateUniqueID());
}

} // namespace

namespace {

// A handler on the stack, with no shared owner, calls its completion before requestResultWithURL
// returns, with notAllowed. It sends nothing to the server and logs one line. This is why the
// fixture always builds handlers with make_shared.
TEST_F(QueryHandlerTest, HandlerWithoutSharedOwnerCompletesAtOnce) {
    server.route("GET", "/x", {200, "{}"});
    QRVQueryHandler handler;
    std::optional<QRVQueryResult> result;
    handler.requestResultWithURL(server.baseURL() + "/x", "GET", {}, std::nullopt,
                                 [&](const QRVQueryResult& r) { result = r; });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->errorKind, QRVQueryErrorKind::notAllowed);
    EXPECT_THAT(server.requests(), IsEmpty());
    EXPECT_THAT(log.lines(), ElementsAre("Caller: QRVQueryHandler -> Handler not owned by a shared_ptr"));
}

} // namespace
