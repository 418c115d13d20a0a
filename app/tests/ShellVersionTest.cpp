#include "HttpStub.h"
#include "ReleaseNotes.h"
#include "VersionCheck.h"
#include "VersionValue.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

TEST(VersionValue, Parse) {
    const struct {
        QString text;
        int major, minor, patch, beta;
        bool isBeta;
    } rows[] = {
        {"3.2.1", 3, 2, 1, 0, false},
        {"3.2.1b2", 3, 2, 1, 2, true},
        {"3.2b4", 3, 2, 0, 4, true},
        {"3.2b4.7", 3, 2, 7, 0, true},
        {"3.2b4.7b9", 3, 2, 7, 9, true},
        {"4", 4, 0, 0, 0, false},
        {"3.9", 3, 9, 0, 0, false},
        {"1.2.3.4", 1, 2, 3, 0, false},
        {"abc", 0, 0, 0, 0, false},
        {"", 0, 0, 0, 0, false},
        {"99999999999.1", INT_MAX, 1, 0, 0, false},
        {" 2.x3.4z", 2, 0, 4, 0, false},
        {"2.b.3", 2, 0, 3, 0, true},
        {"-1.2", -1, 2, 0, 0, false},
    };
    for (const auto& r : rows) {
        const auto v = VersionValue::parse(r.text);
        EXPECT_EQ(v.major, r.major) << r.text.toStdString();
        EXPECT_EQ(v.minor, r.minor) << r.text.toStdString();
        EXPECT_EQ(v.patch, r.patch) << r.text.toStdString();
        EXPECT_EQ(v.beta, r.beta) << r.text.toStdString();
        EXPECT_EQ(v.isBeta, r.isBeta) << r.text.toStdString();
        EXPECT_EQ(v.text.has_value(), !r.text.isEmpty());
    }
}

TEST(VersionValue, Later) {
    const struct {
        QString a, b, later;
    } rows[] = {
        {"4.0", "3.9", "4.0"},
        {"3.9", "3.10", "3.10"},
        {"3.2.2b1", "3.2.1b9", "3.2.2b1"},
        {"3.2.1", "3.2.1b3", "3.2.1"},
        {"3.2.1b3", "3.2.1", "3.2.1"},
        {"3.2.1b2", "3.2.1b3", "3.2.1b3"},
        {"3.2.1b3", "3.2.1b2", "3.2.1b3"},
    };
    for (const auto& r : rows) {
        const auto a = VersionValue::parse(r.a), b = VersionValue::parse(r.b);
        EXPECT_EQ(VersionValue::later(a, b).text, r.later)
            << r.a.toStdString() << " vs " << r.b.toStdString();
    }
    // Ties go to the second value.
    const auto x = VersionValue::parse("1.0"), y = VersionValue::parse("1.0.0");
    EXPECT_EQ(&VersionValue::later(x, y), &y);
    const auto bx = VersionValue::parse("1.0b2"), by = VersionValue::parse("1.0.0b2");
    EXPECT_EQ(&VersionValue::later(bx, by), &by);
}

QByteArray results(std::initializer_list<std::pair<const char*, const char*>> entries) {
    QByteArray body = R"({"results":[)";
    bool first = true;
    for (const auto& [version, minOs] : entries) {
        body += (first ? "" : ",") + QByteArray(R"({"version":")") + version + R"(","min_os_version":")" +
                minOs + "\"}";
        first = false;
    }
    return body + "]}";
}

TEST(ReleaseNotes, CandidateChoice) {
    const struct {
        const char* running;
        QByteArray body;
        int system;
        std::optional<QString> offer;
    } rows[] = {
        {"3.2.1", results({{"3.2.2b1", ""}, {"3.2.1", ""}}), 1500, std::nullopt},
        {"3.2.1b2", results({{"3.2.1b3", ""}}), 1500, "3.2.1b3"},
        {"3.2.1b2", results({{"3.2.1", ""}, {"3.2.1b3", ""}}), 1500, "3.2.1"},
        {"3.2.1b2", results({{"3.2.2b1", ""}}), 1500, "3.2.2b1"},
        {"3.9", results({{"4.0", ""}}), 1500, "4.0"},
        {"3.9", results({{"3.10", ""}, {"3.8", ""}}), 1500, "3.10"},
        {"3.9", results({{"4.0", "11.0"}}), 1015, std::nullopt},
        {"3.9", results({{"4.0", " 10.15\n"}}), 1015, "4.0"},
        {"3.9", results({{"4.0", "16.0"}}), 1500, std::nullopt},
        {"3.9", results({{"4.0", "15"}}), 1500, "4.0"},
        {"3.9", results({{"", ""}, {"3.9", ""}}), 1500, std::nullopt},
        {"3.9", results({{"abc", ""}}), 1500, std::nullopt},
        {"3.9", results({{"99999999999", ""}}), 1500, "99999999999"},
        {"3.9", R"({"results":[{"version":4,"min_os_version":""},{"version":"3.11","min_os_version":12}]})",
         1500, std::nullopt},
        {"3.9", R"({"results":[{"version":"3.11"},"junk",null,{"version":"3.10","min_os_version":null}]})",
         1500, "3.11"},
        {"3.9", R"({"results":{"version":"4.0"}})", 1500, std::nullopt},
        {"3.9", R"({"results":[]})", 1500, std::nullopt},
        {"3.9", R"({"results":[{"version":"4.0")", 1500, std::nullopt},
        {"3.9", "<html><body>4.0</body></html>", 1500, std::nullopt},
        {"3.9", "", 1500, std::nullopt},
    };
    for (const auto& r : rows) {
        const auto offer = ReleaseNotes::chooseUpgrade(r.body, VersionValue::parse(r.running), r.system);
        EXPECT_EQ(offer ? offer->text : std::nullopt, r.offer) << r.running << " " << r.body.toStdString();
    }
    QByteArray huge = results({{"9.0", ""}});
    huge.insert(1, R"("pad":")" + QByteArray(ReleaseNotes::maximumBodySize, 'x') + "\",");
    EXPECT_FALSE(ReleaseNotes::chooseUpgrade(huge, VersionValue::parse("1.0"), 1500));
}

struct CheckResult {
    bool called = false;
    std::optional<VersionValue> upgrade;
};

CheckResult runCheck(HttpStub& stub, const char* running, int timeoutMs = 30000) {
    VersionCheck check;
    check.setTransferTimeout(timeoutMs);
    CheckResult result;
    QEventLoop loop;
    check.start(stub.url("/support/release-notes/"), "qvrl", VersionValue::parse(running), 1500,
                [&](std::optional<VersionValue> upgrade) {
                    result.called = true;
                    result.upgrade = upgrade;
                    loop.quit();
                });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return result;
}

TEST(VersionCheck, AsksTheServiceForTheProduct) {
    HttpStub stub;
    stub.respond(200, results({{"3.3.0", "11.0"}}));
    const auto r = runCheck(stub, "3.2.1");
    ASSERT_TRUE(r.called);
    ASSERT_TRUE(r.upgrade);
    EXPECT_EQ(r.upgrade->text, "3.3.0");
    EXPECT_TRUE(stub.lastRequest().startsWith("GET /support/release-notes/?product=qvrl HTTP/1.1\r\n"))
        << stub.lastRequest().toStdString();
    EXPECT_TRUE(stub.lastRequest().toLower().contains("content-type: application/json; charset=utf-8"));
}

TEST(VersionCheck, FailedAnswersOfferNothing) {
    const struct {
        int status;
        QByteArray body;
    } rows[] = {
        {404, results({{"9.0", ""}})},
        {500, results({{"9.0", ""}})},
        {200, ""},
        {200, R"({"results":[{"version":"9.0")"},
        {200, R"({"results":"9.0"})"},
        {200, "<!doctype html><p>9.0</p>"},
        {200, QByteArray(ReleaseNotes::maximumBodySize + 10, ' ') + results({{"9.0", ""}})},
    };
    for (const auto& row : rows) {
        HttpStub stub;
        stub.respond(row.status, row.body);
        const auto r = runCheck(stub, "3.2.1");
        EXPECT_TRUE(r.called) << row.status;
        EXPECT_FALSE(r.upgrade) << row.status << " " << row.body.left(60).toStdString();
    }
}

TEST(VersionCheck, SilentServerEndsInATimeout) {
    HttpStub stub;
    stub.stayQuiet();
    const auto r = runCheck(stub, "3.2.1", 300);
    EXPECT_TRUE(r.called);
    EXPECT_FALSE(r.upgrade);
    EXPECT_EQ(stub.requestCount(), 1);
}

TEST(VersionCheck, NothingListensOnThePort) {
    quint16 port;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    VersionCheck check;
    bool called = false;
    QEventLoop loop;
    check.start(QUrl(QString("http://127.0.0.1:%1/support/release-notes/").arg(port)), "qvrl",
                VersionValue::parse("1.0"), 1500, [&](std::optional<VersionValue> upgrade) {
                    called = true;
                    EXPECT_FALSE(upgrade);
                    loop.quit();
                });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(called);
}

} // namespace
