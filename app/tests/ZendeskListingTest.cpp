// The support-desk client's ticket listing (customer pages, organization, cc) against the fake desk.
#include "SupportDeskTestSupport.h"

namespace desktest {
namespace {

using Listing = DeskTest;
using ListingFaults = DeskTest;

// Collects each related ticket's ticketID as text in the controller's order, so comparisons check
// order as well as membership.
QStringList ticketIDs(const ZendeskController& c) {
    QStringList ids;
    for (const auto& t : c.relatedTickets()) {
        ids.append(t.value("ticketID").toString());
    }
    return ids;
}

// The controller chains the customer's request pages, the organization's tickets and the tickets
// the customer is copied on, then reports the merged list once with its count.
TEST_P(Listing, MergesTheThreeListingsNewestFirstAndOnce) {
    // Looking the customer up first gives the controller a user and an organization; without it
    // the chain stops after the customer's pages, as WithoutUserTheChainEndsAfterTheCustomerPages
    // shows.
    searchCustomer();
    controller->getTicketsWithCustomerEmail(QStringLiteral("a+b@example.com"));
    ASSERT_TRUE(delegate.waitFor("ticketListingRetrieved"));
    EXPECT_EQ(delegate.lines(), QStringList{"ticketListingRetrieved count=3"});
    EXPECT_EQ(ticketIDs(*controller), QStringList({"3102", "3103", "3101"}));
    const auto& first = controller->relatedTickets().at(0);
    // A listed ticket keeps only these five keys: the id becomes a number, and the application tag
    // is an empty string when the ticket carries none.
    EXPECT_EQ(first, QVariantMap({{"selected", false},
                                  {"subject", "Audio out of sync"},
                                  {"ticketID", qint64(3102)},
                                  {"updated_at", "2026-11-05T08:30:00Z"},
                                  {"zendeskApplicationTag", ""}}));
    EXPECT_EQ(controller->relatedTickets().at(1).value("zendeskApplicationTag"), "sendaro");

    // Each recorded request is rebuilt as path plus query so the exact order is checked: both
    // customer pages, then the organization, then the cc listing.
    QStringList seen;
    for (const auto& r : desk.requests()) {
        seen.append(QString::fromStdString(r.path + (r.rawQuery.empty() ? "" : "?" + r.rawQuery)));
    }
    EXPECT_EQ(seen,
              QStringList({"/api/v2/requests.json", "/api/v2/requests.json?page=2",
                           "/api/v2/organizations/501/tickets.json", "/api/v2/users/1001/tickets/ccd.json"}));
    // The customer's pages go out signed in as the customer, the organization listing as the
    // support account.
    const auto pages = requestsTo("/api/v2/requests.json");
    EXPECT_TRUE(signedInAs(pages.at(0), "a+b@example.com"));
    EXPECT_TRUE(signedInAs(pages.at(1), "a+b@example.com"));
    EXPECT_TRUE(signedInAs(requestsTo("/api/v2/organizations/501/tickets.json").at(0),
                           FakeSupportDesk::supportEmail));
}

// Without an organization the cc listing follows at once; a ticket listed as the customer's
// and as copied is listed once; closed, solved and status-less tickets never enter.
TEST_P(Listing, WithoutOrganizationTheCcListingFollows) {
    const long long solo = desk.addUser({0, "Solo", "solo@example.com", true, std::nullopt});
    qrv::test::DeskTicket own;
    own.requesterId = solo;
    own.subject = "Own";
    own.ccIds = {solo};
    const long long ownId = desk.addTicket(own);
    // Three copies that differ only in status (closed, solved, empty) must all be left out,
    // leaving ownId alone.
    for (const char* status : {"closed", "solved", ""}) {
        qrv::test::DeskTicket gone = own;
        gone.status = status;
        desk.addTicket(gone);
    }
    controller->getUserInfoWithEmail(QStringLiteral("solo@example.com"));
    ASSERT_TRUE(delegate.waitFor("userInfoRetrieved"));
    // With no organization the controller holds the text "null"; the check below shows that no
    // organization URL is built from it.
    EXPECT_EQ(controller->organizationID(), "null");
    // Cleared after the user lookup so that only the listing's own requests are counted.
    desk.clearRequests();
    controller->getTicketsWithCustomerEmail(QStringLiteral("solo@example.com"));
    ASSERT_TRUE(delegate.waitFor("ticketListingRetrieved"));
    // The own ticket is both the user's and copied to the user, yet it appears once.
    EXPECT_EQ(ticketIDs(*controller), QStringList{QString::number(ownId)});
    EXPECT_TRUE(requestsTo("/api/v2/organizations/null/tickets.json").empty());
    EXPECT_EQ(requestsTo("/api/v2/users/" + std::to_string(solo) + "/tickets/ccd.json").size(), 1u);
}

TEST_P(Listing, WithoutEMailEndsAtOnce) {
    // Captures log output from here on, so the missing-email message can be checked.
    const LogFile log;
    controller->getTicketsWithCustomerEmail(std::nullopt);
    // Said before any event runs: the window's progress stops at once.
    EXPECT_EQ(delegate.lines(), QStringList{"ticketListingRetrieved count=0"});
    EXPECT_TRUE(log.text().contains("Contact Support: ZendeskController: Error no email entered"));
    EXPECT_TRUE(desk.requests().empty());
}

// No customer search was run, so the controller has no user to ask about: the two customer pages,
// with two tickets, are the only requests.
TEST_P(Listing, WithoutUserTheChainEndsAfterTheCustomerPages) {
    controller->getTicketsWithCustomerEmail(QStringLiteral("a+b@example.com"));
    ASSERT_TRUE(delegate.waitFor("ticketListingRetrieved"));
    EXPECT_EQ(delegate.lines(), QStringList{"ticketListingRetrieved count=2"});
    EXPECT_EQ(desk.requests().size(), 2u);
}

TEST_P(Listing, StopsAfterAHundredPages) {
    // With one ticket per page and over a hundred tickets, the pages never run out before the
    // limit; the controller must stop at exactly 100 page requests, and the wait is raised to 60
    // seconds for that many round trips.
    desk.setPageSize(1);
    for (int i = 0; i < 105; ++i) {
        qrv::test::DeskTicket t;
        t.requesterId = FakeSupportDesk::customerID;
        t.subject = "Many";
        desk.addTicket(t);
    }
    controller->getTicketsWithCustomerEmail(QStringLiteral("a+b@example.com"));
    ASSERT_TRUE(delegate.waitFor("ticketListingRetrieved", std::chrono::seconds(60)));
    EXPECT_EQ(requestsTo("/api/v2/requests.json").size(), 100u);
}

// A next page that is not the desk's own (another host, port or scheme) or one already read
// ends the customer listing: the customer's credentials go nowhere else.
TEST_P(ListingFaults, NextPageOnlyOnTheDesk) {
    // A listener on a second loopback host counts connections; zero accepted at the end shows that
    // no page request went there.
    qrv::test::RawListener elsewhere(std::nullopt, "127.0.0.2");
    const std::string other =
        "http://127.0.0.2:" + std::to_string(elsewhere.port()) + "/api/v2/requests.json?page=2";
    // The desk's host, but a port nothing listens on.
    const std::string otherPort =
        "http://127.0.0.1:" + std::to_string(qrv::test::closedPort()) + "/api/v2/requests.json?page=2";
    // The desk's host and port but https, so only the scheme differs.
    const std::string https =
        "https://127.0.0.1:" + std::to_string(desk.port()) + "/api/v2/requests.json?page=2";
    // The first page's own URL, already read, which would otherwise make the listing loop.
    const std::string same = desk.baseURL() + "/api/v2/requests.json";
    for (const auto& next : {other, otherPort, https, same}) {
        SCOPED_TRACE(next);
        delegate.clear();
        desk.clearRequests();
        // Every first page holds one open ticket and points next_page at the candidate; each case
        // must end after that single request with a count of 1.
        const std::string page = R"({"requests":[{"id":1,"status":"open"}],"next_page":")" + next + "\"}";
        desk.setFault("GET", "/api/v2/requests.json", DeskFault{200, page});
        controller->getTicketsWithCustomerEmail(QStringLiteral("a+b@example.com"));
        ASSERT_TRUE(delegate.waitFor("ticketListingRetrieved"));
        EXPECT_EQ(delegate.lines(), QStringList{"ticketListingRetrieved count=1"});
        EXPECT_EQ(desk.requests().size(), 1u);
    }
    EXPECT_EQ(elsewhere.accepted(), 0u);
}

// Whatever a step of the chain gets, the chain goes on and ends with one listing call.
TEST_P(ListingFaults, EveryStepFailureStillEndsTheListing) {
    const struct {
        const char* path;
        int count; // tickets listed when that step fails
    } steps[] = {{"/api/v2/requests.json", 3},
                 {"/api/v2/organizations/501/tickets.json", 3},
                 {"/api/v2/users/1001/tickets/ccd.json", 3}};
    // A 404, a 500 whose body lists an open ticket, a 200 that is not JSON, a cut connection and
    // an unanswered request (the same two faults the ticket tests call kCut and kSilent).
    const DeskFault faults[] = {
        DeskFault{404, "{}"}, DeskFault{500, R"({"requests":[{"id":1,"status":"open"}]})"},
        DeskFault{200, "not json", "text/plain"}, DeskFault{std::nullopt, "", "application/json", {}, true},
        DeskFault{std::nullopt, "", "application/json", {}, false, true}};
    searchCustomer();
    for (const auto& step : steps) {
        for (const auto& fault : faults) {
            // Faults without a status show as 0 in the trace.
            SCOPED_TRACE(std::string(step.path) + " " + std::to_string(fault.status.value_or(0)));
            delegate.clear();
            desk.clearFaults();
            desk.setFault("GET", step.path, fault);
            // The count stays 3 even for the 500 whose body holds ticket 1: a failed step's body
            // adds no ticket.
            controller->getTicketsWithCustomerEmail(QStringLiteral("a+b@example.com"));
            ASSERT_TRUE(delegate.waitFor("ticketListingRetrieved"));
            EXPECT_EQ(delegate.linesStartingWith("ticketListingRetrieved").size(), 1);
            // The customer's own pages fail: the organization listing still brings all three.
            EXPECT_EQ(controller->relatedTickets().size(), step.count);
        }
    }
}

TEST_P(ListingFaults, WrongTypesReadAsAbsent) {
    // Every field has a wrong type: a string id, a numeric subject, an array date, custom fields
    // with a string id and a bare number, a bare number standing as a request, and a numeric
    // next_page.
    desk.setFault("GET", "/api/v2/requests.json",
                  DeskFault{200, R"({"requests":[{"id":"x","status":"open","subject":5,"updated_at":[],
                        "custom_fields":[{"id":"246855","value":"no"},7]},3,{"status":"open","id":2}],
                        "next_page":17})"});
    controller->getTicketsWithCustomerEmail(QStringLiteral("a+b@example.com"));
    ASSERT_TRUE(delegate.waitFor("ticketListingRetrieved"));
    // The bare number is dropped while both objects stay: the first with no id, subject or date,
    // the second with id 2.
    ASSERT_EQ(controller->relatedTickets().size(), 2);
    // Dated entries first; undated ones keep their order.
    EXPECT_EQ(controller->relatedTickets().at(0),
              QVariantMap({{"selected", false}, {"zendeskApplicationTag", ""}}));
    EXPECT_EQ(controller->relatedTickets().at(1).value("ticketID"), qint64(2));
}

// Every test runs once per desk shape, each run labelled by shapeName.
INSTANTIATE_TEST_SUITE_P(Shapes, Listing, testing::Values(DeskShape::documented, DeskShape::part), shapeName);
INSTANTIATE_TEST_SUITE_P(Shapes, ListingFaults, testing::Values(DeskShape::documented, DeskShape::part),
                         shapeName);

} // namespace
} // namespace desktest
