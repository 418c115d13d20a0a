#pragma once

#include "CoreMedia.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qrv::test {

// Encoded H.264 and AAC sample buffers as a hardware encoder hands them to the engine:
// length-prefixed video with an avcC format description and sync attachments, and AAC
// packets with an MPEG-4 elementary stream descriptor as magic cookie. Made by the ffmpeg
// command from testsrc and sine, then read back with libavformat.
struct MediaFixture {
    std::vector<std::shared_ptr<SampleBuffer>> video; // decode order
    std::vector<std::shared_ptr<SampleBuffer>> audio; // one buffer per `audioPacketsPerBuffer` packets
    int width = 0, height = 0, gop = 0, sampleRate = 0, channels = 0;
    double frameRate = 0;
    size_t audioPackets = 0;
    std::string mp4Path;

    struct Options {
        double seconds = 5;
        int width = 320, height = 240, frameRate = 30, gop = 30, bFrames = 2;
        int sampleRate = 44100, channels = 2;
        int audioPacketsPerBuffer = 1;
        int videoBitrateK = 0; // 0: the encoder's default rate control
    };
    // Makes the media in `dir` (or reads the file made before, with `reuse`); nothing when
    // ffmpeg fails (the reason goes to `error`).
    static std::optional<MediaFixture> make(const std::string& dir, const Options& options,
                                            std::string* error, bool reuse = false);

    // Both kinds merged by decode time, as an encoder would deliver them.
    std::vector<std::pair<bool, std::shared_ptr<SampleBuffer>>> interleaved() const;
    // Length of the media in seconds (the video's).
    double duration() const;
    // A copy whose times are `seconds` later (same data).
    static std::shared_ptr<SampleBuffer> shifted(const std::shared_ptr<SampleBuffer>& buffer, double seconds);
};

// An MPEG-4 elementary stream descriptor around an AudioSpecificConfig, with four-byte
// size fields and the trailing SL descriptor, as the platform's AAC encoder writes it.
Bytes esdsMagicCookie(const Bytes& audioSpecificConfig);

} // namespace qrv::test
