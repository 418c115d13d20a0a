#pragma once

#include "FakeWebServer.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrv::test {

// Which answer keys the desk speaks: the desk's documented ones, or the ones the program's older
// code was written against (upload "token" at the top, user creation as "users"[0], organization
// and cc listings as "requests", a comment's "uploads" as one token, field ids as "tf_<digits>").
enum class DeskShape { documented, part };
std::optional<DeskShape> deskShapeNamed(std::string_view name);

// How one route misbehaves instead of its own answer.
struct DeskFault {
    // Answer this status with `body` (and `contentType`) instead of the route's own answer.
    std::optional<int> status;
    std::string body;
    std::string contentType = "application/json";
    // Wait this long before answering.
    std::chrono::milliseconds delay{0};
    // Announce the whole answer, send half of it and close the connection.
    bool drop = false;
    // Take the request and never answer (until the desk stops).
    bool silence = false;
    // Take the request and answer it only once releaseHeld() is called (or the desk stops).
    bool hold = false;
};

struct DeskUser {
    long long id = 0;
    std::string name;
    std::string email;
    bool verified = false;
    std::optional<long long> organizationId;
};

struct DeskComment {
    std::string htmlBody;
    bool isPublic = true;
    std::vector<std::string> uploadTokens;
};

struct DeskTicket {
    long long id = 0;
    long long requesterId = 0;
    std::optional<long long> organizationId;
    std::string subject;
    // Empty: the ticket is listed without a "status".
    std::string status = "open";
    std::string updatedAt = "2026-11-01T10:00:00Z";
    // The value of custom field 246855 (the application), none when unset.
    std::optional<std::string> applicationTag;
    std::vector<std::string> tags;
    std::vector<long long> ccIds;
    std::vector<DeskComment> comments;
    // The create body's "custom_fields" and "tags" as sent (JSON text).
    std::string customFieldsJson;
    std::string tagsJson;
};

struct DeskUpload {
    std::string token;
    std::string fileName;
    std::size_t size = 0;
};

// A stateful loopback stand-in for the support desk's REST API ("/api/v2/…", basic
// authentication with "<e-mail>/token:<token>"), on its own thread. HEAD / and GET /home answer
// 200 (see setRootStatus) for the windows' reachability checks. Every request is logged; an
// upload's body is counted, not kept.
class FakeSupportDesk {
public:
    struct Options {
        DeskShape shape = DeskShape::documented;
        std::string host = "127.0.0.1";
        // Start with the seed below.
        bool seed = true;
        int pageSize = 2;
    };

    // The seed: the customer a+b@example.com (unverified, in organization 501) with three open
    // tickets reached over two pages of the customer listing and through the organization and cc
    // listings, a solved one, and options for the fields 246855, 254783 and 263331.
    static constexpr long long customerID = 1001;
    static constexpr long long colleagueID = 1002;
    static constexpr long long organizationID = 501;
    static constexpr const char* customerEmail = "a+b@example.com";
    static constexpr const char* colleagueEmail = "c@example.com";
    static constexpr const char* supportEmail = "support@example.com";

    FakeSupportDesk();
    explicit FakeSupportDesk(Options options);
    ~FakeSupportDesk();
    FakeSupportDesk(const FakeSupportDesk&) = delete;
    FakeSupportDesk& operator=(const FakeSupportDesk&) = delete;

    int port() const;
    // "http://<host>:<port>"
    std::string baseURL() const;
    // "fake-secret-" and random letters; the only token the desk accepts.
    const std::string& token() const;

    DeskShape shape() const;
    void setShape(DeskShape shape);
    void setPageSize(int size);
    // The status of HEAD / and GET /home.
    void setRootStatus(int status);

    // `path` is the decoded path ("/api/v2/requests.json"); a final "*" matches any rest.
    void setFault(const std::string& method, const std::string& path, DeskFault fault);
    void clearFaults();
    // Lets every held request that has arrived so far go on to its answer.
    void releaseHeld();
    // Waits (bounded) until `count` held requests have been let go and given their answers (which
    // the desk then writes to a connection the client may have closed).
    bool waitForReleasedAnswers(std::size_t count,
                                std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // State. Ids of 0 are given the next free id.
    long long addUser(DeskUser user);
    long long addTicket(DeskTicket ticket);
    void addField(long long id, std::vector<std::pair<std::string, std::string>> nameValueOptions);
    std::optional<DeskUser> user(long long id) const;
    std::optional<DeskUser> userWithEmail(const std::string& email) const;
    std::optional<DeskTicket> ticket(long long id) const;
    std::vector<DeskUpload> uploads() const;

    std::vector<RecordedRequest> requests() const;
    // Waits (bounded) until at least `count` requests have been seen.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    void clearRequests();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace qrv::test
