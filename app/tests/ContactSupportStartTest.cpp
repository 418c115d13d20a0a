/*
 * Tests the contact-support window's start screen. It checks how the screen's desk reachability
 * check (a HEAD request to the desk's root) decides whether the help centre opens or the contact
 * road goes on to the incident form. The fixture builds a controller against a fake desk or web
 * server, shows the window, and then clears recorded alerts and opened pages. Tests drive the
 * screen through the road buttons and their warning sheets. They wait for one of three outcomes:
 * an alert, an opened page, or the switch to the incident-info state.
 */
#include "ContactSupportTestSupport.h"
#include "ContactSupportView.h"
#include "ContactSupportWindowController.h"
#include "FakeSupportDesk.h"
#include "FakeWebServer.h"
#include "IncidentInfoView.h"
#include "MainView.h"
#include "SupportDeskCheck.h"

#include <QDesktopServices>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QTextDocument>

namespace {

using qrv::test::FakeSupportDesk;
using supporttest::presenter;

// The fake desk reports its base address as a std::string; this wraps it as the QUrl the
// environment expects.
QUrl deskURL(const FakeSupportDesk& desk) {
    return QUrl(QString::fromStdString(desk.baseURL()));
}

// Counts only HEAD requests for the root path, which are the screen's desk checks; each true
// comparison adds one.
std::size_t headRequests(const FakeSupportDesk& desk) {
    std::size_t count = 0;
    for (const auto& request : desk.requests()) {
        count += request.method == "HEAD" && request.path == "/";
    }
    return count;
}

class StartScreen : public ::testing::Test {
protected:
    // Builds the environment from the fixture's services with this desk and a check timeout, which
    // the failure tests shorten to one second.
    void open(const QUrl& desk, int timeoutMs = 2000) {
        auto environment = supporttest::environmentFor(services.services, desk);
        environment.deskCheckTimeoutMs = timeoutMs;
        open(std::move(environment));
    }
    void open(ContactSupportEnvironment environment) {
        // Assigning a new controller destroys any previous window, so one test can reopen with a
        // new desk.
        controller = ContactSupportWindowControllerObjCBridge::makeContactSupportWindowController(
            services.defaults, std::move(environment));
        controller->showWindow();
        // Cleared after the window is shown, so anything raised while opening is not counted as an
        // outcome.
        presenter().requests.clear();
        urls.opened.clear();
    }
    MainView* main() const { return controller->mainView(); }
    ContactSupportView* start() const { return main()->contactSupportView(); }
    QWidget* window() const { return controller->window(); }
    // Clicks a road's button and, when the road warns first, answers the warning.
    void takeRoad(const QString& button, const QString& warningAnswer = "OK") {
        main()->findChild<QAbstractButton*>(button)->click();
        if (button != "Check Help Center") {
            supporttest::clickSheetButton(window(), warningAnswer);
        }
    }
    bool waitForOutcome() {
        // Any one of the three outcomes ends the wait; which one happened is checked by the
        // caller.
        return supporttest::waitFor([&] {
            return !presenter().requests.empty() || !urls.opened.isEmpty() ||
                   main()->supportViewState() == SupportViewState::incidentInfo;
        });
    }
    // How many desk checks of the start screen shown now were answered from here on; counted
    // before the screen's own handling of the answer is done.
    std::shared_ptr<int> countAnsweredChecks() const {
        // Shared ownership lets the counter outlive this call while the connection keeps
        // increasing it.
        auto count = std::make_shared<int>(0);
        auto* network = start()->deskCheck()->findChild<QNetworkAccessManager*>();
        // The start view is the connection's context, so the counter stops changing once that view
        // is destroyed.
        QObject::connect(network, &QNetworkAccessManager::finished, start(), [count] { ++*count; });
        return count;
    }
    QString alertText() const {
        // An empty string stands for "no alert", which keeps failed comparisons readable.
        return presenter().requests.empty() ? QString() : presenter().requests.back().message;
    }

    supporttest::TestServices services;
    supporttest::UrlRecorder urls;
    std::unique_ptr<ContactSupportWindowController> controller;
};

TEST_F(StartScreen, DeskStatusDecidesBothRoads) {
    FakeSupportDesk desk;
    // Only status 200 counts as reachable; 204, 404 and 500 all give the same server-response
    // error.
    for (int status : {200, 204, 404, 500}) {
        SCOPED_TRACE(status);
        desk.setRootStatus(status);
        open(deskURL(desk));
        takeRoad("Check Help Center");
        ASSERT_TRUE(waitForOutcome());
        if (status == 200) {
            // On success, the help centre opens on the desk's port under /hc/en-us with the https
            // scheme.
            EXPECT_EQ(urls.opened,
                      QList<QUrl>{QUrl(QString("https://127.0.0.1:%1/hc/en-us").arg(desk.port()))});
            EXPECT_TRUE(presenter().requests.empty());
        } else {
            EXPECT_TRUE(urls.opened.isEmpty());
            EXPECT_EQ(presenter().requests.back().title, "Error!");
            EXPECT_EQ(alertText(), "Unexpected server response.");
        }
        EXPECT_EQ(main()->supportViewState(), SupportViewState::contactSupport);

        presenter().requests.clear();
        urls.opened.clear();
        // The option is set to collect logs first, so a successful contact road must switch it
        // back to contact support.
        main()->setSupportOption(SupportOption::collectLogs);
        takeRoad("Contact Quorvel Support");
        ASSERT_TRUE(waitForOutcome());
        if (status == 200) {
            EXPECT_EQ(main()->supportViewState(), SupportViewState::incidentInfo);
            EXPECT_EQ(main()->supportOption(), SupportOption::contactSupport);
            ASSERT_NE(main()->incidentInfoView(), nullptr);
            EXPECT_EQ(main()->incidentInfoView()->supportOption(), SupportOption::contactSupport);
        } else {
            EXPECT_EQ(alertText(), "Unexpected server response.");
            EXPECT_EQ(main()->supportViewState(), SupportViewState::contactSupport);
            // On failure the screen stays put and the earlier collect option is left unchanged.
            EXPECT_EQ(main()->supportOption(), SupportOption::collectLogs);
        }
    }
}

TEST_F(StartScreen, TransportFailuresShowTheirOwnTextAndKeepTheScreen) {
    qrv::test::FakeWebServer loop;
    // The root redirects to itself, so following redirects never ends.
    loop.route("HEAD", "/", qrv::test::RouteScript(302, "", "text/plain", {}, false, {{"Location", "/"}}));
    FakeSupportDesk silent;
    qrv::test::DeskFault silence;
    // The silent desk accepts the request but never answers, so only the check timeout ends it.
    silence.silence = true;
    silent.setFault("HEAD", "/", silence);
    const int closedPort = qrv::test::closedPort();
    const struct {
        const char* name;
        QUrl desk;
        const char* text;
    } rows[] = {
        {"redirect loop", QUrl(QString::fromStdString(loop.baseURL())), nullptr},
        {"silence", deskURL(silent), "The request timed out."},
        {"nothing listening", QUrl(QString("http://127.0.0.1:%1").arg(closedPort)), nullptr},
        {"no such host", QUrl("https://nohost.invalid"), nullptr},
        {"a blank in the host", QUrl("https://help desk.example"),
         "The operation couldn’t be completed. (Invalid URL error 400.)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        open(row.desk, 1000);
        takeRoad("Contact Quorvel Support");
        ASSERT_TRUE(waitForOutcome());
        ASSERT_EQ(presenter().requests.size(), 1u);
        EXPECT_EQ(presenter().requests.back().title, "Error!");
        EXPECT_FALSE(alertText().isEmpty());
        EXPECT_NE(alertText(), "Unexpected server response.");
        if (row.text) {
            EXPECT_EQ(alertText(), row.text);
        }
        EXPECT_EQ(main()->supportViewState(), SupportViewState::contactSupport);
    }
}

TEST_F(StartScreen, WithoutAHelpCentreAddressTheDeskCannotBeFormed) {
    // A null help-centre value leaves no desk address, so the check fails before any request with
    // an invalid-URL error.
    supporttest::TestServices noDesk({{"QRVHelpCenterURL", QVariant()}});
    open(ContactSupportEnvironment::from(noDesk.services));
    takeRoad("Check Help Center");
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(alertText(), "The operation couldn’t be completed. (Invalid URL error 400.)");
    EXPECT_TRUE(urls.opened.isEmpty());
}

TEST_F(StartScreen, WarningGuardsOnlyTheLogsRoads) {
    FakeSupportDesk desk;
    open(deskURL(desk));
    // Cancelling either logs road's warning must send no desk check at all.
    takeRoad("Contact Quorvel Support", "Cancel");
    takeRoad("Collect Logs Locally", "Cancel");
    // The short wait gives a wrongly started check time to reach the fake desk.
    QTest::qWait(200);
    EXPECT_EQ(headRequests(desk), 0u) << "a cancelled warning sends nothing";
    EXPECT_EQ(main()->supportViewState(), SupportViewState::contactSupport);

    takeRoad("Check Help Center");
    // The help centre road shows no warning sheet and sends exactly one check.
    EXPECT_EQ(supporttest::sheetOn(window()), nullptr) << "the help centre warns of nothing";
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(headRequests(desk), 1u);
}

TEST_F(StartScreen, CollectRoadNeedsNoDesk) {
    // Nothing listens at this address; the collect road changes state at once, with no wait,
    // because it makes no desk check.
    open(QUrl("http://127.0.0.1:9"));
    takeRoad("Collect Logs Locally");
    EXPECT_EQ(main()->supportViewState(), SupportViewState::incidentInfo);
    EXPECT_EQ(main()->supportOption(), SupportOption::collectLogs);
    EXPECT_EQ(main()->incidentInfoView()->supportOption(), SupportOption::collectLogs);
    // The collect road's form has no toggle for collecting logs.
    EXPECT_EQ(main()->incidentInfoView()->collectLogsToggle(), nullptr);
}

// A check answered after the user took the collect road must not turn that form into the
// contact road; one answered to a closed window shows nothing.
TEST_F(StartScreen, LateAnswersAreDropped) {
    FakeSupportDesk desk;
    qrv::test::DeskFault slow;
    // The 700 ms delay lets both road clicks happen before the check is answered.
    slow.delay = std::chrono::milliseconds(700);
    desk.setFault("HEAD", "/", slow);
    open(deskURL(desk));
    auto answered = countAnsweredChecks();
    takeRoad("Contact Quorvel Support");
    takeRoad("Collect Logs Locally");
    ASSERT_EQ(main()->supportOption(), SupportOption::collectLogs);
    // The counter fires before the screen handles the answer, so the state checks that follow see
    // the handled result of that late answer.
    ASSERT_TRUE(supporttest::waitFor([&] { return *answered == 1; }, 30000));
    EXPECT_EQ(main()->supportViewState(), SupportViewState::incidentInfo);
    EXPECT_EQ(main()->supportOption(), SupportOption::collectLogs);
    EXPECT_EQ(main()->incidentInfoView()->supportOption(), SupportOption::collectLogs);

    // A 500 answer would normally raise an alert; with the window closed first, it must raise
    // nothing.
    desk.setRootStatus(500);
    open(deskURL(desk));
    answered = countAnsweredChecks();
    takeRoad("Check Help Center");
    window()->close();
    ASSERT_TRUE(supporttest::waitFor([&] { return *answered == 1; }, 30000));
    EXPECT_TRUE(presenter().requests.empty());
    EXPECT_TRUE(urls.opened.isEmpty());
    // The controller is destroyed while the fake desk is still alive.
    controller.reset();
}

// With no web browser, the help centre and the guidance's links are not lost in silence: each
// click tells the user once, with the address.
TEST_F(StartScreen, WithoutABrowserTheAddressIsShown) {
    FakeSupportDesk desk;
    open(deskURL(desk));
    // With the https handler removed, both the help centre and a guidance link fail to open and
    // turn into alerts.
    QDesktopServices::unsetUrlHandler("https");
    takeRoad("Check Help Center");
    ASSERT_TRUE(waitForOutcome());
    emit start()->guidanceLabel()->linkActivated("https://maker.example/support/downloads");
    ASSERT_TRUE(supporttest::waitFor([&] { return presenter().requests.size() == 2u; }));
    // The recorder is registered again so later tests capture opened pages.
    QDesktopServices::setUrlHandler("https", &urls, "record");
    const QString pages[] = {QString("https://127.0.0.1:%1/hc/en-us").arg(desk.port()),
                             "https://maker.example/support/downloads"};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(presenter().requests[i].title, "No web browser could be opened.");
        EXPECT_EQ(presenter().requests[i].selectableText, pages[i]);
    }
    EXPECT_TRUE(urls.opened.isEmpty());
    // A failed browser launch leaves the start screen in place.
    EXPECT_EQ(main()->supportViewState(), SupportViewState::contactSupport);
}

TEST_F(StartScreen, GuidanceHasThreeParagraphsAndThreeSecureLinks) {
    supporttest::TestServices site({{"QRVMakerWebURL", "https://maker.example"},
                                    {"QRVYouTubeChannelURL", "https://video.example/@maker"}});
    open(supporttest::environmentFor(site.services, QUrl("https://desk.example")));
    QTextDocument document;
    // The guidance is Markdown; parsing it gives the paragraph count and the link targets as HTML.
    document.setMarkdown(start()->guidanceLabel()->text());
    EXPECT_EQ(document.blockCount(), 3);
    const QString html = document.toHtml();
    for (const char* link : {"https://desk.example/", "https://maker.example/support/downloads",
                             "https://video.example/@maker"}) {
        EXPECT_TRUE(html.contains(QString("href=\"%1\"").arg(link))) << link;
    }
    emit start()->guidanceLabel()->linkActivated("https://maker.example/support/downloads");
    // Only the https guidance link opens; the file URL and the plain-http link are ignored.
    emit start()->guidanceLabel()->linkActivated("file:///etc/passwd");
    emit start()->guidanceLabel()->linkActivated("http://maker.example/");
    EXPECT_EQ(urls.opened, QList<QUrl>{QUrl("https://maker.example/support/downloads")});
}

} // namespace

// Runs the tests through the shared support helper.
int main(int argc, char** argv) {
    return supporttest::runTests(argc, argv);
}
