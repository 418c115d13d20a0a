#pragma once

#include "Bytes.h"

#include <chrono>
#include <cstdint>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

// Helpers the FFmpeg engine's files share: its clock and the codec contexts' extradata. Not
// part of the library's interface.
namespace qrv::ffmpeg {

inline int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Puts bytes into a codec context's extradata, in FFmpeg's allocation with its padding.
inline void setExtradata(AVCodecContext* context, const qrv::Bytes& bytes) {
    av_freep(&context->extradata);
    context->extradata_size = 0;
    if (bytes.empty()) {
        return;
    }
    context->extradata = static_cast<uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context->extradata) {
        return;
    }
    std::memcpy(context->extradata, bytes.data(), bytes.size());
    context->extradata_size = int(bytes.size());
}

inline qrv::Bytes extradataOf(const AVCodecContext* context) {
    if (!context || !context->extradata) {
        return {};
    }
    return qrv::Bytes(context->extradata, context->extradata + context->extradata_size);
}

} // namespace qrv::ffmpeg
