#include "Url.h"

#include <gtest/gtest.h>

namespace {

using qrv::Url;
using qrv::UrlComponents;

TEST(Url, KeepsItsTextAndComponents) {
    const auto u = Url::parse("rtmps://user:p%40ss@live.example.com:443/app/stream%20key?token=x&y=1#frag");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->absoluteString(),
              "rtmps://user:p%40ss@live.example.com:443/app/stream%20key?token=x&y=1#frag");
    EXPECT_EQ(u->scheme(), "rtmps");
    EXPECT_EQ(u->user(), "user");
    EXPECT_EQ(u->password(), "p%40ss");
    EXPECT_EQ(u->host(), "live.example.com");
    EXPECT_EQ(u->port(), 443);
    EXPECT_EQ(u->path(), "/app/stream%20key");
    EXPECT_EQ(u->query(), "token=x&y=1");
    EXPECT_EQ(u->fragment(), "frag");
    EXPECT_EQ(u->pathComponents(), (std::vector<std::string>{"/", "app", "stream key"}));
    EXPECT_EQ(u->redactedString(), "rtmps://live.example.com:443/app/stream%20key");
}

TEST(Url, TextThatIsNoUrl) {
    for (const char* text :
         {"rtmp://host/a b", "rtmp://ho st/app", " rtmp://h/a", "rtmp://h/a\n", "rtmp://h/\x01",
          "rtmp://h/%zz", "rtmp://h/%4", "rtmp://h:99999/a", "rtmp://h:12ab/a", "rtmp://[::1/a",
          "rtmp://h/a?q=1 2", "rtmp://h/ä", "://h/a", "rtmp://h/a|b", "rtmp://h/{x}"}) {
        EXPECT_FALSE(Url::parse(text)) << text;
    }
}

TEST(Url, ComponentsTable) {
    const struct {
        const char* text;
        std::optional<std::string> scheme, host;
        std::optional<int> port;
        const char* path;
    } cases[] = {
        {"srt://127.0.0.1:9000?mode=caller", "srt", "127.0.0.1", 9000, ""},
        {"rtmp://[::1]:1935/live", "rtmp", "::1", 1935, "/live"},
        {"rtmp://h", "rtmp", "h", std::nullopt, ""},
        {"rtmp://h:/x", "rtmp", "h", std::nullopt, "/x"},
        {"file:///tmp/a", "file", "", std::nullopt, "/tmp/a"},
        {"mailto:a@b.c", "mailto", std::nullopt, std::nullopt, "a@b.c"},
        {"/relative/path", std::nullopt, std::nullopt, std::nullopt, "/relative/path"},
        {"", std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto u = Url::parse(c.text);
        ASSERT_TRUE(u) << c.text;
        EXPECT_EQ(u->scheme(), c.scheme) << c.text;
        EXPECT_EQ(u->host(), c.host) << c.text;
        EXPECT_EQ(u->port(), c.port) << c.text;
        EXPECT_EQ(u->path(), c.path) << c.text;
        EXPECT_EQ(u->absoluteString(), c.text);
    }
}

TEST(Url, LastPathComponentTable) {
    const struct {
        const char* text;
        const char* last;
    } cases[] = {
        {"rtmp://h/live/app?x", "app"},
        {"rtmp://h/live/", "live"},
        {"rtmp://h/", "/"},
        {"rtmp://h", ""},
        {"rtmp://h/a%2Fb", "a/b"},
        {"rtmp://h//x//", "x"},
        {"rtmp://h/live/app#f", "app"},
        {"rtmp://h/%C3%BC", "ü"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Url::parse(c.text)->lastPathComponent(), c.last) << c.text;
    }
}

TEST(Url, RebuiltFromComponents) {
    const struct {
        const char* text;
        std::function<void(UrlComponents&)> change;
        const char* result;
    } cases[] = {
        {"rtmp://h/app", [](UrlComponents& c) { c.port = 1935; }, "rtmp://h:1935/app"},
        {"rtmp://h:1/app?q", [](UrlComponents& c) { c.scheme = "rtmps"; }, "rtmps://h:1/app?q"},
        {"rtmp://u:p@h/app", [](UrlComponents& c) { c.path = "/other"; }, "rtmp://u:p@h/other"},
        {"rtmp://h/app", [](UrlComponents& c) { c.path = "x"; }, "rtmp://h/x"},
        {"rtmp://[::1]/a", [](UrlComponents&) {}, "rtmp://[::1]/a"},
        {"srt://h:9000?streamid=a#f", [](UrlComponents& c) { c.query.reset(); }, "srt://h:9000#f"},
    };
    for (const auto& c : cases) {
        auto comps = UrlComponents::from(*Url::parse(c.text));
        c.change(comps);
        EXPECT_EQ(comps.string(), c.result) << c.text;
        ASSERT_TRUE(comps.url()) << c.text;
        EXPECT_EQ(comps.url()->absoluteString(), c.result);
    }
    UrlComponents bad = UrlComponents::from(*Url::parse("rtmp://h/a"));
    bad.path = "/a b";
    EXPECT_FALSE(bad.url());
}

TEST(Url, PercentCoding) {
    EXPECT_EQ(qrv::percentEncode("a b/ü?&"), "a%20b%2F%C3%BC%3F%26");
    EXPECT_EQ(qrv::percentEncode("a b/c", "/"), "a%20b/c");
    EXPECT_EQ(qrv::percentDecode("a%20b%2f%C3%BC"), "a b/ü");
    // Broken escapes stay as they are.
    EXPECT_EQ(qrv::percentDecode("100%"), "100%");
    EXPECT_EQ(qrv::percentDecode("%g1%4"), "%g1%4");
}

} // namespace
