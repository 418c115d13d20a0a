/*
 * Loopback fakes for network tests: an in-process cpp-httplib HTTP or HTTPS server that answers
 * from per-route scripts and records every request, a bare TCP listener that either stays silent
 * or writes one fixed reply, and a throwaway self-signed certificate. The web server's handler
 * records each request under a mutex and signals a condition variable, so tests can block in
 * waitForRequests and then copy the record with requests(). Routes may be set before or while the
 * server runs. Each fake serves on its own thread, which its destructor stops and joins before its
 * state is freed.
 */
#include "FakeWebServer.h"

#include "HttpServing.h"
#include "Loopback.h"
#include "SystemLog.h"
#include "TestProcess.h"
#include "Url.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace qrv::test {

namespace {

// Splits "a=1&b&c=" into (a,1), (b,""), (c,""), percent-decoding both sides; empty text gives no
// pairs, while a trailing "&" adds one ("","") pair.
std::vector<std::pair<std::string, std::string>> decodePairs(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string pair = text.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        std::string name = pair.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
        // Form bodies write blanks as "+"; our client never does, so "+" stays literal only
        // where it was escaped.
        out.emplace_back(qrv::percentDecode(name), qrv::percentDecode(value));
        start = end + 1;
        // Stops after the last piece so start never moves past the end of the text.
        if (end == text.size()) {
            break;
        }
    }
    return out;
}

} // namespace

// Header names match without regard to case and the first match wins; several values under one
// name are not joined.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
        if (strcasecmp(k.c_str(), name.c_str()) == 0) {
            return v;
        }
    }
    return std::nullopt;
}

// Unlike header names, query names match exactly, against the decoded names.
std::optional<std::string> RecordedRequest::queryValue(const std::string& name) const {
    for (const auto& [k, v] : query) {
        if (k == name) {
            return v;
        }
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> RecordedRequest::formItems() const {
    return decodePairs(body);
}

int serveOnFreePort(httplib::Server& server, const std::string& host, std::thread& thread,
                    const std::string& name) {
    // Port 0 or below means nothing could be bound.
    const int port = server.bind_to_any_port(host);
    if (port <= 0) {
        throw std::runtime_error("cannot bind " + name);
    }
    // The thread holds the server by reference, so the server must outlive it; the callers stop
    // the server and join the thread.
    thread = std::thread([&server] { server.listen_after_bind(); });
    // Waits for the listen loop to start so a request sent right after the return is not refused.
    while (!server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return port;
}

RecordedRequest recordedRequest(const httplib::Request& req) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    // The query is cut from the raw target and kept undecoded, e.g. "/a?x=%20" keeps "x=%20".
    if (const auto q = req.target.find('?'); q != std::string::npos) {
        r.rawQuery = req.target.substr(q + 1);
    }
    for (const auto& [k, v] : req.headers) {
        r.headers.emplace(k, v);
    }
    return r;
}

TestCertificate TestCertificate::make(const std::string& commonName, const std::string& subjectAltName) {
    TestCertificate c;
    // mkdtemp rewrites the XXXXXX in place, so the array becomes the folder's name.
    char tmpl[] = "/tmp/qrv-web-cert-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    c.dir = tmpl;
    c.certFile = c.dir + "/cert.pem";
    c.keyFile = c.dir + "/key.pem";
    // With -nodes the key is written unencrypted, so the server can load it without a passphrase.
    const auto made = run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                           "-keyout", c.keyFile, "-out", c.certFile, "-subj", "/CN=" + commonName, "-addext",
                           "subjectAltName=" + subjectAltName});
    // A throw here destroys c, whose destructor removes the folder already made.
    if (made.status != 0) {
        throw std::runtime_error("openssl req failed");
    }
    return c;
}

TestCertificate::TestCertificate(TestCertificate&& o) noexcept
    : dir(std::move(o.dir)), certFile(std::move(o.certFile)), keyFile(std::move(o.keyFile)) {
    // Clearing the source's folder leaves exactly one object that deletes it.
    o.dir.clear();
}

TestCertificate::~TestCertificate() {
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
}

struct FakeWebServer::Impl {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // Keyed by exact method and path, with no pattern matching; one script per pair.
    std::map<std::pair<std::string, std::string>, RouteScript> routes;
    std::vector<RecordedRequest> seen;

    void handle(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest r = recordedRequest(req);
        r.query = decodePairs(r.rawQuery);
        r.body = req.body;
        // Any request without a route gets this 404 answer, yet it is recorded all the same.
        RouteScript script{404, R"({"error":"no route"})"};
        {
            std::lock_guard lock(mutex);
            auto it = routes.find({req.method, req.path});
            if (it != routes.end()) {
                script = it->second;
            }
            // The request is recorded before the answer goes out, so a waiter learns of it even
            // while a scripted delay holds the answer back.
            seen.push_back(std::move(r));
        }
        // Notified after the lock is released, so woken waiters do not block on it at once.
        changed.notify_all();
        if (script.delay.count() > 0) {
            std::this_thread::sleep_for(script.delay);
        }
        res.status = script.status;
        for (const auto& [k, v] : script.headers) {
            res.set_header(k, v);
        }
        // Announces the full length but writes only the first half once and then returns false,
        // which ends the connection; a 10-byte body sends 5 of the 10 bytes announced.
        if (script.cutBody) {
            auto body = std::make_shared<std::string>(script.body);
            res.set_content_provider(body->size(), script.contentType,
                                     [body](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset == 0) {
                                             sink.write(body->data(), body->size() / 2);
                                         }
                                         return false;
                                     });
            return;
        }
        // An empty body sets no content, so only the status and headers are sent.
        if (!script.body.empty()) {
            res.set_content(script.body, script.contentType);
        }
    }
};

FakeWebServer::FakeWebServer(const TestCertificate* tls, const std::string& host, bool keepAlive)
    : impl_(std::make_unique<Impl>()), tls_(tls != nullptr), host_(host) {
    if (tls != nullptr) {
        impl_->server = std::make_unique<httplib::SSLServer>(tls->certFile.c_str(), tls->keyFile.c_str());
    } else {
        impl_->server = std::make_unique<httplib::Server>();
    }
    // The handler holds a raw pointer to Impl, which stays valid because the destructor joins the
    // serving thread before impl_ is freed.
    auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        impl->handle(req, res);
    };
    if (!keepAlive) {
        // At most one request per connection, so the connection closes after each answer.
        impl_->server->set_keep_alive_max_count(1);
    }
    impl_->server->set_tcp_nodelay(true);
    // Every path of these five methods reaches the same handler, which does its own route lookup.
    impl_->server->Get(".*", handler);
    impl_->server->Post(".*", handler);
    impl_->server->Put(".*", handler);
    impl_->server->Delete(".*", handler);
    impl_->server->Patch(".*", handler);
    port_ = serveOnFreePort(*impl_->server, host, impl_->thread, "the fake web server");
}

FakeWebServer::~FakeWebServer() {
    // stop ends the listen loop so the join can return.
    impl_->server->stop();
    impl_->thread.join();
}

std::string FakeWebServer::baseURL() const {
    return std::string(tls_ ? "https" : "http") + "://" + host_ + ":" + std::to_string(port_);
}

void FakeWebServer::route(const std::string& method, const std::string& path, RouteScript script) {
    std::lock_guard lock(impl_->mutex);
    // A second script for the same method and path replaces the first.
    impl_->routes[{method, path}] = std::move(script);
}

std::vector<RecordedRequest> FakeWebServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->seen;
}

bool FakeWebServer::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->mutex);
    // Returns false when the limit passes with fewer than count requests seen; a count already
    // reached returns at once.
    return impl_->changed.wait_for(lock, limit, [&] { return impl_->seen.size() >= count; });
}

struct RawListener::Impl {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> accepted{0};
    // Silent connections stay open here until the destructor closes them; only the accept thread
    // touches this until it is joined.
    std::vector<int> held;
};

RawListener::RawListener(std::optional<std::string> reply, const std::string& host)
    : impl_(std::make_unique<Impl>()) {
    // bindLoopback writes the chosen port into port_ through its reference argument.
    impl_->fd = qrvtest::bindLoopback(SOCK_STREAM, port_, host.c_str());
    if (impl_->fd < 0) {
        throw std::runtime_error("bind failed");
    }
    ::listen(impl_->fd, 16);
    impl_->thread = std::thread([impl = impl_.get(), reply] {
        while (!impl->stopping) {
            const int c = ::accept(impl->fd, nullptr, nullptr);
            if (c < 0) {
                break;
            }
            ++impl->accepted;
            // With a reply, reads what arrives in one recv of at most 4096 bytes, writes the reply
            // and closes; MSG_NOSIGNAL keeps a peer that already left from raising SIGPIPE.
            if (reply) {
                char buf[4096];
                ::recv(c, buf, sizeof buf, 0);
                ::send(c, reply->data(), reply->size(), MSG_NOSIGNAL);
                ::close(c);
            } else {
                impl->held.push_back(c);
            }
        }
    });
}

RawListener::~RawListener() {
    // shutdown wakes the blocked accept with an error, which ends the loop; stopping covers a
    // connection accepted just before.
    impl_->stopping = true;
    ::shutdown(impl_->fd, SHUT_RDWR);
    ::close(impl_->fd);
    impl_->thread.join();
    // Held connections close only after the join, once the thread can no longer add to them.
    for (int c : impl_->held) {
        ::close(c);
    }
}

std::size_t RawListener::accepted() const {
    return impl_->accepted;
}

int closedPort() {
    return qrvtest::closedLoopbackPort();
}

} // namespace qrv::test
