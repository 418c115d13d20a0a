// The support-desk client's user operations against the fake desk, in both answer shapes.
#include "SupportDeskTestSupport.h"

namespace desktest {
namespace {

using UserAnswers = DeskTest;
using UserFaults = DeskTest;
using UserCreation = DeskTest;
using Verification = DeskTest;

// Without adding a user, the search finds the fake desk's customer 1001 in organization 501 and
// reports it unverified (state 1), and setUserID is called before userInfoRetrieved.
TEST_P(UserAnswers, SearchFindsTheUnverifiedCustomerWithItsOrganization) {
    controller->getUserInfoWithEmail(QStringLiteral("a+b@example.com"));
    ASSERT_TRUE(delegate.waitFor("userInfoRetrieved"));
    EXPECT_EQ(delegate.lines(), QStringList({"setUserID 1001", "userInfoRetrieved state=1 userID=1001 "
                                                               "organizationID=501"}));
    EXPECT_EQ(controller->userName(), "Alex Bee");
    // requestsTo keeps the desk's recorded requests for one path, so this proves exactly one
    // search went out.
    const auto searches = requestsTo("/api/v2/users/search.json");
    ASSERT_EQ(searches.size(), 1u);
    // "+" and "@" are escaped: a raw "+" would reach the desk as a blank.
    EXPECT_EQ(searches[0].rawQuery, "query=a%2Bb%40example.com");
    // The search is signed in as the support account, not as the customer being looked up.
    EXPECT_TRUE(signedInAs(searches[0], FakeSupportDesk::supportEmail));
}

TEST_P(UserAnswers, EMailWithQueryCharactersReachesTheDeskIntact) {
    const QString email = QStringLiteral("x&y=1#z +w@example.com");
    // The expected id 2001 shows the desk numbers the added user itself even though 0 is passed; a
    // verified user with no organization gives state 0 and the text null.
    desk.addUser({0, "Odd", email.toStdString(), true, std::nullopt});
    controller->getUserInfoWithEmail(email);
    ASSERT_TRUE(delegate.waitFor("userInfoRetrieved"));
    EXPECT_TRUE(
        delegate.lines().last().startsWith("userInfoRetrieved state=0 userID=2001 organizationID=null"));
    // queryValue decodes the query, so matching the raw address proves "&", "=", "#", the space
    // and "+" each survived, rather than splitting the query or cutting it at a fragment.
    EXPECT_EQ(requestsTo("/api/v2/users/search.json").at(0).queryValue("query"), email.toStdString());
}

// One canned search answer, with the delegate line and the user name expected once the controller
// has read it.
struct UserCase {
    const char* name;
    const char* answer;
    const char* line; // after a first search found the customer
    const char* userName;
};

// Each case first runs a normal search that sets name "Alex Bee", user 1001 and organization 501,
// then answers a second search with the canned body. An organization given as text counts as none,
// a missing name gives an empty name, and an id of 9007199254740993 (2^53 + 1, which a double
// cannot hold) must keep every digit. A case whose user has no numeric id counts as no user.
TEST_P(UserAnswers, AnswerTable) {
    const UserCase cases[] = {
        {"verified", R"({"users":[{"id":7,"verified":true,"organization_id":77,"name":"V"}]})",
         "userInfoRetrieved state=0 userID=7 organizationID=77", "V"},
        {"not verified", R"({"users":[{"id":8,"verified":false,"organization_id":null,"name":"N"}]})",
         "userInfoRetrieved state=1 userID=8 organizationID=null", "N"},
        {"no organization key", R"({"users":[{"id":9,"verified":true,"name":"O"}]})",
         "userInfoRetrieved state=0 userID=9 organizationID=null", "O"},
        {"organization as text", R"({"users":[{"id":9,"verified":true,"organization_id":"12"}]})",
         "userInfoRetrieved state=0 userID=9 organizationID=null", ""},
        {"id past 2^53", R"({"users":[{"id":9007199254740993,"verified":false}]})",
         "userInfoRetrieved state=1 userID=9007199254740993 organizationID=null", ""},
        // No user: state 2, the earlier name and ids stay.
        {"empty users", R"({"users":[]})", "userInfoRetrieved state=2 userID=1001 organizationID=501",
         "Alex Bee"},
        {"users not an array", R"({"users":{}})", "userInfoRetrieved state=2 userID=1001 organizationID=501",
         "Alex Bee"},
        {"id as text", R"({"users":[{"id":"x","verified":true}]})",
         "userInfoRetrieved state=2 userID=1001 organizationID=501", "Alex Bee"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults are cleared first so that searchCustomer gets the desk's normal answer and only
        // the second search gets the canned one.
        desk.clearFaults();
        // A new controller per case keeps the ids and name of the previous case from carrying
        // over, so only the first search sets them.
        controller = makeController(settingsFor(desk));
        searchCustomer();
        desk.setFault("GET", "/api/v2/users/search.json", DeskFault{200, c.answer});
        controller->getUserInfoWithEmail(QStringLiteral("a+b@example.com"));
        ASSERT_TRUE(delegate.waitFor("userInfoRetrieved"));
        EXPECT_EQ(delegate.lines().last(), c.line);
        EXPECT_EQ(controller->userName(), c.userName);
    }
}

TEST_P(UserAnswers, NoEMailSendsNothing) {
    // The log is captured before the call, so its text covers what the call writes.
    const LogFile log;
    controller->getUserInfoWithEmail(std::nullopt);
    // settle lets pending events run, so a request or callback sent late would still be seen.
    settle();
    EXPECT_TRUE(desk.requests().empty());
    EXPECT_TRUE(delegate.lines().isEmpty());
    EXPECT_TRUE(log.text().contains("Contact Support: ZendeskController: Error no email entered"));
}

// Only a 2xx answer is applied: anything else but a client error is a failed connection.
TEST_P(UserFaults, SearchStatusTable) {
    // The padding makes a well-formed body of just over 9 MiB; the deep body is 10,000 nested
    // arrays, also well-formed.
    const std::string huge = R"({"users":[],"pad":")" + std::string(9 * 1024 * 1024, 'x') + "\"}";
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    // Only 404 and 401 count as client errors and give userInfoRetrievedFailed; the 500, the 302,
    // a 200 that is not JSON or is too large or too deep, a cut or silent connection and a slow
    // answer all give zendeskConnectionDidFail.
    const FaultCase cases[] = {
        {"404", DeskFault{404, R"({"error":"RecordNotFound"})"}, "userInfoRetrievedFailed"},
        {"401", DeskFault{401, R"({"error":"Couldn't authenticate you"})"}, "userInfoRetrievedFailed"},
        {"500", DeskFault{500, R"({"users":[]})"}, "zendeskConnectionDidFail"},
        {"302", DeskFault{302, ""}, "zendeskConnectionDidFail"},
        {"not JSON", DeskFault{200, "<html>maintenance</html>", "text/html"}, "zendeskConnectionDidFail"},
        {"over 8 MiB", DeskFault{200, huge}, "zendeskConnectionDidFail"},
        {"10,000 deep", DeskFault{200, deep}, "zendeskConnectionDidFail"},
        {"cut", DeskFault{std::nullopt, "", "application/json", {}, true}, "zendeskConnectionDidFail"},
        {"silent", DeskFault{std::nullopt, "", "application/json", {}, false, true},
         "zendeskConnectionDidFail"},
        // Slower than the transfer time-out of the test's controller (one second).
        {"slow", DeskFault{std::nullopt, "", "application/json", std::chrono::seconds(3)},
         "zendeskConnectionDidFail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's controller never found a user, so state 2 and organization null afterwards
        // show that a failure sets neither.
        delegate.clear();
        desk.setFault("GET", "/api/v2/users/search.json", c.fault);
        controller->getUserInfoWithEmail(QStringLiteral("a+b@example.com"));
        ASSERT_TRUE(delegate.waitFor(c.line));
        // Exactly one line: no setUserID and no second callback for the same failure.
        EXPECT_EQ(delegate.lines(), QStringList{c.line});
        EXPECT_EQ(controller->zendeskUserState(), 2);
        EXPECT_EQ(controller->organizationID(), "null");
    }
}

TEST_P(UserFaults, RedirectIsNotFollowed) {
    qrv::test::RawListener elsewhere(
        std::string("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n{\"users\":[]}"), "127.0.0.2");
    const std::string location =
        "http://127.0.0.2:" + std::to_string(elsewhere.port()) + "/api/v2/users/search.json";
    // A redirect that names another host, from a raw server that answers every request so.
    qrv::test::RawListener redirecting("HTTP/1.1 302 Found\r\nLocation: " + location +
                                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // The controller talks to the redirecting listener with the desk's own token, so only the
    // redirect can send it elsewhere.
    controller = makeController({QUrl(QStringLiteral("http://127.0.0.1:%1").arg(redirecting.port())),
                                 "support@example.com", QString::fromStdString(desk.token())});
    controller->getUserInfoWithEmail(QStringLiteral("a+b@example.com"));
    ASSERT_TRUE(delegate.waitFor("zendeskConnectionDidFail"));
    // No connection ever reached the second host, so the 302 was reported as a failure and not
    // followed.
    EXPECT_EQ(elsewhere.accepted(), 0u);
}

// An answer that comes after its controller is gone reaches no one.
TEST_P(UserFaults, AnswerAfterTheControllerIsGoneIsDropped) {
    desk.setFault("GET", "/api/v2/users/search.json",
                  DeskFault{std::nullopt, "", "application/json", std::chrono::milliseconds(300)});
    controller->getUserInfoWithEmail(QStringLiteral("a+b@example.com"));
    // Waiting for the desk to receive the request ensures the controller is destroyed while its
    // answer is still delayed.
    ASSERT_TRUE(desk.waitForRequests(1));
    controller.reset();
    // Events run for 600 ms, twice the 300 ms delay, so the late answer has arrived and been
    // handled by the time the lines are checked.
    const QDeadlineTimer deadline(std::chrono::milliseconds(600));
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_TRUE(delegate.lines().isEmpty());
}

TEST_P(UserFaults, PlainHttpToAnotherHostSendsNothing) {
    const LogFile log;
    // The .invalid top-level domain never resolves, and the log line shows the address is refused
    // as unusable, without a connection attempt.
    controller =
        makeController({QUrl("http://desk.example.invalid"), "support@example.com", "fake-secret-x"});
    controller->getUserInfoWithEmail(QStringLiteral("a+b@example.com"));
    ASSERT_TRUE(delegate.waitFor("zendeskConnectionDidFail"));
    EXPECT_TRUE(log.text().contains("The support desk's address is not usable: http://desk.example.invalid"));
}

TEST_P(UserCreation, NewUserIsAppliedInEitherShape) {
    // A created user is read the same way as a found one: setUserID 2001 first, then state 0 with
    // no organization.
    controller->createUserWithEmail(QStringLiteral("new+one@example.com"), QStringLiteral("New One"));
    ASSERT_TRUE(delegate.waitFor("newUserCreated"));
    EXPECT_EQ(delegate.lines(), QStringList({"setUserID 2001", "newUserCreated state=0 userID=2001 "
                                                               "organizationID=null"}));
    const auto posts = requestsTo("/api/v2/users.json");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_TRUE(signedInAs(posts[0], FakeSupportDesk::supportEmail));
    EXPECT_EQ(posts[0].header("Content-Type"), "application/json");
    const QJsonObject user = bodyOf(posts[0])["user"].toObject();
    // The POST body carries only name, email and verified set to true under "user".
    EXPECT_EQ(user, QJsonObject({{"name", "New One"}, {"email", "new+one@example.com"}, {"verified", true}}));
    // The desk really stored the user, not just the controller's view of it.
    ASSERT_TRUE(desk.userWithEmail("new+one@example.com"));
}

TEST_P(UserCreation, TakenEMailIsAClientError) {
    // The address belongs to the existing customer, so the desk's refusal is a client error and is
    // reported with the same line as a failed search.
    controller->createUserWithEmail(QStringLiteral("a+b@example.com"), QStringLiteral("Again"));
    ASSERT_TRUE(delegate.waitFor("userInfoRetrievedFailed"));
    EXPECT_EQ(delegate.lines(), QStringList{"userInfoRetrievedFailed"});
}

TEST_P(UserCreation, ServerErrorIsNoUser) {
    // A 503 counts as a failed connection even though its body parses as a users answer.
    desk.setFault("POST", "/api/v2/users.json", DeskFault{503, R"({"users":[]})"});
    controller->createUserWithEmail(QStringLiteral("n@example.com"), QStringLiteral("N"));
    ASSERT_TRUE(delegate.waitFor("zendeskConnectionDidFail"));
    EXPECT_EQ(delegate.lines(), QStringList{"zendeskConnectionDidFail"});
}

TEST_P(UserCreation, MissingArgumentsSendNothing) {
    const LogFile log;
    // Either argument missing is refused before any request; both calls log the same line and call
    // nothing on the delegate.
    controller->createUserWithEmail(std::nullopt, QStringLiteral("N"));
    controller->createUserWithEmail(QStringLiteral("n@example.com"), std::nullopt);
    settle();
    EXPECT_TRUE(desk.requests().empty());
    EXPECT_TRUE(delegate.lines().isEmpty());
    EXPECT_TRUE(log.text().contains("Contact Support: ZendeskController: Error no email or login entered"));
}

TEST_P(Verification, VerifiesTheUserTheSearchFound) {
    // The search supplies user 1001, and the PUT goes to that id, not to anything derived from the
    // address given here.
    searchCustomer();
    controller->verifyUserWithEmail(QStringLiteral("a+b@example.com"));
    ASSERT_TRUE(delegate.waitFor("userHasBeenVerified"));
    const auto puts = requestsTo("/api/v2/users/1001.json");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].method, "PUT");
    EXPECT_TRUE(signedInAs(puts[0], FakeSupportDesk::supportEmail));
    // The body sets only verified, and the desk's stored customer is verified afterwards.
    EXPECT_EQ(bodyOf(puts[0]), QJsonObject({{"user", QJsonObject{{"verified", true}}}}));
    EXPECT_TRUE(desk.user(FakeSupportDesk::customerID)->verified);
    // Verification leaves the state to the next search.
    EXPECT_EQ(controller->zendeskUserState(), 1);
}

TEST_P(Verification, FailuresAreReported) {
    // Unlike a search, a 404 when verifying is reported as a failed connection, just like a 500 or
    // a desk that never answers.
    for (const auto& fault : {DeskFault{404, "{}"}, DeskFault{500, "{}"},
                              DeskFault{std::nullopt, "", "application/json", {}, false, true}}) {
        delegate.clear();
        // The wildcard path makes the fault apply whatever user id the PUT names.
        desk.setFault("PUT", "/api/v2/users/*", fault);
        controller->verifyUserWithEmail(QStringLiteral("a+b@example.com"));
        ASSERT_TRUE(delegate.waitFor("zendeskConnectionDidFail"));
        EXPECT_EQ(delegate.lines(), QStringList{"zendeskConnectionDidFail"});
    }
}

TEST_P(Verification, NoEMailSendsNothing) {
    controller->verifyUserWithEmail(std::nullopt);
    // settle gives a late request time to appear before the desk's log is checked.
    settle();
    EXPECT_TRUE(desk.requests().empty());
}

// Every suite runs once per desk answer shape, documented and part, with shapeName naming each
// run.
INSTANTIATE_TEST_SUITE_P(Shapes, UserAnswers, testing::Values(DeskShape::documented, DeskShape::part),
                         shapeName);
INSTANTIATE_TEST_SUITE_P(Shapes, UserFaults, testing::Values(DeskShape::documented, DeskShape::part),
                         shapeName);
INSTANTIATE_TEST_SUITE_P(Shapes, UserCreation, testing::Values(DeskShape::documented, DeskShape::part),
                         shapeName);
INSTANTIATE_TEST_SUITE_P(Shapes, Verification, testing::Values(DeskShape::documented, DeskShape::part),
                         shapeName);

} // namespace
} // namespace desktest
