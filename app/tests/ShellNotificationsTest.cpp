// Runs on a private session bus next to tests/support/fake_notifyd (see shell.cmake).
#include "FreedesktopNotificationCenter.h"
#include "HttpStub.h"
#include "QRVLogController.h"
#include "QuorvelServices.h"
#include "ShellTestSupport.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void openUrl(const QUrl& url) { opened << url; }
};

bool serverHas(const char* capability) {
    return qEnvironmentVariable("FAKE_NOTIFYD_CAPS", "actions,body,body-markup")
        .split(',')
        .contains(capability);
}

template <typename Pred> bool waitFor(Pred pred, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void settle(int ms = 200) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

QList<QJsonObject> notifyCalls() {
    QList<QJsonObject> calls;
    for (const auto& line : readAll(qEnvironmentVariable("FAKE_NOTIFYD_LOG")).split('\n')) {
        if (!line.isEmpty()) {
            calls << QJsonDocument::fromJson(line).object();
        }
    }
    return calls;
}

class NotificationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            << "run through with-fake-notifyd";
        ASSERT_TRUE(tmp.isValid());
        defaults = std::make_unique<UserDefaults>(tmp.filePath("prefs.ini"));
        before = notifyCalls().size();
    }
    QList<QJsonObject> newCalls() { return notifyCalls().mid(before); }

    QTemporaryDir tmp;
    std::unique_ptr<UserDefaults> defaults;
    qsizetype before = 0;
};

TEST_F(NotificationsTest, CriticalLogMessageRaisesOneNotification) {
    auto center = std::make_shared<FreedesktopNotificationCenter>(bundleWith());
    QRVLogController log(bundleWith(), *defaults, center);
    ASSERT_TRUE(waitFor([&] { return log.canDisplayNotifications(); }));
    int posted = 0;
    QObject::connect(center.get(), &FreedesktopNotificationCenter::notificationPosted, [&] { ++posted; });

    log.logMessage("Encoder <b>failed</b> & stopped", 0, true);
    log.logMessage("not shown", 0, false);
    log.logMessage("a warning", 1, true);
    ASSERT_TRUE(waitFor([&] { return posted == 1; }));
    settle();
    const auto calls = newCalls();
    ASSERT_EQ(calls.size(), 1);
    const auto& call = calls[0];
    EXPECT_EQ(call["summary"].toString(), "Critical Error");
    EXPECT_EQ(call["body"].toString(), serverHas("body-markup")
                                           ? "Encoder &lt;b&gt;failed&lt;/b&gt; &amp; stopped"
                                           : "Encoder <b>failed</b> & stopped");
    EXPECT_EQ(call["app_name"].toString(), "Sendaro");
    EXPECT_EQ(call["replaces_id"].toInt(), 0);
    EXPECT_EQ(call["expire_timeout"].toInt(), -1);
    EXPECT_EQ(call["hints"]["desktop-entry"].toString(), "com.quorvelmedia.Velloria");
    EXPECT_EQ(call["hints"]["urgency"].toInt(), 1);
    EXPECT_TRUE(call["actions"].toArray().isEmpty());

    log.logMessage("Disk full", 0, QString("Recording stopped"), QString("WarningNotification"), true);
    ASSERT_TRUE(waitFor([&] { return posted == 2; }));
    EXPECT_EQ(newCalls().value(1)["summary"].toString(), "Recording stopped");
}

TEST_F(NotificationsTest, UpgradeActionOpensTheDownloadPage) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "openUrl");
    auto center = std::make_shared<FreedesktopNotificationCenter>(bundleWith());
    SendaroServices services(
        bundleWith({{"applicationDownloadURL", "https://downloads.example.test/sendaro/"}}), *defaults,
        center);
    services.registerNotificationCategories();
    services.showVersionNotification(VersionValue::parse("3.2.1"), VersionValue::parse("3.3.0"), 1500);
    ASSERT_TRUE(waitFor([&] { return newCalls().size() == 1; }));
    const auto call = newCalls()[0];
    EXPECT_EQ(call["summary"].toString(), "Version 3.3.0 is now available!");
    EXPECT_EQ(call["body"].toString(),
              "Check our website to make sure that your setup meets the eventual new requirements.");
    EXPECT_EQ(call["hints"]["urgency"].toInt(), 0);
    if (serverHas("actions")) {
        EXPECT_EQ(call["actions"].toArray(), QJsonArray({"UpgradeNotificationAction", "Upgrade"}));
        ASSERT_TRUE(waitFor([&] { return !catcher.opened.isEmpty(); }));
        EXPECT_EQ(catcher.opened, QList<QUrl>({QUrl("https://downloads.example.test/sendaro/")}));
        EXPECT_TRUE(waitFor([&] { return center->pendingNotificationCount() == 0; }));
    } else {
        EXPECT_TRUE(call["actions"].toArray().isEmpty());
        settle();
        EXPECT_TRUE(catcher.opened.isEmpty());
    }
    QDesktopServices::unsetUrlHandler("https");
}

TEST_F(NotificationsTest, LaunchCheckAnnouncesAMajorUpgrade) {
    HttpStub stub;
    stub.respond(200, R"({"results":[{"version":"4.0","min_os_version":"11.0"},{"version":"4.1b1"}]})");
    auto center = std::make_shared<FreedesktopNotificationCenter>(bundleWith());
    SendaroServices services(
        bundleWith({{"CFBundleShortVersionString", "3.9"},
                    {"QRVReleaseNotesURL", stub.url("/support/release-notes/").toString()}}),
        *defaults, center);
    services.registerNotificationCategories();
    services.checkForLatestVersion();
    ASSERT_TRUE(waitFor([&] { return newCalls().size() == 1; }));
    EXPECT_TRUE(stub.lastRequest().startsWith("GET /support/release-notes/?product=qvrl "));
    const auto call = newCalls()[0];
    EXPECT_EQ(call["summary"].toString(), "Version 4.0 is now available!");
    EXPECT_EQ(call["body"].toString(),
              "It's a major version upgrade. Check our website for the eventual upgrade costs.");
}

TEST_F(NotificationsTest, TheBaseProductCodeSendsNoRequest) {
    HttpStub stub;
    stub.respond(200, R"({"results":[{"version":"9.0"}]})");
    QuorvelServices services(
        bundleWith({{"QRVReleaseNotesURL", stub.url("/support/release-notes/").toString()}}), *defaults,
        std::make_shared<FreedesktopNotificationCenter>(bundleWith()));
    services.checkForLatestVersion();
    settle(300);
    EXPECT_EQ(stub.requestCount(), 0);
    EXPECT_TRUE(newCalls().isEmpty());
}

} // namespace

#include "ShellNotificationsTest.moc"
