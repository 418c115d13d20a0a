/*
 * Probes a media URL on a serial queue and reports, through one handler, whether it answered,
 * whether it looks live, its last-modified date and whether its content type fits. Schemes other
 * than http and https are refused before any network use. Otherwise a libcurl HEAD request follows
 * redirects and keeps the final response's headers, and FFmpeg tries to open the stream under a
 * deadline only when no HTTP response comes back at all.
 */
#include "QRVHTTPStreamSession.h"

#include "InternetDateTime.h"

#include <curl/curl.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace {

// responded is set only when the transfer succeeded with a nonzero status; status is the final one
// after redirects.
struct HeadResult {
    bool responded = false;
    long status = 0;
    std::map<std::string, std::string> headers; // lower-case names, of the last response
};

std::string lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) {
        return {};
    }
    const size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// libcurl calls this once per header line, the status line and the closing blank line included;
// the blank line has no colon and is skipped. The split is at the first colon, so " Content-Type :
// video/mp4\r\n" stores "content-type" = "video/mp4", and a repeated name keeps its last value.
// Returning less than size * count would make libcurl abort.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* result = static_cast<HeadResult*>(user);
    const std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        result->headers.clear(); // a redirect's headers do not describe the final answer
        return size * count;
    }
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
        result->headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
    }
    return size * count;
}

// Without a write callback libcurl would write any body it receives to standard output.
size_t discardBody(char*, size_t size, size_t count, void*) {
    return size * count;
}

// curl_global_init is not thread-safe, so concurrent probes must run it only once.
void curlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HeadResult headRequest(const std::string& url, double timeout) {
    curlGlobalInit();
    HeadResult result;
    CURL* curl = curl_easy_init();
    if (!curl) {
        return result;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Timeouts are given in seconds, so 10.0 becomes 10000 ms; NOSIGNAL keeps libcurl from using
    // signals for them, as it needs in a multithreaded program.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout * 1000));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardBody);
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
        result.responded = result.status != 0;
    }
    curl_easy_cleanup(curl);
    return result;
}

struct Deadline {
    std::chrono::steady_clock::time_point at;
};

// FFmpeg polls this during blocking I/O; returning 1 once the deadline has passed aborts the open
// in progress.
int interruptAtDeadline(void* opaque) {
    return std::chrono::steady_clock::now() >= static_cast<Deadline*>(opaque)->at ? 1 : 0;
}

// Opens the URL with FFmpeg, restricted to network protocols and bounded in time. Answers
// whether it opened and, if so, whether it looks live (no duration).
std::optional<bool> openWithFFmpeg(const std::string& url, double timeout) {
    avformat_network_init();
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) {
        return std::nullopt;
    }
    Deadline deadline{std::chrono::steady_clock::now() +
                      std::chrono::milliseconds(static_cast<int64_t>(timeout * 1000))};
    ctx->interrupt_callback.callback = interruptAtDeadline;
    ctx->interrupt_callback.opaque = &deadline;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "http,https,tcp,tls", 0);
    // rw_timeout is in microseconds: 10.0 s becomes 10,000,000.
    av_dict_set_int(&options, "rw_timeout", static_cast<int64_t>(timeout * 1000000), 0);
    const int rc = avformat_open_input(&ctx, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        return std::nullopt; // avformat_open_input frees the context on failure
    }
    // An unknown duration is AV_NOPTS_VALUE, a large negative number, so both unknown and zero
    // durations count as live.
    const bool live = ctx->duration < 1;
    avformat_close_input(&ctx);
    return live;
}

} // namespace

QRVHTTPStreamSession::QRVHTTPStreamSession()
    : queue_(std::make_unique<qrv::SerialQueue>("com.quorvelmedia.HTTPStreamSession")) {}

QRVHTTPStreamSession::~QRVHTTPStreamSession() = default;

void QRVHTTPStreamSession::openStreamURL(const qrv::Url& url, CompletionHandler completionHandler) {
    // The timeout is read now, so changing it later does not affect probes already queued.
    const double timeout = requestTimeout_;
    queue_->async([url, timeout, handler = std::move(completionHandler)] {
        const std::string scheme = url.scheme() ? lower(*url.scheme()) : std::string();
        if (scheme != "http" && scheme != "https") {
            handler(false, true, std::nullopt, true);
            return;
        }
        const HeadResult head = headRequest(url.absoluteString(), timeout);
        if (head.responded) {
            // A final status other than 200, say 404 or 206, reports "not answered" without trying
            // FFmpeg.
            if (head.status != 200) {
                handler(false, true, std::nullopt, true);
                return;
            }
            auto header = [&](const char* name) -> const std::string* {
                auto it = head.headers.find(name);
                return it == head.headers.end() ? nullptr : &it->second;
            };
            const std::string* type = header("content-type");
            // The prefix test is case-sensitive: "video/mp4" and a missing header fit, while
            // "text/html" and "Video/MP4" do not.
            const bool fits =
                !type || type->rfind("video", 0) == 0 || type->rfind("application/octet-stream", 0) == 0;
            const std::string* ranges = header("accept-ranges");
            // Only an Accept-Ranges value of exactly "bytes" marks the content seekable; "none" or
            // no header means live.
            const bool live = !(ranges && *ranges == "bytes");
            std::optional<double> date;
            if (const std::string* modified = header("last-modified")) {
                date = InternetDateTime::dateFromRFC822String(*modified);
            }
            handler(true, live, date, fits);
            return;
        }
        // Reached when no HTTP response came back, for instance on a DNS failure or a timeout;
        // FFmpeg gives no date, and the type is then reported as fitting.
        if (auto live = openWithFFmpeg(url.absoluteString(), timeout)) {
            handler(true, *live, std::nullopt, true);
        } else {
            handler(false, true, std::nullopt, true);
        }
    });
}
