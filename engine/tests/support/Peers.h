#pragma once

#include "QRVStreamingPreset.h"

#include <memory>
#include <optional>
#include <string>

namespace qrv::test {

// Addresses of the peers that tests/support/with-stream-servers started.
struct Peers {
    int rtmp = 0, rtmps = 0, http = 0, srt = 0, srtSecure = 0, rtsp = 0;
    std::string srtPassphrase, caFile, srtOutDir, rtspOutDir, dir;
    int nginxPid = 0;

    static Peers fromEnvironment();
    bool complete() const { return rtmp && rtmps && http && srt && rtsp; }

    std::string rtmpURL(const std::string& app = "live") const;
    std::string rtmpsURL(const std::string& app = "live") const;
    std::string srtURL() const;
    std::string rtspURL() const;
    // The nginx-rtmp statistics page.
    std::string stat() const;
    // Waits (bounded) until the RTSP listener listens again after its last publisher.
    bool waitForRtspListener() const;
};

// A loopback port on which nothing listens (it was free a moment ago).
int freeTcpPort();
int freeUdpPort();

// A preset for `url` with H.264 and AAC at 320x240, 30 fps, 44.1 kHz stereo.
std::shared_ptr<QRVStreamingPreset> makePreset(const std::string& url, std::optional<std::string> key);

// The number of the newest finished output in a listener's folder (n.ts is finished once
// n+1.ts exists), 0 when none.
int lastFinishedOutput(const std::string& dir, const std::string& prefix, const std::string& extension);

} // namespace qrv::test
