// 1,000 sequential GETs through the library's request primitive against the same loopback
// server as a plain libcurl easy-handle loop; prints both medians per request.
#include "FakeWebServer.h"
#include "web/QRVQueryHandler.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRequests = 1000;

// Returns the upper middle element for even sizes, e.g. v[500] of 1,000 samples.
double medianMs(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Returns the full size so libcurl treats the body as consumed; a smaller value would make the
// transfer fail.
size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// One handler serves every request. Each iteration blocks on cv until the callback sets done, so
// the requests run one after another and each timing includes the callback's delivery. A failed
// answer ends the process with status 1.
std::vector<double> runPrimitive(const std::string& url) {
    auto handler = std::make_shared<QRVQueryHandler>();
    std::vector<double> times;
    std::mutex m;
    std::condition_variable cv;
    for (int i = 0; i < kRequests; ++i) {
        bool done = false;
        bool ok = false;
        const auto start = Clock::now();
        handler->requestWithURL(url, "GET", {}, std::nullopt, [&](std::optional<nlohmann::json> answer) {
            std::lock_guard lock(m);
            ok = answer.has_value();
            done = true;
            cv.notify_one();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!ok) {
            std::fprintf(stderr, "request %d failed\n", i);
            std::exit(1);
        }
    }
    return times;
}

// One easy handle is reused for all requests, so libcurl can keep the loopback connection open
// between performs. The header list stays alive until cleanup.
std::vector<double> runEasyLoop(const std::string& url) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    std::vector<double> times;
    for (int i = 0; i < kRequests; ++i) {
        const auto start = Clock::now();
        if (curl_easy_perform(easy) != CURLE_OK) {
            std::fprintf(stderr, "easy request %d failed\n", i);
            std::exit(1);
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    return times;
}

} // namespace

int main() {
    // Proxy variables are removed so both clients go straight to the loopback server.
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        unsetenv(name);
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    double ours = 0;
    double plain = 0;
    {
        // The server lives only in this block, so it is gone before the results are printed.
        qrv::test::FakeWebServer server(nullptr, "127.0.0.1", true);
        server.route("GET", "/bench", {200, R"({"kind":"bench","items":[1,2,3],"ok":true})"});
        const std::string url = server.baseURL() + "/bench";
        // The first pass of each loop is discarded; only the second pair is measured.
        runPrimitive(url); // warm-up: threads, connection cache
        runEasyLoop(url);
        ours = medianMs(runPrimitive(url));
        plain = medianMs(runEasyLoop(url));
    }
    // The budget is 1.5 times the libcurl median plus 0.2 ms, e.g. 0.4 ms gives 0.8 ms. The result
    // is only printed, and the status is 0 either way.
    const double limit = 1.5 * plain + 0.2;
    std::printf("requests per run:        %d\n", kRequests);
    std::printf("requestWithURL median:   %.3f ms\n", ours);
    std::printf("libcurl easy median:     %.3f ms\n", plain);
    std::printf("budget (1.5x + 0.2 ms):  %.3f ms -> %s\n", limit, ours <= limit ? "within" : "OVER");
    return 0;
}
