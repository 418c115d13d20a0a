// The publisher's parsers of outside bytes: the AAC magic cookie an encoder hands over, the
// FFmpeg log lines (which quote server replies and URLs) that get redacted, and the key URL.
#include "FFmpegSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qrv::Bytes extradata = qrv::ffmpeg::extradataFromMagicCookie(data, size);
    if (extradata.size() > size) {
        __builtin_trap();
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    // A passphrase in a URL never survives redaction (the input may hold the word itself).
    auto count = [](const std::string& hay) {
        size_t n = 0;
        for (size_t at = hay.find("zzsecretzz"); at != std::string::npos;
             at = hay.find("zzsecretzz", at + 1)) {
            ++n;
        }
        return n;
    };
    if (count(qrv::ffmpeg::redactUrls(text + " srt://h?passphrase=zzsecretzz")) > count(text)) {
        __builtin_trap();
    }
    size_t split = size / 2;
    qrv::ffmpeg::urlWithStreamKey(text.substr(0, split), text.substr(split), 0);
    return 0;
}
