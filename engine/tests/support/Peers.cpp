#include "Peers.h"

#include "Loopback.h"
#include "TestProcess.h"

#include <filesystem>
#include <unistd.h>

namespace qrv::test {

namespace {

int envInt(const char* name) {
    std::string v = env(name);
    return v.empty() ? 0 : std::stoi(v);
}

} // namespace

Peers Peers::fromEnvironment() {
    Peers p;
    p.rtmp = envInt("QRV_TEST_RTMP_PORT");
    p.rtmps = envInt("QRV_TEST_RTMPS_PORT");
    p.http = envInt("QRV_TEST_HTTP_PORT");
    p.srt = envInt("QRV_TEST_SRT_PORT");
    p.srtSecure = envInt("QRV_TEST_SRT_SECURE_PORT");
    p.rtsp = envInt("QRV_TEST_RTSP_PORT");
    p.nginxPid = envInt("QRV_TEST_NGINX_PID");
    p.srtPassphrase = env("QRV_TEST_SRT_PASSPHRASE");
    p.caFile = env("QRV_CA_FILE");
    p.srtOutDir = env("QRV_TEST_SRT_OUT_DIR");
    p.rtspOutDir = env("QRV_TEST_RTSP_OUT_DIR");
    p.dir = env("QRV_TEST_DIR");
    return p;
}

std::string Peers::rtmpURL(const std::string& app) const {
    return "rtmp://127.0.0.1:" + std::to_string(rtmp) + "/" + app;
}

std::string Peers::rtmpsURL(const std::string& app) const {
    return "rtmps://localhost:" + std::to_string(rtmps) + "/" + app;
}

std::string Peers::srtURL() const {
    return "srt://127.0.0.1:" + std::to_string(srt);
}

std::string Peers::rtspURL() const {
    return "rtsp://127.0.0.1:" + std::to_string(rtsp) + "/live";
}

std::string Peers::stat() const {
    return run({"curl", "-s", "--max-time", "5", "http://127.0.0.1:" + std::to_string(http) + "/stat"})
        .output;
}

bool Peers::waitForRtspListener() const {
    return pollUntil([this] { return tcpPortListening(rtsp); }, std::chrono::seconds(10));
}

int freeTcpPort() {
    return qrvtest::closedLoopbackPort(SOCK_STREAM);
}

int freeUdpPort() {
    return qrvtest::closedLoopbackPort(SOCK_DGRAM);
}

std::shared_ptr<QRVStreamingPreset> makePreset(const std::string& url, std::optional<std::string> key) {
    auto p = std::make_shared<QRVStreamingPreset>();
    p->setUrl(url.empty() ? std::nullopt : Url::parse(url));
    p->setStreamKey(std::move(key));
    p->setVideoCodecName("H.264");
    p->setAudioCodecName("AAC");
    p->setVideoWidth(320);
    p->setVideoHeight(240);
    p->setVideoFramerate(30);
    p->setAudioSamplerate(44100);
    p->setAudioChannelsNumber(2);
    p->setVideoEncoderProfileName("H264_High_AutoLevel");
    return p;
}

int lastFinishedOutput(const std::string& dir, const std::string& prefix, const std::string& extension) {
    int n = 0;
    while (std::filesystem::exists(dir + "/" + prefix + std::to_string(n + 2) + extension)) {
        ++n;
    }
    return n;
}

} // namespace qrv::test
