#pragma once

// Test fixtures made at run time: H.264 streams from ffmpeg/libx264, split into access units
// by FFmpeg's own parser, and the ffmpeg tools as oracles (run them with qrv::test::run).
#include "CoreMedia.h"
#include "TempDir.h"
#include "TestProcess.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qrvtest {

qrv::Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const qrv::Bytes& bytes);

// 1 s of 320x240 testsrc at 30 fps through libx264 (-g 10 -bf 2) as raw Annex B; extraParams go
// to -x264-params (for example "slices=4").
std::string makeH264Fixture(const TempDir& dir, const std::string& name, const std::string& extraParams = {});

// The access units of an Annex B stream, in decode order, split by FFmpeg's H.264 parser, with
// the parser's key-frame flag and the presentation index (frame number in display order, from
// the picture order count; every key frame of the fixtures starts a closed GOP).
struct AccessUnit {
    qrv::Bytes data;
    bool key = false;
    int64_t pts = 0;
};
std::vector<AccessUnit> splitAccessUnits(const qrv::Bytes& stream);

// A one-sample buffer holding the bytes, with 1/30 s duration and the given frame index as
// presentation and decode time.
std::shared_ptr<qrv::SampleBuffer> makeSampleBuffer(const qrv::Bytes& bytes,
                                                    std::shared_ptr<const qrv::FormatDescription> format,
                                                    int64_t frameIndex);

// Writes AVCC access units (decode order) with the avcC record into a 30 fps MP4 file through
// libavformat; pts are the presentation indexes, decode times trail by two frames.
bool muxAVCCToMP4(const std::string& path, const qrv::Bytes& avcC, const std::vector<qrv::Bytes>& units,
                  const std::vector<int64_t>& pts, int width, int height);

// The codec extradata of the first stream of a media file.
std::optional<qrv::Bytes> firstStreamExtradata(const std::string& path);

// Decoded video frames of a file per ffprobe, or -1 on failure.
int countDecodedFrames(const std::string& path);

} // namespace qrvtest
