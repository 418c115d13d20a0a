#include "FFmpegSupport.h"
#include "LiveSecrets.h"
#include "SystemLog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

using namespace qrv;

namespace {

struct KeyUrlCase {
    const char* url;
    std::optional<std::string> key;
    int32_t protocol;
    std::optional<std::string> expected;
};

class StreamKeyUrl : public testing::TestWithParam<KeyUrlCase> {};

TEST_P(StreamKeyUrl, AppendsTheKeyAndSplitsItsQuery) {
    const KeyUrlCase& c = GetParam();
    EXPECT_EQ(ffmpeg::urlWithStreamKey(c.url, c.key, c.protocol), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamKeyUrl,
    testing::Values(KeyUrlCase{"rtmp://a.example/live", "abcXYZ", 0, "rtmp://a.example/live/abcXYZ"},
                    KeyUrlCase{"rtmps://a.example:443/app", "k?a=b", 1, "rtmps://a.example:443/app/k?a=b"},
                    KeyUrlCase{"rtmp://a.example/live", "k%3Fa=b", 0, "rtmp://a.example/live/k?a=b"},
                    // Only the last piece after a question mark becomes the query.
                    KeyUrlCase{"rtmp://a.example/live", "k?x=1?y=2", 0, "rtmp://a.example/live/k?y=2"},
                    // A key's own query replaces the URL's.
                    KeyUrlCase{"rtmp://a.example/live?old=1", "k?new=2", 0, "rtmp://a.example/live/k?new=2"},
                    KeyUrlCase{"rtmp://a.example/live?keep=1", "k", 0, "rtmp://a.example/live/k?keep=1"},
                    // Characters a path cannot hold are escaped rather than breaking the URL.
                    KeyUrlCase{"rtmp://a.example/live", "a b%", 0, "rtmp://a.example/live/a%20b%25"},
                    KeyUrlCase{"rtsp://a.example:8554/live", "cam", 2, "rtsp://a.example:8554/live/cam"},
                    // A closing "/" of the server address gives no empty segment before the key.
                    KeyUrlCase{"rtmp://a.example/live2/", "k", 0, "rtmp://a.example/live2/k"},
                    KeyUrlCase{"rtmps://a.example:443/rtmp/", "k", 1, "rtmps://a.example:443/rtmp/k"},
                    KeyUrlCase{"rtmp://a.example/", "k", 0, "rtmp://a.example/k"},
                    KeyUrlCase{"srt://a.example:9000?streamid=x&passphrase=0123456789", "ignored", 10,
                               "srt://a.example:9000?streamid=x&passphrase=0123456789"},
                    KeyUrlCase{"rtmp://a.example/live", std::nullopt, 0, "rtmp://a.example/live"},
                    KeyUrlCase{"not a url", "k", 0, std::nullopt}));

TEST(FFmpegTimestamps, VideoDtsIsTheFlooredDecodeTimeLessTheFlooredDuration) {
    // decode 1.000 s, presentation 1.066 s, duration 1/30 s on an flv stream (1/1000).
    int64_t pts = ffmpeg::rescaleDown(1066, 1000, 1, 1000);
    int64_t decode = ffmpeg::rescaleDown(30, 30, 1, 1000);
    int64_t duration = ffmpeg::rescaleDown(1, 30, 1, 1000);
    EXPECT_EQ(pts, 1066);
    EXPECT_EQ(duration, 33);
    EXPECT_EQ(decode - duration, 967);
    // Negative times round toward negative infinity, not toward zero.
    EXPECT_EQ(ffmpeg::rescaleDown(-1, 30, 1, 1000), -34);
    // 90 kHz (mpegts, RTSP video).
    EXPECT_EQ(ffmpeg::rescaleDown(1001, 30000, 1, 90000), 3003);
}

TEST(FFmpegTimestamps, AudioRoundsHalfAwayFromZero) {
    EXPECT_EQ(ffmpeg::rescaleNearest(1, 2000, 1, 1000), 1);   // 0.5 ms → 1
    EXPECT_EQ(ffmpeg::rescaleNearest(-1, 2000, 1, 1000), -1); // -0.5 ms → -1
    EXPECT_EQ(ffmpeg::rescaleNearest(1024, 44100, 1, 1000), 23);
    EXPECT_EQ(ffmpeg::rescaleNearest(1024, 48000, 1, 48000), 1024);
}

struct OpenErrorCase {
    int error;
    bool deadline;
    int32_t state;
};

class OpenErrorState : public testing::TestWithParam<OpenErrorCase> {};

TEST_P(OpenErrorState, MapsBySymbol) {
    EXPECT_EQ(ffmpeg::connectionStateForOpenError(GetParam().error, GetParam().deadline), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenErrorState,
    testing::Values(OpenErrorCase{AVERROR(ECONNREFUSED), false, 2}, OpenErrorCase{AVERROR(EPERM), false, 2},
                    OpenErrorCase{AVERROR(ETIMEDOUT), false, 4}, OpenErrorCase{AVERROR(EIO), false, 3},
                    OpenErrorCase{AVERROR_EOF, false, 3}, OpenErrorCase{AVERROR_INVALIDDATA, false, 3},
                    // Our deadline wins over whatever the interrupted call says.
                    OpenErrorCase{AVERROR_INVALIDDATA, true, 4}, OpenErrorCase{AVERROR_EXIT, true, 4},
                    OpenErrorCase{AVERROR(ECONNREFUSED), true, 4}));

struct RedactCase {
    const char* line;
    const char* expected;
};

class LogRedaction : public testing::TestWithParam<RedactCase> {};

TEST_P(LogRedaction, HidesSecretsInUrls) {
    EXPECT_EQ(ffmpeg::redactUrls(GetParam().line), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogRedaction,
    testing::Values(RedactCase{"srt://127.0.0.1:9000?mode=caller&passphrase=topsecret123: Input/output error",
                               "srt://127.0.0.1:9000?mode=***&passphrase=*** Input/output error"},
                    RedactCase{"Connection to tcp://127.0.0.1:1935?timeout=0 failed: Connection refused",
                               "Connection to tcp://127.0.0.1:1935?timeout=*** failed: Connection refused"},
                    RedactCase{"opening rtmp://user:pw@host:1935/live/streamkey now",
                               "opening rtmp://***@host:1935/live/*** now"},
                    RedactCase{"rtsp://h/live#frag", "rtsp://h/live#***"}, RedactCase{"rtmp://h", "rtmp://h"},
                    RedactCase{"a rtmp://h/app/k?x and srt://s?passphrase=p",
                               "a rtmp://h/app/***?*** and srt://s?passphrase=***"},
                    RedactCase{"no url here", "no url here"}, RedactCase{"://", "://"}));

TEST(FFmpegLog, RedactsWhatFFmpegLogs) {
    ffmpeg::initialiseOnce();
    static std::mutex mutex;
    static std::vector<std::string> lines;
    SystemLogSink previous = setSystemLogSink([](LogPriority, const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    });
    // FFmpeg may hand one line over in pieces.
    av_log(nullptr, AV_LOG_ERROR, "open %s", "srt://h:1?passphrase=supersecret1");
    av_log(nullptr, AV_LOG_ERROR, " failed\n");
    av_log(nullptr, AV_LOG_DEBUG, "debug rtmp://h/app/secretkey\n");
    setSystemLogSink(previous);
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "FFmpeg: open srt://h:1?passphrase=*** failed");
}

// A record longer than any buffer of a fixed size is still one line, masked whole: a cut would
// leave the beginning of a secret inside the text that the next record joins.
TEST(FFmpegLog, ALongRecordIsOneLineMaskedWhole) {
    ffmpeg::initialiseOnce();
    LiveSecrets secrets;
    secrets.replace({{"longRecordKey-0123456789", "****"}});
    static std::mutex mutex;
    static std::vector<std::string> lines;
    SystemLogSink previous = setSystemLogSink([](LogPriority, const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    });
    // The key stands across the first kilobyte, then across the 64 KiB after which FFmpeg cuts
    // a message (the line then ends in the key's beginning, with no newline).
    const std::string text(1010, 'x');
    const std::string longer(65520, 'x');
    for (const auto& words : {text, longer}) {
        av_log(nullptr, AV_LOG_ERROR, "%s longRecordKey-0123456789 is not allowed\n", words.c_str());
        av_log(nullptr, AV_LOG_ERROR, "next\n");
    }
    setSystemLogSink(previous);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(lines, (std::vector<std::string>{"FFmpeg: " + text + " **** is not allowed", "FFmpeg: next",
                                               "FFmpeg: " + longer + " ****", "FFmpeg: next"}));
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("longRecord"), std::string::npos) << line.substr(line.size() - 60);
    }
}

struct CookieCase {
    const char* name;
    std::vector<uint8_t> cookie;
    std::vector<uint8_t> extradata;
};

class MagicCookie : public testing::TestWithParam<CookieCase> {};

TEST_P(MagicCookie, WalksTheDescriptors) {
    const CookieCase& c = GetParam();
    // Copy into a buffer of the exact size so that ASan sees any read past the end.
    std::vector<uint8_t> exact(c.cookie);
    EXPECT_EQ(ffmpeg::extradataFromMagicCookie(exact.data(), exact.size()), c.extradata);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MagicCookie,
    testing::Values(
        // ES descriptor, decoder configuration, decoder-specific info (AAC-LC 44.1 kHz stereo).
        CookieCase{"OneByteSizes",
                   {0x03, 0x19, 0x00, 0x00, 0x00, 0x04, 0x11, 0x40, 0x15, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x02, 0x12, 0x10},
                   {0x12, 0x10}},
        // Sizes in the four-byte form that encoders write (0x80 0x80 0x80 n).
        CookieCase{"MultiByteSizes",
                   {0x03, 0x80, 0x80, 0x80, 0x22, 0x00, 0x00, 0x00, 0x04, 0x80, 0x80, 0x80,
                    0x14, 0x40, 0x15, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x05, 0x80, 0x80, 0x80, 0x02, 0x11, 0x90, 0x06, 0x01, 0x02},
                   // Everything after tag 5's size runs to the end of the cookie.
                   {0x11, 0x90, 0x06, 0x01, 0x02}},
        CookieCase{"BareDecoderSpecificInfo", {0x05, 0x02, 0x12, 0x10}, {0x12, 0x10}},
        CookieCase{"OddFirstTagIsTakenWhole", {0x12, 0x10}, {0x12, 0x10}},
        CookieCase{"OddTagInsideIsTakenWhole",
                   {0x03, 0x01, 0x00, 0x00, 0x00, 0x07, 0x01},
                   {0x03, 0x01, 0x00, 0x00, 0x00, 0x07, 0x01}},
        CookieCase{"CutInsideSizeField", {0x03, 0x80, 0x80}, {0x03, 0x80, 0x80}},
        CookieCase{"CutInsideDecoderConfig", {0x04, 0x11, 0x40, 0x15}, {0x04, 0x11, 0x40, 0x15}},
        CookieCase{"TagFiveAtTheEnd", {0x05}, {}}, CookieCase{"Empty", {}, {}}),
    [](const testing::TestParamInfo<CookieCase>& info) { return std::string(info.param.name); });

} // namespace
