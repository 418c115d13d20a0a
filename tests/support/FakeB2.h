#pragma once

#include "FakeWebServer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qrv::test {

// One scripted answer of the fake B2 service.
struct B2Script {
    // Another status answers B2's error object {"status","code","message"}.
    int status = 200;
    // B2's error code; empty takes the usual one for the status.
    std::string code;
    // Waited after the request body has been read, before answering.
    std::chrono::milliseconds delay{0};
    // Close the connection halfway through the request body (before answering when it has none).
    bool drop = false;
    // Never answer: the request is held until the client goes or the fake stops.
    bool silent = false;
    // This body as it is, instead of the usual one (a status of 200 with no JSON, say).
    std::optional<std::string> body;

    static B2Script refused(int status, std::string code = {});
    static B2Script delayed(std::chrono::milliseconds delay);
    static B2Script dropped();
    static B2Script silence();
    static B2Script answering(std::string body);
};

// What the fake saw of one request and how it answered.
struct B2LogEntry {
    // Bodies of upload requests are not kept here; see bodySize and bodySha1.
    RecordedRequest request;
    // "b2_authorize_account", "b2_get_upload_url", "b2_start_large_file", "b2_get_upload_part_url",
    // "b2_finish_large_file", "b2_cancel_large_file", "b2_upload_file", "b2_upload_part", "download".
    std::string call;
    int partNumber = 0;
    std::size_t bodySize = 0;
    std::string bodySha1;
    // 0 while unanswered, or when the fake dropped or never answered.
    int status = 0;
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point ended;
};

// A stateful stand-in of Backblaze B2's native API, version 2, on 127.0.0.1 and a free port, with
// threads of its own: account authorisation, upload addresses with their own tokens, single and
// large-file uploads checked as B2 checks them, cancel, and GET of the stored files under
// "/file/quorvel-logs/". Every secret it hands out begins "fake-secret-".
class FakeB2 {
public:
    struct Options {
        // Serve https with this certificate.
        const TestCertificate* tls = nullptr;
        // Hash upload bodies without keeping them (files cannot be fetched then).
        bool sink = false;
        int64_t recommendedPartSize = 100000000;
    };

    static constexpr int64_t absoluteMinimumPartSize = 5000000;
    static const std::string keyID;
    static const std::string applicationKey;
    static const std::string bucketID;
    static const std::string bucketName;
    // "<keyID>:<applicationKey>".
    static std::string credential();

    FakeB2();
    explicit FakeB2(Options options);
    ~FakeB2();
    FakeB2(const FakeB2&) = delete;
    FakeB2& operator=(const FakeB2&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>" (https with a certificate).
    std::string baseURL() const;
    std::string authorizeURL() const;
    // "<baseURL>/file/quorvel-logs/".
    std::string downloadBaseURL() const;

    void setRecommendedPartSize(int64_t size);
    // The raw JSON value of "recommendedPartSize" ("\"big\"", "-1"); nullopt leaves the key out.
    void setRecommendedPartSizeJSON(std::optional<std::string> json);
    // Hand out these addresses instead of the fake's own.
    void setApiURL(const std::string& url);
    void setUploadURLBase(const std::string& url);
    // Answers for the next requests of `call`, one each, in order.
    void script(const std::string& call, std::vector<B2Script> answers);
    // Answers for the next upload attempts of part `partNumber` (from 1), one each.
    void scriptPart(int partNumber, std::vector<B2Script> answers);
    // Every request from now on gets no answer.
    void setSilent(bool silent);

    std::vector<B2LogEntry> log() const;
    std::vector<B2LogEntry> calls(const std::string& call) const;
    // The stored bytes of a finished file.
    std::optional<std::string> storedFile(const std::string& name) const;
    // The most part uploads that were in progress at once.
    int maxPartsInFlight() const;
    // Waits (bounded) until `done` holds for the log.
    bool waitFor(const std::function<bool(const std::vector<B2LogEntry>&)>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace qrv::test
