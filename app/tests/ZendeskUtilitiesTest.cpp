// The support-desk client's text utilities, tags, scans and settings; no desk needed.
#include "Bundle.h"
#include "ShellTestSupport.h"
#include "SupportDeskTestSupport.h"
#include "UserDefaults.h"
#include "ZendeskText.h"

#include "QRVAlertUtilities.h"

#include <QTemporaryDir>

namespace desktest {
namespace {

// Builds controllers against an address these tests never need to reach, with a fixed token and an
// application info carrying the given OS version; the delegate records every callback.
class Utilities : public testing::Test {
protected:
    ZendeskController makeController(const QString& osVersion = QStringLiteral("12.6")) {
        delegate.setApplicationInfo(applicationInfo(osVersion));
        return ZendeskController(&delegate, {QUrl("https://desk.example.com"), "support@example.com", token});
    }
    const QString token = QStringLiteral("fake-secret-utilities");
    RecordingDeskDelegate delegate;
};

TEST_F(Utilities, EncodeStringForPost) {
    // Newlines become <br>, double quotes single quotes and tabs spaces; a backslash becomes "|"
    // unless it comes before n or t or ends the text, so for backslash, backslash, n only the
    // first is replaced. A carriage return is kept, and no text gives an empty string.
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, ""},
        {"a\n\"b\"\tc", "a<br>'b' c"},
        {"a\\b", "a|b"},
        {"a\\n and \\t", "a\\n and \\t"},
        {"ends \\", "ends \\"},
        {"\\\\n", "|\\n"},
        // Markup stays as typed: the desk shows it as HTML.
        {"a<b & <b>c</b>", "a<b & <b>c</b>"},
        {"\r\n", "\r<br>"},
    };
    for (const auto& [text, encoded] : cases) {
        SCOPED_TRACE(text.value_or("(none)").toStdString());
        EXPECT_EQ(ZendeskController::encodeStringForPost(text), encoded);
        // Encoding the result again changes nothing, so text already encoded may be passed through
        // twice.
        EXPECT_EQ(ZendeskController::encodeStringForPost(encoded), encoded);
    }
}

TEST_F(Utilities, EscapeStringKeepsOnlyUnreserved) {
    // Only letters, digits, "-", "_", "." and "~" stay; a space becomes %20, not "+", and "%"
    // itself is escaped.
    EXPECT_EQ(ZendeskController::escapeString("l&g s+#=?/%.zip"), "l%26g%20s%2B%23%3D%3F%2F%25.zip");
    EXPECT_EQ(ZendeskController::escapeString("A-z_0.9~"), "A-z_0.9~");
    // Text outside ASCII is escaped byte by byte as UTF-8, giving two escapes for this one letter.
    EXPECT_EQ(ZendeskController::escapeString(QString::fromUtf8("é")), "%C3%A9");
}

TEST_F(Utilities, ValueForCurlKey) {
    const LogFile log;
    auto controller = makeController();
    // The value is whatever follows the key up to the separator or the end of the text; a missing
    // key gives an empty string.
    EXPECT_EQ(controller.valueForCurlKey("id=", "name=x", ';'), "");
    EXPECT_EQ(controller.valueForCurlKey("id=", "a id=42;b", ';'), "42");
    EXPECT_EQ(controller.valueForCurlKey("id=", "a id=42", ';'), "42");
    // An ordinary scan logs nothing.
    EXPECT_FALSE(log.text().contains("Avoid infinite loop"));
    const QString longText = "k" + QString(200000, 'x');
    // After key "k" come 200,000 characters, so the scan stops at its bound, returns scanBound - 1
    // characters and logs that it stopped.
    EXPECT_EQ(controller.valueForCurlKey("k", longText, ';').size(), ZendeskText::scanBound - 1);
    EXPECT_TRUE(log.text().contains("Contact Support: ZendeskController: Avoid infinite loop"));
}

TEST_F(Utilities, TextScansCallTheDelegateAtOnce) {
    auto controller = makeController();
    // Each handler calls the delegate before returning: the token comes from the upload JSON, the
    // ticket id from the number in the Location path, and the verification handler reports
    // newUserCreated even for an empty object.
    controller.filesUploaded(R"({"upload":{"token":"abc123","attachment":{}}})");
    controller.ticketSent("Location: https://desk.example.com/api/v2/requests/4711.json");
    controller.requestUserVerificationWithUserUniqueIDRetrieved("{}");
    EXPECT_EQ(delegate.lines(),
              QStringList({"filesUploadedWithToken abc123",
                           "zendeskTicketSentSuccessFullyWithTicketUniqueID 4711", "newUserCreated"}));
}

// Commands run without a shell: what looks like a second command is an argument of the first.
TEST_F(Utilities, SendCommandRunsOneProgramAndHandsItsOutputOnOnce) {
    QTemporaryDir dir;
    const QString marker = dir.filePath("touched");
    auto controller = makeController();
    // Without a shell, "; touch" and the marker path are just more arguments to echo, whose output
    // still holds the ticket URL that gives 4711.
    controller.sendCommand("echo https://desk.example.com/api/v2/requests/4711.json; touch " + marker, {},
                           &ZendeskController::ticketSent);
    controller.sendCommand("echo \"a; touch " + marker + "\"", {},
                           &ZendeskController::requestUserVerificationWithUserUniqueIDRetrieved);
    QFile answer(dir.filePath("answer.json"));
    ASSERT_TRUE(answer.open(QIODevice::WriteOnly));
    answer.write(R"({"upload":{"token":"abc123"}})");
    answer.close();
    // A tab is a space; the working directory is the one given.
    controller.sendCommand("cat\tanswer.json", dir.path(), &ZendeskController::filesUploaded);
    // A waitFor may find a line that arrived earlier, so waiting in this order covers any order of
    // finishing.
    ASSERT_TRUE(delegate.waitFor("zendeskTicketSentSuccessFullyWithTicketUniqueID"));
    ASSERT_TRUE(delegate.waitFor("filesUploadedWithToken"));
    ASSERT_TRUE(delegate.waitFor("newUserCreated"));
    // Delivering what is still queued before counting lets a repeated answer show up as a second
    // line.
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.linesStartingWith("zendeskTicketSentSuccessFullyWithTicketUniqueID"),
              QStringList{"zendeskTicketSentSuccessFullyWithTicketUniqueID 4711"});
    EXPECT_EQ(delegate.linesStartingWith("filesUploadedWithToken"),
              QStringList{"filesUploadedWithToken abc123"});
    EXPECT_EQ(delegate.linesStartingWith("newUserCreated"), QStringList{"newUserCreated"});
    // The marker never appeared, so no touch ran in any of the commands.
    EXPECT_FALSE(QFile::exists(marker));
}

// Standard input is empty, a command that does not end is stopped at the limit, and one that
// cannot start still ends: each hands on once, with what it wrote, after sendCommand returned.
TEST_F(Utilities, SendCommandEndsOnceWhateverTheCommandDoes) {
    // The ten-minute limits never decide a case: cat ends on its empty standard input, the missing
    // program and the blank commands cannot start, and only sleep is stopped by its 300 ms limit.
    const std::pair<const char*, std::chrono::milliseconds> cases[] = {
        // Reads its standard input to the end: only an empty one ends it before the limit.
        {"cat", std::chrono::minutes(10)},
        {"sleep 60", std::chrono::milliseconds(300)},
        {"/nonexistent/program", std::chrono::minutes(10)},
        {"", std::chrono::minutes(10)},
        {" \t ", std::chrono::minutes(10)},
    };
    auto controller = makeController();
    for (const auto& [command, limit] : cases) {
        SCOPED_TRACE(command);
        delegate.clear();
        // One controller serves every case, so the limit is set anew each time.
        controller.setCommandTimeLimit(limit);
        controller.sendCommand(QString::fromLatin1(command), {}, &ZendeskController::filesUploaded);
        EXPECT_TRUE(delegate.lines().isEmpty()) << "answered inside sendCommand";
        ASSERT_TRUE(delegate.waitFor("filesUploadedWithToken", std::chrono::seconds(30)));
        // Delivers what is still queued: a second answer would be.
        QCoreApplication::processEvents();
        // Every ending hands on empty output, so the token is blank.
        EXPECT_EQ(delegate.lines(), QStringList{"filesUploadedWithToken "});
    }
}

TEST_F(Utilities, OSTag) {
    // Major and minor are kept and a third part is dropped; a version without a minor part or no
    // version gives unknown_os.
    const std::pair<const char*, const char*> cases[] = {{"12.6", "osx_12.6"},
                                                         {"10.15.7", "osx_10.15"},
                                                         {"12.0", "osx_12.0"},
                                                         {"12", "unknown_os"},
                                                         {"", "unknown_os"}};
    for (const auto& [version, tag] : cases) {
        EXPECT_EQ(makeController(version).zendeskFieldTagForOSVersion(), tag) << version;
    }
}

TEST_F(Utilities, ApplicationTagFromTrimmedName) {
    auto controller = makeController();
    // The option under tf_246855 pairs the display name with its tag value.
    controller.setTicketFieldsInfoDict({{"tf_246855", {{{"name", "Sendaro"}, {"value", "sendaro"}}}}});
    // Numbers standing as whole words at either end of the name are ignored.
    for (const char* name : {"Sendaro", "Sendaro 2", "2 Sendaro", "12 Sendaro 10"}) {
        EXPECT_EQ(controller.zendeskFieldTagForApplicationName(name), "sendaro") << name;
    }
    // The match is case-sensitive, a number inside the name spoils it, and spaces at the edges are
    // not trimmed.
    for (const char* name : {"Sendaro Pro", "sendaro", "Send 2 aro", " Sendaro 2 "}) {
        EXPECT_EQ(controller.zendeskFieldTagForApplicationName(name), "unknown_application") << name;
    }
    // Name and version come from the application info the fixture gave the delegate.
    EXPECT_EQ(controller.applicationName(), "Sendaro");
    EXPECT_EQ(controller.applicationVersion(), "3.2.1");
}

TEST_F(Utilities, DeviceTagOnlyWhenAnOptionHasIt) {
    auto controller = makeController();
    EXPECT_EQ(controller.zendeskFieldTagForDeviceModelName(), "unknown_device");
    controller.setZendeskFieldTagForDeviceModelName("Studio Box 2");
    // The setter looks the name up when called, so setting it before the ticket fields exist
    // leaves unknown_device even once they are added.
    EXPECT_EQ(controller.zendeskFieldTagForDeviceModelName(), "unknown_device");
    controller.setTicketFieldsInfoDict(
        {{"tf_263331", {{{"value", "other_box"}}, {{"name", "Studio Box 2"}, {"value", "studio_box_2"}}}}});
    controller.setZendeskFieldTagForDeviceModelName("Studio Box 2");
    EXPECT_EQ(controller.zendeskFieldTagForDeviceModelName(), "studio_box_2");
    // An option without a name does not count.
    controller.setZendeskFieldTagForDeviceModelName("Other Box");
    EXPECT_EQ(controller.zendeskFieldTagForDeviceModelName(), "unknown_device");
}

TEST_F(Utilities, BasicAuthorizationString) {
    auto controller = makeController();
    // The address is used as given, "+" included, in the email/token:secret form of a token
    // credential.
    const QString text = controller.base64AuthorizationStringWithEmailAddress("a+b@example.com");
    // Base64 without line breaks keeps the header value on one line.
    EXPECT_FALSE(text.contains('\n'));
    const QByteArray expected = ("a+b@example.com/token:" + token).toUtf8();
    EXPECT_TRUE(QByteArray::fromBase64(text.toLatin1()) == expected);
}

TEST_F(Utilities, InitialState) {
    // A new controller starts with no user: state 2, organization "null", empty name and id, no
    // related tickets and a support folder not counted as too large.
    auto controller = makeController();
    EXPECT_EQ(controller.zendeskUserState(), 2);
    EXPECT_EQ(controller.organizationID(), "null");
    EXPECT_TRUE(controller.userName().isEmpty());
    EXPECT_TRUE(controller.userID().isEmpty());
    EXPECT_TRUE(controller.relatedTickets().isEmpty());
    EXPECT_FALSE(controller.isSupportFolderTooLarge());
}

TEST_F(Utilities, CheckConnectionWarnsThenTellsTheDelegate) {
    auto presenter = std::make_shared<shelltest::RecordingPresenter>();
    // The previous presenter is kept so it can be put back.
    const auto previous = QRVAlertUtilities::setPresenter(presenter);
    auto controller = makeController();
    controller.checkConnectionToZendesk();
    // It is put back before the checks, because a failing ASSERT returns at once and would
    // otherwise leave the recording presenter installed.
    QRVAlertUtilities::setPresenter(previous);
    ASSERT_EQ(presenter->requests.size(), 1u);
    EXPECT_EQ(presenter->requests[0].style, AlertStyle::Warning);
    EXPECT_EQ(presenter->requests[0].title, "Error");
    EXPECT_EQ(presenter->requests[0].message, "We could not connect to the Quorvel Support Desk. Check your "
                                              "Internet connection and your Firewall.");
    EXPECT_EQ(presenter->requests[0].buttonTitles, QStringList{"OK"});
    // The warning is shown first and the delegate is then told the connection failed.
    EXPECT_EQ(delegate.lines(), QStringList{"zendeskConnectionDidFail"});
}

// The windows' reachability checks: HEAD / and GET /home, scriptable, without credentials.
TEST(FakeSupportDeskTest, RootAndHomeAnswerAsScripted) {
    FakeSupportDesk desk;
    QNetworkAccessManager network;
    // Sends one request with any method, runs events for up to ten seconds and returns the status,
    // which reads 0 if no reply came.
    const auto statusOf = [&](const QByteArray& method, const QString& path) {
        QNetworkReply* reply = network.sendCustomRequest(
            QNetworkRequest(QUrl(QString::fromStdString(desk.baseURL()) + path)), method);
        const QDeadlineTimer deadline(std::chrono::seconds(10));
        while (!reply->isFinished() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        // deleteLater frees the reply only once events run again, so reading its status afterwards
        // is still fine.
        reply->deleteLater();
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    EXPECT_EQ(statusOf("HEAD", "/"), 200);
    EXPECT_EQ(statusOf("GET", "/home"), 200);
    // The user search needs credentials, so without them it answers 401.
    EXPECT_EQ(statusOf("GET", "/api/v2/users/search.json?query=x"), 401);
    // One scripted status applies to both the root and the home page.
    desk.setRootStatus(503);
    EXPECT_EQ(statusOf("HEAD", "/"), 503);
    EXPECT_EQ(statusOf("GET", "/home"), 503);
}

TEST(SupportDeskSettingsTest, DefaultsComeFromTheBundleAndAreNeverWritten) {
    QTemporaryDir dir;
    const QString file = dir.filePath("defaults.ini");
    UserDefaults defaults(file);
    const auto bundle = shelltest::bundleWith(
        {{"QRVHelpCenterURL", "https://help.example.com"}, {"QRVDeskSupportEmail", "desk@example.com"}});
    auto settings = SupportDeskSettings::fromDefaults(defaults, bundle);
    EXPECT_EQ(settings.baseURL, QUrl("https://help.example.com"));
    EXPECT_EQ(settings.supportEmail, "desk@example.com");
    // With nothing in the defaults the token is the 40-character default.
    EXPECT_EQ(settings.apiToken.size(), 40);
    defaults.synchronize();
    // Reading settings never writes the defaults file, not even after synchronize.
    EXPECT_FALSE(QFile::exists(file));

    // Values stored under DeskBaseURL and DeskAPIToken take precedence over the bundle.
    defaults.setObject("https://other.example.com", "DeskBaseURL");
    const QString token = QStringLiteral("fake-secret-override");
    defaults.setObject(token, "DeskAPIToken");
    settings = SupportDeskSettings::fromDefaults(defaults, bundle);
    EXPECT_EQ(settings.baseURL, QUrl("https://other.example.com"));
    // EXPECT_TRUE on a comparison prints no values when it fails, so the token stays out of the
    // test output.
    EXPECT_TRUE(settings.apiToken == token);
}

TEST(SupportDeskSettingsTest, TheProgramCarriesTheSupportAccount) {
    // The real main bundle, not a test one, must carry a support address and yield a valid default
    // URL.
    EXPECT_FALSE(Bundle::mainBundle().stringForInfoDictionaryKey("QRVDeskSupportEmail").isEmpty());
    EXPECT_TRUE(SupportDeskSettings::fromDefaults().baseURL.isValid());
}

} // namespace
} // namespace desktest
