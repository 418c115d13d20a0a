#pragma once

// LogCapture lives in its own header; it is reached from here too.
#include "LogCapture.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qrv::test {

// What the fake server saw of one request.
struct RecordedRequest {
    std::string method;
    std::string path;                                       // decoded
    std::string rawQuery;                                   // as sent
    std::vector<std::pair<std::string, std::string>> query; // decoded, in order
    std::multimap<std::string, std::string> headers;
    std::string body;

    std::optional<std::string> header(const std::string& name) const;
    std::optional<std::string> queryValue(const std::string& name) const;
    // Decoded pairs of a form-encoded body, in order.
    std::vector<std::pair<std::string, std::string>> formItems() const;
};

// How the fake answers one route.
struct RouteScript {
    RouteScript(int status = 200, std::string body = {}, std::string contentType = "application/json",
                std::chrono::milliseconds delay = std::chrono::milliseconds(0), bool cutBody = false,
                std::vector<std::pair<std::string, std::string>> headers = {})
        : status(status), body(std::move(body)), contentType(std::move(contentType)), delay(delay),
          cutBody(cutBody), headers(std::move(headers)) {}

    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::chrono::milliseconds delay{0};
    // Announce the whole body, send half of it and close the connection.
    bool cutBody = false;
    std::vector<std::pair<std::string, std::string>> headers;
};

// A self-signed certificate and key made with the openssl command in a temporary folder.
struct TestCertificate {
    std::string dir, certFile, keyFile;
    // `subjectAltName` as for openssl's -addext, e.g. "IP:127.0.0.1".
    static TestCertificate make(const std::string& commonName, const std::string& subjectAltName);
    ~TestCertificate();
    TestCertificate() = default;
    TestCertificate(TestCertificate&&) noexcept;
    TestCertificate& operator=(TestCertificate&&) = delete;
};

// An in-process HTTP or HTTPS server on a free loopback port speaking scripted answers. Unknown
// routes answer 404 {"error":"no route"}.
class FakeWebServer {
public:
    // Connections close after each answer unless `keepAlive` (a kept connection would hold a
    // worker, and the server's stop, until the client lets it go).
    explicit FakeWebServer(const TestCertificate* tls = nullptr, const std::string& host = "127.0.0.1",
                           bool keepAlive = false);
    ~FakeWebServer();

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" (https with a certificate).
    std::string baseURL() const;

    void route(const std::string& method, const std::string& path, RouteScript script);
    std::vector<RecordedRequest> requests() const;
    // Waits (bounded) until at least `count` requests have been seen.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    bool tls_ = false;
    std::string host_;
};

// A bare TCP listener on a free loopback port: it accepts and either holds connections open
// without a word or writes `reply` and closes. Counts the connections it took.
class RawListener {
public:
    explicit RawListener(std::optional<std::string> reply = std::nullopt,
                         const std::string& host = "127.0.0.1");
    ~RawListener();
    int port() const { return port_; }
    std::size_t accepted() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

// A loopback port on which nothing listens.
int closedPort();

} // namespace qrv::test
