// Connection-test latency and publishing throughput of the FFmpeg engine, side by side with
// the ffmpeg command doing the same against the same loopback peers.
//
//   publisher_bench [--peer rtmp|rtmps|srt|rtsp] [--compare-ffmpeg] [--runs N] [--seconds S]
//
// Without peers in the environment it runs itself under tests/support/with-stream-servers.
#include "QRVFFmpegStreamingEngine.h"
#include "support/MediaFixture.h"
#include "support/Peers.h"
#include "support/TestProcess.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace qrv::test;
using Clock = std::chrono::steady_clock;

namespace {

struct Usage {
    double wall = 0, cpu = 0;
};

double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string destination(const Peers& p, const std::string& peer, std::optional<std::string>* key) {
    if (peer == "rtmps") {
        *key = "bench";
        return p.rtmpsURL();
    }
    if (peer == "srt") {
        return p.srtURL();
    }
    if (peer == "rtsp") {
        *key = "cam";
        return p.rtspURL();
    }
    *key = "bench";
    return p.rtmpURL();
}

std::string ffmpegURL(const std::string& url, const std::optional<std::string>& key) {
    return key ? url + "/" + *key : url;
}

std::vector<std::string> ffmpegOutput(const std::string& peer) {
    if (peer == "srt") {
        return {"-f", "mpegts"};
    }
    if (peer == "rtsp") {
        return {"-f", "rtsp", "-rtsp_transport", "tcp"};
    }
    return {"-f", "flv"};
}

void waitForPeer(const Peers& p, const std::string& peer) {
    if (peer == "rtsp") {
        p.waitForRtspListener();
    } else if (peer == "srt") {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void latency(const Peers& peers, const std::string& peer, int runs, bool compare,
             const std::string& sourceTs) {
    std::optional<std::string> key;
    std::string url = destination(peers, peer, &key);
    std::vector<double> ours, theirs;
    int answer = -1;
    for (int i = 0; i < runs; ++i) {
        waitForPeer(peers, peer);
        auto preset = makePreset(url, key);
        preset->setTransportProtocol("tcp");
        std::promise<int32_t> done;
        auto t0 = Clock::now();
        QRVFFmpegStreamingEngine::getServerConnectionStateWithStreamingPreset(
            preset, [&done](int32_t s) { done.set_value(s); });
        answer = done.get_future().get();
        ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        // Let the engine finish closing before the next attempt.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::cout << "connection test (" << peer << "): median " << median(ours) * 1000 << " ms over " << runs
              << " runs, answer " << answer << "\n";
    if (!compare) {
        return;
    }
    for (int i = 0; i < runs; ++i) {
        waitForPeer(peers, peer);
        std::vector<std::string> cmd = {"ffmpeg", "-nostdin", "-v",   "error",     "-i",
                                        sourceTs, "-c",       "copy", "-frames:v", "1"};
        if (peer == "rtsp") {
            cmd.insert(cmd.end(), {"-bsf:a", "aac_adtstoasc"});
        }
        for (auto& a : ffmpegOutput(peer)) {
            cmd.push_back(a);
        }
        cmd.push_back(ffmpegURL(url, key));
        auto t0 = Clock::now();
        run(cmd);
        theirs.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::cout << "ffmpeg one-frame publish (" << peer << "): median " << median(theirs) * 1000 << " ms over "
              << runs << " runs\n";
}

// Feeds the whole file; at full speed it waits only while the engine's buffer is full.
Usage publish(const Peers& peers, const std::string& peer, const MediaFixture& media, bool paced,
              size_t* packets) {
    std::optional<std::string> key;
    std::string url = destination(peers, peer, &key);
    waitForPeer(peers, peer);
    auto preset = makePreset(url, key);
    preset->setVideoWidth(uint64_t(media.width));
    preset->setVideoHeight(uint64_t(media.height));
    preset->setAudioSamplerate(uint64_t(media.sampleRate));
    auto engine = QRVFFmpegStreamingEngine::initWithStreamingPreset(preset);
    bool ok = false;
    engine->setupWithCompletionHandler([&](bool r) { ok = r; });
    if (!ok) {
        std::cerr << "set-up failed\n";
        return {};
    }
    engine->appendVideoSampleBuffer(media.video.front());
    engine->appendAudioSampleBuffer(media.audio.front(), 0);
    engine->start();
    for (int i = 0; i < 500 && !engine->isStreaming(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto items = media.interleaved();
    double cpu0 = cpuSeconds(RUSAGE_SELF);
    auto t0 = Clock::now();
    double first = -1;
    for (const auto& [isVideo, buffer] : items) {
        double t = (isVideo ? buffer->decodeTimeStamp() : buffer->presentationTimeStamp()).seconds();
        if (first < 0) {
            first = t;
        }
        if (paced) {
            std::this_thread::sleep_until(t0 + std::chrono::duration<double>(t - first));
        }
        while (engine->isBufferFull()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (isVideo) {
            engine->appendVideoSampleBuffer(buffer);
        } else {
            engine->appendAudioSampleBuffer(buffer, 0);
        }
    }
    while (engine->videoBufferedDuration() > 0 || engine->audioBufferedDuration() > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    Usage u{std::chrono::duration<double>(Clock::now() - t0).count(), cpuSeconds(RUSAGE_SELF) - cpu0};
    engine->finish();
    *packets = media.video.size() + media.audioPackets;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return u;
}

void throughput(const Peers& peers, const std::string& peer, bool compare, const MediaFixture& media,
                const std::string& sourceTs, double pacedSeconds) {
    size_t packets = 0;
    Usage u = publish(peers, peer, media, false, &packets);
    std::cout << "engine, full speed (" << peer << "): " << packets << " packets in " << u.wall << " s wall, "
              << u.cpu << " s CPU, " << double(packets) / u.wall << " packets/s\n";
    if (compare) {
        std::optional<std::string> key;
        std::string url = destination(peers, peer, &key);
        waitForPeer(peers, peer);
        std::vector<std::string> cmd = {"ffmpeg", "-nostdin", "-v", "error", "-i", sourceTs, "-c", "copy"};
        if (peer == "rtsp") {
            cmd.insert(cmd.end(), {"-bsf:a", "aac_adtstoasc"});
        }
        for (auto& a : ffmpegOutput(peer)) {
            cmd.push_back(a);
        }
        cmd.push_back(ffmpegURL(url, key));
        double c0 = cpuSeconds(RUSAGE_CHILDREN);
        auto t0 = Clock::now();
        run(cmd, std::chrono::seconds(120));
        double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        std::cout << "ffmpeg -c copy, full speed (" << peer << "): " << wall << " s wall, "
                  << cpuSeconds(RUSAGE_CHILDREN) - c0 << " s CPU\n";
    }
    if (pacedSeconds > 0) {
        MediaFixture part = media;
        size_t keepVideo = size_t(pacedSeconds * media.frameRate);
        double limit = pacedSeconds;
        part.video.resize(std::min(keepVideo, part.video.size()));
        std::erase_if(part.audio,
                      [&](const auto& b) { return b->presentationTimeStamp().seconds() > limit; });
        part.audioPackets = part.audio.size();
        Usage p = publish(peers, peer, part, true, &packets);
        std::cout << "engine, paced (" << peer << "): " << p.cpu / p.wall * 100 << " % CPU over " << p.wall
                  << " s\n";
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string peer = "rtmp";
    bool compare = false;
    int runs = 20;
    double pacedSeconds = 10;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--peer") && i + 1 < argc) {
            peer = argv[++i];
        } else if (!std::strcmp(argv[i], "--compare-ffmpeg")) {
            compare = true;
        } else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--paced-seconds") && i + 1 < argc) {
            pacedSeconds = std::atof(argv[++i]);
        } else {
            std::cerr << "usage: publisher_bench [--peer rtmp|rtmps|srt|rtsp] [--compare-ffmpeg] [--runs N] "
                         "[--paced-seconds S]\n";
            return 2;
        }
    }
    Peers peers = Peers::fromEnvironment();
    if (!peers.complete()) {
        std::vector<std::string> args = {QRV_STREAM_SERVERS, "--"};
        for (int i = 0; i < argc; ++i) {
            args.push_back(i == 0 ? std::filesystem::canonical("/proc/self/exe").string() : argv[i]);
        }
        std::vector<char*> raw;
        for (auto& a : args) {
            raw.push_back(a.data());
        }
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        std::perror("with-stream-servers");
        return 1;
    }
    // The 60 s 720p30 3 Mb/s sample is made once and kept beside the benchmark.
    std::string cache = std::filesystem::canonical("/proc/self/exe").parent_path() / "publisher_bench_media";
    std::filesystem::create_directories(cache);
    MediaFixture::Options options;
    options.seconds = 60;
    options.width = 1280;
    options.height = 720;
    options.videoBitrateK = 3000;
    options.bFrames = 0;
    options.gop = 60;
    std::string error;
    std::string sourceTs = cache + "/sample60.ts";
    if (!std::filesystem::exists(cache + "/fixture.mp4")) {
        std::cout << "making the 60 s sample (once) ...\n";
    }
    auto media = MediaFixture::make(cache, options, &error, true);
    if (!media) {
        std::cerr << error << "\n";
        return 1;
    }
    if (!std::filesystem::exists(sourceTs)) {
        run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", media->mp4Path, "-c", "copy", "-f", "mpegts",
             sourceTs},
            std::chrono::seconds(120));
    }
    latency(peers, peer, runs, compare, sourceTs);
    throughput(peers, peer, compare, *media, sourceTs, pacedSeconds);
    return 0;
}
