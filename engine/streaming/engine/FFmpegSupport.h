#pragma once

#include "Bytes.h"
#include "QRVExport.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Pieces of the FFmpeg publisher that need no engine: process-wide FFmpeg set-up, error
// texts and their connection states, URL texts, timestamp arithmetic and the AAC
// configuration inside a magic cookie.
namespace qrv::ffmpeg {

// Calls avformat_network_init and installs the library's FFmpeg log callback, once per
// process. The callback forwards warnings and errors to the system log with every URL in
// them redacted (FFmpeg prints SRT URLs with their passphrase and URLs with their userinfo).
QRV_EXPORT void initialiseOnce();

// FFmpeg's text for an error code.
QRV_EXPORT std::string errorText(int error);

// A log line with every "scheme://..." run in it made safe: userinfo, every path segment
// after the first, every query value and the fragment become "***".
QRV_EXPORT std::string redactUrls(std::string_view line);

// Server connection state for a failed open (or, for RTSP, a failed header write that
// opened the connection): refusal and "already publishing" give 2, a time-out 4, anything
// else 3. When our own deadline cut the attempt short the answer is 4 whatever FFmpeg says.
QRV_EXPORT int32_t connectionStateForOpenError(int error, bool deadlineFired);

// The publishing URL: for every protocol but SRT, the stream key is appended to the path
// and a "?" in it ("%3F" counts as one) starts the query. Nothing when the text is no URL or
// the result does not parse. `protocol` is the preset protocol number.
QRV_EXPORT std::optional<std::string>
urlWithStreamKey(const std::string& url, const std::optional<std::string>& key, int32_t protocol);

// value / timescale seconds in units of num / den seconds, rounded toward negative infinity
// (video) or half away from zero (audio).
QRV_EXPORT int64_t rescaleDown(int64_t value, int32_t timescale, int num, int den);
QRV_EXPORT int64_t rescaleNearest(int64_t value, int32_t timescale, int num, int den);

// The codec configuration inside an MPEG-4 elementary stream descriptor (an AAC magic
// cookie): what follows the decoder-specific descriptor (tag 5) up to the end of the cookie.
// A cookie in which the walk meets another tag than 3, 4 or 5, or that ends before a tag 5,
// is taken whole. Nothing is read past the end.
QRV_EXPORT Bytes extradataFromMagicCookie(const uint8_t* cookie, size_t size);

} // namespace qrv::ffmpeg
