/*
 * Runs HTTP exchanges for the web clients on a single background thread that drives a libcurl
 * multi handle. startTransfer refuses anything but https or plain http to a loopback host, then
 * queues a Transfer on the Engine, which is created on first use. The thread turns each queued
 * Transfer into an easy handle and pumps all of them. When libcurl reports one finished, the
 * thread fills in its TransferResult and calls its completion. Each Transfer owns the body, header
 * list and error buffer that libcurl points into, so it must outlive its easy handle.
 */
#include "QRVWebTransport.h"

#include "LoopbackHost.h"
#include "QRVWebJSON.h"
#include "Url.h"

#include <curl/curl.h>

#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace qrv::web {

namespace {

// Stays in Engine's active list while libcurl points into request.body, headers and errorBuffer;
// the header list is freed only when the Transfer dies.
struct Transfer {
    TransferRequest request;
    std::function<void(TransferResult)> done;
    TransferResult result;
    curl_slist* headers = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    ~Transfer() { curl_slist_free_all(headers); }
};

// The cap counts the whole body, not the chunk. With 100 bytes short of 8 MiB already stored, a 16
// KiB chunk is refused and tooLarge is set. finishDone then clears the partial body because the
// transfer ends with an error code.
size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->result.body.size() + n > webjson::kMaxBodyBytes) {
        t->result.tooLarge = true;
        return 0; // aborts the transfer with CURLE_WRITE_ERROR
    }
    t->result.body.append(data, n);
    return n;
}

// The transfer thread: owns the multi handle; other threads only queue work and wake it.
class Engine {
public:
    // curl_global_init must run before any handle exists and is not thread-safe, hence the
    // once_flag; the thread starts last so run() sees an initialised multi_.
    Engine() {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        multi_ = curl_multi_init();
        thread_ = std::thread([this] { run(); });
    }

    // The wakeup cuts short the poll in run() so the stop is seen within one pass; the multi
    // handle is cleaned only after join, once no thread uses it.
    ~Engine() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        curl_multi_wakeup(multi_);
        thread_.join();
        curl_multi_cleanup(multi_);
    }

    void add(std::unique_ptr<Transfer> t) {
        {
            std::lock_guard lock(mutex_);
            incoming_.push_back(std::move(t));
        }
        curl_multi_wakeup(multi_);
    }

private:
    // Each pass takes the whole queue in one swap, so the lock is not held while handles are set
    // up. It starts those transfers, advances all of them, delivers the finished ones, then sleeps
    // in curl_multi_poll for up to a second or until add() or the destructor wakes it.
    void run() {
        for (;;) {
            std::deque<std::unique_ptr<Transfer>> batch;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) {
                    break;
                }
                batch.swap(incoming_);
            }
            for (auto& t : batch) {
                begin(std::move(t));
            }
            int running = 0;
            curl_multi_perform(multi_, &running);
            finishDone();
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
        // Transfers still open at exit are dropped with their completions.
        for (auto& [easy, t] : active_) {
            curl_multi_remove_handle(multi_, easy);
            curl_easy_cleanup(easy);
        }
        active_.clear();
    }

    // GET maps to HTTPGET and POST with hasBody maps to POST; every other case, including POST
    // without a body, is sent as a custom method string. A body is attached when hasBody is set or
    // the method is POST or PUT, so a PUT with an empty body sends a zero-length one. Redirects
    // are not followed, so a 3xx answer comes back as its status.
    void begin(std::unique_ptr<Transfer> t) {
        CURL* easy = curl_easy_init();
        const TransferRequest& r = t->request;
        curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connectTimeout.count()));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(r.totalTimeout.count()));
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!r.caFile.empty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, r.caFile.c_str());
        }
        if (r.method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (r.method == "POST" && r.hasBody) {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
        } else {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        }
        if (r.hasBody || r.method == "POST" || r.method == "PUT") {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
            // libcurl keeps this pointer without copying the bytes, which is why the body must
            // live in the Transfer until the handle is cleaned up.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.c_str());
        }
        for (const auto& h : r.headers) {
            t->headers = curl_slist_append(t->headers, h.c_str());
        }
        // No "Expect: 100-continue" round trip for our small bodies.
        t->headers = curl_slist_append(t->headers, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headers);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
        // On rejection the completion runs at once with CURLE_FAILED_INIT and nothing is kept.
        if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
            curl_easy_cleanup(easy);
            t->result.curlCode = CURLE_FAILED_INIT;
            t->done(std::move(t->result));
            return;
        }
        active_.emplace_back(easy, std::move(t));
    }

    // Finds each finished handle's Transfer by a linear search of active_. The status is read
    // before the handle is cleaned up, and the Transfer is destroyed only after the handle. A
    // failed transfer reports its curl code and status with an empty body.
    void finishDone() {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg != CURLMSG_DONE) {
                continue;
            }
            CURL* easy = msg->easy_handle;
            const CURLcode code = msg->data.result;
            std::unique_ptr<Transfer> t;
            for (auto it = active_.begin(); it != active_.end(); ++it) {
                if (it->first == easy) {
                    t = std::move(it->second);
                    active_.erase(it);
                    break;
                }
            }
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            curl_multi_remove_handle(multi_, easy);
            curl_easy_cleanup(easy);
            if (!t) {
                continue;
            }
            t->result.curlCode = code;
            t->result.status = status;
            if (code != CURLE_OK) {
                t->result.body.clear();
            }
            t->done(std::move(t->result));
        }
    }

    CURLM* multi_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    bool stopping_ = false;
    std::deque<std::unique_ptr<Transfer>> incoming_;
    std::deque<std::pair<CURL*, std::unique_ptr<Transfer>>> active_;
};

Engine& engine() {
    static Engine e;
    return e;
}

} // namespace

// A refused request never reaches the transfer thread: its completion runs on the caller's thread
// before this returns. An unparseable URL or one without a scheme is refused the same way.
void startTransfer(TransferRequest request, std::function<void(TransferResult)> done) {
    const auto url = Url::parse(request.url);
    const bool https = url && url->scheme() && *url->scheme() == "https";
    const bool loopbackHttp =
        url && url->scheme() && *url->scheme() == "http" && url->host() && qrv::isLoopbackHost(*url->host());
    if (!https && !loopbackHttp) {
        // Tokens travel in every request: nothing leaves the machine unencrypted.
        TransferResult r;
        r.curlCode = CURLE_UNSUPPORTED_PROTOCOL;
        r.notAllowed = true;
        done(std::move(r));
        return;
    }
    auto t = std::make_unique<Transfer>();
    t->request = std::move(request);
    t->done = std::move(done);
    engine().add(std::move(t));
}

} // namespace qrv::web
