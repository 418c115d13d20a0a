#include "InternetDateTime.h"
#include "QRVStreamingSRTUtilities.h"
#include "SystemLog.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

TEST(SRTModeTest, ModeFromQuery) {
    struct Case {
        const char* url;
        int mode;
    } cases[] = {
        {"srt://example.net:9000", 0},
        {"srt://example.net:9000?", 0},
        {"srt://:9000?mode=listener", 1},
        {"srt://example.net:9000?mode=rendezvous", 2},
        {"srt://example.net:9000?mode=caller", 0},
        {"srt://example.net:9000?latency=200&mode=listener&passphrase=x", 1},
        {"srt://example.net:9000?latency=200", 0},
        {"srt://example.net:9000?mode=LISTENER", 0},
        {"srt://example.net:9000?mode", 0},
    };
    for (const auto& c : cases) {
        const auto url = qrv::Url::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(QRVStreamingSRTUtilities::SRTModeWithURL(*url), c.mode) << c.url;
        EXPECT_EQ(QRVStreamingSRTUtilities::isSRTInCallerModeWithURL(*url), c.mode == 0);
        EXPECT_EQ(QRVStreamingSRTUtilities::isSRTInListenerModeWithURL(*url), c.mode == 1);
        EXPECT_EQ(QRVStreamingSRTUtilities::isSRTInRendezVousModeWithURL(*url), c.mode == 2);
        EXPECT_TRUE(QRVStreamingSRTUtilities::isSRTURL(*url));
    }
    EXPECT_FALSE(QRVStreamingSRTUtilities::isSRTURL(*qrv::Url::parse("rtmp://h/live")));
}

namespace {

using qrv::test::LogCapture;

// 2001-01-01 is the epoch of dates.
double at(int y, int mo, int d, int h, int mi, double s) {
    return InternetDateTime::referenceSeconds(y, mo, d, h, mi, s);
}

} // namespace

TEST(InternetDateTimeTest, ReferenceEpoch) {
    EXPECT_EQ(at(2001, 1, 1, 0, 0, 0), 0.0);
    EXPECT_EQ(at(2000, 12, 31, 23, 59, 59), -1.0);
    EXPECT_EQ(at(2024, 2, 29, 12, 0, 0), 730900800.0);
}

TEST(InternetDateTimeTest, RFC822) {
    const double base = at(1994, 11, 6, 8, 49, 37);
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", base},    {"sun, 06 nov 1994 08:49:37 gmt", base},
        {"06 Nov 1994 08:49:37 GMT", base},         {"Sun, 6 Nov 1994 08:49:37 +0000", base},
        {"Sun, 06 Nov 1994 00:49:37 PST", base},    {"Sun, 06 Nov 1994 03:49:37 -0500", base},
        {"Sun, 06 Nov 1994 10:19:37 +01:30", base}, {"Sun, 06 Nov 1994 08:49:37", base},
        {"Sun, 06 Nov 1994 08:49 GMT", base - 37},  {"6 Nov 1994 08:49", base - 37},
        {"Sun, 06 Nov 1994 01:49:37 PDT", base},    {"Sun, 06 Nov 1994 08:49:37 UT", base},
    };
    for (const auto& c : cases) {
        const auto d = InternetDateTime::dateFromRFC822String(c.text);
        ASSERT_TRUE(d) << c.text;
        EXPECT_EQ(*d, c.expected) << c.text;
    }
}

TEST(InternetDateTimeTest, RFC3339) {
    const double base = at(2025, 3, 14, 15, 9, 26);
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"2025-03-14T15:09:26Z", base},
        {"2025-03-14t15:09:26z", base},
        {"2025-03-14T17:09:26+02:00", base},
        {"2025-03-14T10:09:26-0500", base},
        {"2025-03-14T15:09:26.250Z", base + 0.25},
        {"2025-03-14T16:09:26.5+01:00", base + 0.5},
        {"2025-03-14T15:09:26", base},
    };
    for (const auto& c : cases) {
        const auto d = InternetDateTime::dateFromRFC3339String(c.text);
        ASSERT_TRUE(d) << c.text;
        EXPECT_DOUBLE_EQ(*d, c.expected) << c.text;
    }
}

TEST(InternetDateTimeTest, GarbageGivesNoneAndLogs) {
    LogCapture log;
    const char* garbage[] = {"",
                             "yesterday",
                             "Sun, 32 Nov 1994 08:49:37 GMT",
                             "Sun, 06 Foo 1994 08:49:37 GMT",
                             "Sun, 06 Nov 1994 25:49:37 GMT",
                             "Sun, 06 Nov 1994 08:49:37 XYZ",
                             "Sun 06 Nov 1994, 08:49:37",
                             "06 Nov 1994 08:49:37 GMT trailing"};
    for (const char* g : garbage) {
        EXPECT_FALSE(InternetDateTime::dateFromRFC822String(g)) << g;
    }
    EXPECT_FALSE(InternetDateTime::dateFromRFC3339String("2025-02-30T00:00:00Z"));
    EXPECT_FALSE(InternetDateTime::dateFromRFC3339String("2025-03-14T15:09:26.Z"));
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Could not parse RFC822 date: \"YESTERDAY\" Possible invalid format.");
    EXPECT_EQ(lines.back(),
              "Could not parse RFC3339 date: \"2025-03-14T15:09:26.Z\" Possible invalid format.");
}

TEST(InternetDateTimeTest, HintPicksTheOrder) {
    LogCapture log;
    EXPECT_FALSE(InternetDateTime::dateFromInternetDateTimeString(std::nullopt, 1));
    EXPECT_TRUE(InternetDateTime::dateFromInternetDateTimeString("2025-03-14T15:09:26Z", 2));
    EXPECT_TRUE(InternetDateTime::dateFromInternetDateTimeString("2025-03-14T15:09:26Z", 1));
    EXPECT_TRUE(InternetDateTime::dateFromInternetDateTimeString("Sun, 06 Nov 1994 08:49:37 GMT", 2));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u) << "each hint logs the parser that failed first";
    EXPECT_NE(lines[0].find("RFC822"), std::string::npos);
    EXPECT_NE(lines[1].find("RFC3339"), std::string::npos);
}
