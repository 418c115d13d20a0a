/*
 * A stateful fake of a support desk's HTTP API, served by cpp-httplib on a thread of its own at
 * the configured host and a free port. Each request goes through handle, which logs it, applies
 * any scripted fault, checks the Basic token, and dispatches through route to routeGet or
 * routeWrite and then to the handler that reads or changes the users, tickets, fields and uploads
 * held in Impl. One mutex guards all of that state, and one condition variable wakes paused or
 * held handlers and the test-side waits. The shape option switches answers between the
 * "documented" and "part" layouts. The destructor sets stopping before it stops the server, so
 * that blocked handlers can return.
 */
#include "FakeSupportDesk.h"

#include "HttpServing.h"
#include "QRVUtilities.h"
#include "Url.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <stdexcept>
#include <thread>

namespace qrv::test {

using nlohmann::json;

// Only these two exact spellings are recognised; any other name, including a different letter
// case, yields nullopt.
std::optional<DeskShape> deskShapeNamed(std::string_view name) {
    if (name == "documented") {
        return DeskShape::documented;
    }
    if (name == "part") {
        return DeskShape::part;
    }
    return std::nullopt;
}

namespace {

// Request bodies above this size are counted, not kept in the log (uploads).
constexpr std::size_t kKeptBodyBytes = 1024 * 1024;

// The desk's own media type. Spelled with its charset, it also keeps cpp-httplib from compressing
// answers, whose cost would be the fake's and not the client's.
const char* const kJsonType = "application/json; charset=utf-8";

// What a handler decided to send; handle copies it onto the response, or sends only half of it
// under a drop fault.
struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = kJsonType;
};

// dump() serialises compactly, and the desk's JSON media type is always attached.
Answer jsonAnswer(int status, const json& body) {
    return {status, body.dump(), kJsonType};
}

// Used for unknown ids and for keys that parseId rejects, as distinct from the InvalidEndpoint 404
// that unknown paths get.
Answer notFound() {
    return jsonAnswer(404, {{"error", "RecordNotFound"}, {"description", "Not found"}});
}

// Builds a 422 whose details map the field to a one-element array; for example,
// invalidRecord("email", "DuplicateValue", d) gives details.email[0].error == "DuplicateValue".
Answer invalidRecord(const std::string& field, const std::string& error, const std::string& description) {
    return jsonAnswer(
        422, {{"error", "RecordInvalid"},
              {"description", "Record validation errors"},
              {"details", {{field, json::array({{{"error", error}, {"description", description}}})}}}});
}

std::string randomLetters(std::size_t count) {
    // There are 36 characters; sizeof counts the terminating NUL as a 37th, so the top index is
    // sizeof - 2 = 35, which keeps the NUL out of the output.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // A fresh generator is seeded on every call, so tokens differ between calls and between
    // instances.
    std::random_device device;
    std::mt19937 generator(device());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += letters[pick(generator)];
    }
    return out;
}

// Accepts only a whole, positive decimal number: "", "0", "-3", "12x" and " 5" all give nullopt,
// and so does a value too big for long long, because from_chars then reports an error.
std::optional<long long> parseId(const std::string& text) {
    long long value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value <= 0) {
        return std::nullopt;
    }
    return value;
}

// Query items as the desk reads them: "+" is a blank, then percent escapes.
std::vector<std::pair<std::string, std::string>> decodeQuery(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t start = 0;
    while (start < text.size()) {
        // Items are split on '&'; an empty item between two '&' still adds a pair, but a trailing
        // '&' adds nothing, because start then equals the size and the loop ends.
        std::size_t end = text.find('&', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string pair = text.substr(start, end - start);
        // Blanks replace '+' before percent decoding, so an escaped plus is not turned into a
        // blank.
        std::replace(pair.begin(), pair.end(), '+', ' ');
        const std::size_t eq = pair.find('=');
        // The key is the text before the first '=', and any later '=' stays in the value; an item
        // with no '=' gets an empty value.
        out.emplace_back(qrv::percentDecode(pair.substr(0, eq)),
                         eq == std::string::npos ? "" : qrv::percentDecode(pair.substr(eq + 1)));
        start = end + 1;
    }
    return out;
}

// The last value of a query item, "" when absent.
std::string queryValue(const httplib::Request& req, const std::string& name) {
    // Reads the raw target rather than httplib's parsed params, so decoding follows decodeQuery;
    // the last occurrence wins, so "page=1&page=3" gives "3".
    const auto q = req.target.find('?');
    std::string value;
    for (const auto& [k, v] :
         decodeQuery(q == std::string::npos ? std::string() : req.target.substr(q + 1))) {
        if (k == name) {
            value = v;
        }
    }
    return value;
}

// Gives UTC time to whole seconds in the same form as the seeded updatedAt values; 32 bytes is
// ample for the 20 characters written.
std::string nowText() {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    char text[32];
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// organization_id is an explicit JSON null when the user has none, so the key is always present.
json userJson(const DeskUser& u) {
    return {{"id", u.id},
            {"name", u.name},
            {"email", u.email},
            {"verified", u.verified},
            {"organization_id", u.organizationId ? json(*u.organizationId) : json(nullptr)}};
}

// The status key is left out when the status is empty; custom_fields holds at most one entry, the
// application tag under the same id that seed gives to a field, and it stays an empty array when
// the ticket has no tag.
json ticketJson(const DeskTicket& t) {
    json j{{"id", t.id},
           {"subject", t.subject},
           {"updated_at", t.updatedAt},
           {"requester_id", t.requesterId},
           {"organization_id", t.organizationId ? json(*t.organizationId) : json(nullptr)},
           {"tags", t.tags},
           {"custom_fields", json::array()}};
    if (!t.status.empty()) {
        j["status"] = t.status;
    }
    if (t.applicationTag) {
        j["custom_fields"].push_back({{"id", 246855}, {"value", *t.applicationTag}});
    }
    return j;
}

// "uploads" of a comment: an array of tokens (documented), or one token (the older shape).
std::vector<std::string> uploadTokensOf(const json& comment) {
    std::vector<std::string> tokens;
    const auto it = comment.find("uploads");
    if (it == comment.end()) {
        return tokens;
    }
    if (it->is_string()) {
        tokens.push_back(it->get<std::string>());
    } else if (it->is_array()) {
        for (const auto& t : *it) {
            if (t.is_string()) {
                tokens.push_back(t.get<std::string>());
            }
        }
    }
    return tokens;
}

// Reads container.comment. Because the loop checks "html_body" first and "body" second, a string
// "body" wins when both are present. Empty text yields nullopt, which the callers report as a
// blank value.
std::optional<DeskComment> commentOf(const json& container) {
    const auto it = container.find("comment");
    if (it == container.end() || !it->is_object()) {
        return std::nullopt;
    }
    DeskComment c;
    for (const char* key : {"html_body", "body"}) {
        if (it->contains(key) && (*it)[key].is_string()) {
            c.htmlBody = (*it)[key].get<std::string>();
        }
    }
    if (c.htmlBody.empty()) {
        return std::nullopt;
    }
    // The comment is public unless "public" is present and equal to JSON false, so a missing key
    // leaves it public.
    c.isPublic = !(it->contains("public") && (*it)["public"] == false);
    c.uploadTokens = uploadTokensOf(*it);
    return c;
}

} // namespace

// All of the desk's state. Each field that changes after construction is read and written under
// mutex, and changed is notified whenever a request arrives, requests are released, a held answer
// is sent, or the desk begins to stop.
struct FakeSupportDesk::Impl {
    Options options;
    // The token is random for each instance, so another desk's token never matches it in
    // authenticatedEmail.
    std::string token = "fake-secret-" + randomLetters(24);
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;

    // mutable so that const readers such as field, listing and the test accessors can lock it.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // Set only by the destructor; pause and holdUntilReleased both check it, so no handler stays
    // blocked while the server stops.
    bool stopping = false;
    // Requests are numbered as they arrive; releaseHeld() lets go those up to releasedThrough.
    std::size_t arrivals = 0;
    // Held requests with an arrival number at or below this value may proceed.
    std::size_t releasedThrough = 0;
    // Counts held requests that sent a full answer after their release; it is never reset, and
    // waitForReleasedAnswers waits on it.
    std::size_t releasedAnswers = 0;
    // The status of the unauthenticated "/" and "/home" page.
    int rootStatus = 200;
    // Entries are method, path pattern and fault. setFault inserts at the front and faultFor takes
    // the first match, so the newest matching fault wins.
    std::vector<std::tuple<std::string, std::string, DeskFault>> faults;
    std::map<long long, DeskUser> users;
    std::map<long long, DeskTicket> tickets;
    // Field id mapped to its (name, value) options, kept in the order they were given.
    std::map<long long, std::vector<std::pair<std::string, std::string>>> fields;
    std::vector<DeskUpload> uploads;
    long long nextUserId = 2001;
    // New tickets are numbered from here, above the seeded ids 3101 to 3104.
    long long nextTicketId = 4001;
    // The request log; clearRequests empties it, but arrival numbers keep counting.
    std::vector<RecordedRequest> seen;

    // Always http, whatever the host; the port is the one the server was bound to.
    std::string baseURL() const { return "http://" + options.host + ":" + std::to_string(port); }

    void seed();
    void handle(const httplib::Request& req, httplib::Response& res, const std::string& body,
                std::size_t bodySize);
    // The request's arrival number.
    std::size_t record(const httplib::Request& req, const std::string& body);
    std::optional<DeskFault> faultFor(const std::string& method, const std::string& path) const;
    // Waits until the desk stops or the time is up; true when stopping.
    bool pause(std::optional<std::chrono::milliseconds> limit) const;
    // Waits until releaseHeld() lets the request go or the desk stops; true when stopping.
    bool holdUntilReleased(std::size_t arrival) const;
    void answeredAfterRelease();
    std::optional<std::string> authenticatedEmail(const httplib::Request& req) const;
    Answer route(const httplib::Request& req, const std::string& body, std::size_t bodySize,
                 const std::string& email);
    Answer routeGet(const std::string& path, const httplib::Request& req, const std::string& email);
    Answer routeWrite(const std::string& method, const std::string& path, const std::string& body,
                      const std::string& email);

    Answer field(const std::string& key) const;
    Answer customerRequests(const httplib::Request& req, const std::string& email) const;
    Answer listing(bool (*matches)(const DeskTicket&, long long), long long id) const;
    Answer ticket(const std::string& key) const;
    Answer search(const httplib::Request& req) const;
    Answer createUser(const std::string& body);
    Answer updateUser(const std::string& key, const std::string& body);
    Answer upload(const httplib::Request& req, std::size_t size);
    Answer createRequest(const std::string& body, const std::string& email);
    // Adds the comment of the body's `container` to the ticket named by `key` and answers with
    // `answer` of that ticket, else with the error.
    Answer commentOn(const std::string& key, const std::string& body, const char* container,
                     const std::function<Answer(const DeskTicket&)>& answer);
    Answer updateRequest(const std::string& key, const std::string& body);
    Answer updateTicket(const std::string& key, const std::string& body);
    DeskUser& userForEmail(const std::string& email);
    const DeskUser* findUserWithEmail(const std::string& email) const;
};

// Fills in two users of one organisation, three tagger fields and four tickets. Ticket 3103
// belongs to the colleague but copies in the customer, so the customer's cc listing includes it
// while requests.json does not. 3102 has no application tag and 3104 is solved.
void FakeSupportDesk::Impl::seed() {
    users[customerID] = {customerID, "Alex Bee", customerEmail, false, organizationID};
    users[colleagueID] = {colleagueID, "Casey Dee", colleagueEmail, true, organizationID};
    fields[246855] = {{"Sendaro", "sendaro"}, {"Other Studio", "other_studio"}};
    fields[254783] = {{"macOS 12.6", "osx_12.6"}, {"macOS 10.15", "osx_10.15"}};
    fields[263331] = {{"Studio Box 2", "studio_box_2"}, {"Unknown device", "unknown_device"}};
    auto add = [&](long long id, long long requester, std::string subject, std::string status,
                   std::string updated, std::optional<std::string> tag) {
        DeskTicket t;
        t.id = id;
        t.requesterId = requester;
        t.organizationId = organizationID;
        t.subject = std::move(subject);
        t.status = std::move(status);
        t.updatedAt = std::move(updated);
        t.applicationTag = std::move(tag);
        tickets[id] = t;
    };
    add(3101, customerID, "Stream drops every hour", "open", "2026-11-02T10:00:00Z", "sendaro");
    add(3102, customerID, "Audio out of sync", "pending", "2026-11-05T08:30:00Z", std::nullopt);
    add(3103, colleagueID, "Preset import fails", "open", "2026-11-03T12:00:00Z", "sendaro");
    add(3104, customerID, "Old question", "solved", "2026-10-01T09:00:00Z", "sendaro");
    tickets[3103].ccIds = {customerID};
    tickets[3103].tags = {"allowlargefileupload"};
}

// Bodies over kKeptBodyBytes are left out of the log. The arrival number is taken under the same
// lock as the push, so numbers follow log order; the notify after unlocking wakes waitForRequests.
std::size_t FakeSupportDesk::Impl::record(const httplib::Request& req, const std::string& body) {
    RecordedRequest r = recordedRequest(req);
    r.query = decodeQuery(r.rawQuery);
    if (body.size() <= kKeptBodyBytes) {
        r.body = body;
    }
    std::size_t arrival = 0;
    {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(r));
        arrival = ++arrivals;
    }
    changed.notify_all();
    return arrival;
}

std::optional<DeskFault> FakeSupportDesk::Impl::faultFor(const std::string& method,
                                                         const std::string& path) const {
    std::lock_guard lock(mutex);
    for (const auto& [m, pattern, fault] : faults) {
        const bool prefix = !pattern.empty() && pattern.back() == '*';
        const bool hit = prefix ? path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0
                                : path == pattern;
        if (m == method && hit) {
            return fault;
        }
    }
    return std::nullopt;
}

// With no limit it waits for stopping and returns true. With a limit, wait_for returns the
// predicate, so the result is true only if stopping came before the time ran out.
bool FakeSupportDesk::Impl::pause(std::optional<std::chrono::milliseconds> limit) const {
    std::unique_lock lock(mutex);
    if (!limit) {
        changed.wait(lock, [&] { return stopping; });
        return true;
    }
    return changed.wait_for(lock, *limit, [&] { return stopping; });
}

// If requests 1 to 3 are held, releaseHeld sets releasedThrough to 3 and frees them; a fourth held
// request that arrives later waits for the next releaseHeld.
bool FakeSupportDesk::Impl::holdUntilReleased(std::size_t arrival) const {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopping || releasedThrough >= arrival; });
    return stopping;
}

// Counted only for held requests that got a full answer; a held request under a drop fault returns
// before this is called.
void FakeSupportDesk::Impl::answeredAfterRelease() {
    {
        std::lock_guard lock(mutex);
        ++releasedAnswers;
    }
    changed.notify_all();
}

// Expects Basic credentials that decode to "<email>/token:<token>". The email is the text before
// the first "/token:" and must not be empty, and the rest must equal this desk's token exactly;
// anything else gives nullopt, which handle answers with 401.
std::optional<std::string> FakeSupportDesk::Impl::authenticatedEmail(const httplib::Request& req) const {
    const std::string value = req.get_header_value("Authorization");
    if (value.rfind("Basic ", 0) != 0) {
        return std::nullopt;
    }
    const auto decoded = qrv::CopyBase64DecodedData(value.substr(6));
    if (!decoded) {
        return std::nullopt;
    }
    const std::string text(decoded->begin(), decoded->end());
    const std::string marker = "/token:";
    const auto at = text.find(marker);
    if (at == std::string::npos || at == 0 || text.substr(at + marker.size()) != token) {
        return std::nullopt;
    }
    return text.substr(0, at);
}

void FakeSupportDesk::Impl::handle(const httplib::Request& req, httplib::Response& res,
                                   const std::string& body, std::size_t bodySize) {
    // The request is logged first, so faulted, held and unanswered requests still appear in
    // requests().
    const std::size_t arrival = record(req, body);
    Answer answer;
    const auto fault = faultFor(req.method, req.path);
    // A silent request blocks until the desk stops; the 503 is set only while the server is
    // shutting down.
    if (fault && fault->silence) {
        pause(std::nullopt);
        res.status = 503;
        return;
    }
    // After a delay that times out, pause returns false and handling goes on normally; true means
    // the desk is stopping.
    if (fault && fault->delay.count() > 0 && pause(fault->delay)) {
        res.status = 503;
        return;
    }
    if (fault && fault->hold && holdUntilReleased(arrival)) {
        res.status = 503;
        return;
    }
    // A scripted status is sent ahead of routing and authentication, so even an unauthenticated
    // request gets it.
    if (fault && fault->status) {
        answer = {*fault->status, fault->body, fault->contentType};
    } else if (req.path == "/" || req.path == "/home") {
        std::lock_guard lock(mutex);
        answer = {rootStatus, "<html><body>Support desk</body></html>", "text/html"};
    } else if (const auto email = authenticatedEmail(req)) {
        answer = route(req, body, bodySize, *email);
    } else {
        answer = jsonAnswer(401, {{"error", "Couldn't authenticate you"}});
    }
    res.status = answer.status;
    // The provider announces the full size but writes only half, for example 50 of 101 bytes, and
    // then returns false, which ends the write, so the client receives a truncated body.
    if (fault && fault->drop) {
        auto shared = std::make_shared<std::string>(answer.body);
        res.set_content_provider(shared->size(), answer.contentType,
                                 [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset == 0) {
                                         sink.write(shared->data(), shared->size() / 2);
                                     }
                                     return false;
                                 });
        return;
    }
    res.set_content(answer.body, answer.contentType);
    if (fault && fault->hold) {
        answeredAfterRelease();
    }
}

// Only paths under /api/v2/ are served. Uploads are dispatched before the size check because their
// bodies are never kept; any other write whose body was over kKeptBodyBytes arrives here emptied,
// so it gets 413 and is not parsed.
Answer FakeSupportDesk::Impl::route(const httplib::Request& req, const std::string& body,
                                    std::size_t bodySize, const std::string& email) {
    static const std::string prefix = "/api/v2/";
    if (req.path.rfind(prefix, 0) != 0) {
        return jsonAnswer(404, {{"error", "InvalidEndpoint"}, {"description", "Not found"}});
    }
    const std::string path = req.path.substr(prefix.size());
    if (req.method == "GET") {
        return routeGet(path, req, email);
    }
    if (path == "uploads.json" && req.method == "POST") {
        return upload(req, bodySize);
    }
    if (bodySize > kKeptBodyBytes) {
        return jsonAnswer(413, {{"error", "RequestTooLarge"}});
    }
    return routeWrite(req.method, path, body, email);
}

// regex_match must match the whole path, and [^/]+ cannot cross a slash. Organisation and cc ids
// are parsed here and answered with RecordNotFound when invalid; field and ticket keys are parsed
// inside their handlers.
Answer FakeSupportDesk::Impl::routeGet(const std::string& path, const httplib::Request& req,
                                       const std::string& email) {
    static const std::regex fieldPath("ticket_fields/([^/]+)\\.json");
    static const std::regex orgPath("organizations/([^/]+)/tickets\\.json");
    static const std::regex ccPath("users/([^/]+)/tickets/ccd\\.json");
    static const std::regex ticketPath("tickets/([^/]+)\\.json");
    std::smatch m;
    if (std::regex_match(path, m, fieldPath)) {
        return field(m[1]);
    }
    if (path == "requests.json") {
        return customerRequests(req, email);
    }
    if (path == "users/search.json") {
        return search(req);
    }
    if (std::regex_match(path, m, orgPath)) {
        const auto id = parseId(m[1]);
        return id ? listing([](const DeskTicket& t, long long org) { return t.organizationId == org; }, *id)
                  : notFound();
    }
    if (std::regex_match(path, m, ccPath)) {
        const auto id = parseId(m[1]);
        return id ? listing(
                        [](const DeskTicket& t, long long user) {
                            return std::find(t.ccIds.begin(), t.ccIds.end(), user) != t.ccIds.end();
                        },
                        *id)
                  : notFound();
    }
    if (std::regex_match(path, m, ticketPath)) {
        return ticket(m[1]);
    }
    return jsonAnswer(404, {{"error", "InvalidEndpoint"}, {"description", "Not found"}});
}

// Only POST users.json, POST requests.json and PUT on a user, request or ticket path are routed;
// any other method and path pair gets the InvalidEndpoint 404.
Answer FakeSupportDesk::Impl::routeWrite(const std::string& method, const std::string& path,
                                         const std::string& body, const std::string& email) {
    static const std::regex userPath("users/([^/]+)\\.json");
    static const std::regex requestPath("requests/([^/]+)\\.json");
    static const std::regex ticketPath("tickets/([^/]+)\\.json");
    std::smatch m;
    if (method == "POST" && path == "users.json") {
        return createUser(body);
    }
    if (method == "POST" && path == "requests.json") {
        return createRequest(body, email);
    }
    if (method == "PUT" && std::regex_match(path, m, userPath)) {
        return updateUser(m[1], body);
    }
    if (method == "PUT" && std::regex_match(path, m, requestPath)) {
        return updateRequest(m[1], body);
    }
    if (method == "PUT" && std::regex_match(path, m, ticketPath)) {
        return updateTicket(m[1], body);
    }
    return jsonAnswer(404, {{"error", "InvalidEndpoint"}, {"description", "Not found"}});
}

// In the documented shape, a key such as "tf_254783" fails parseId and gets 404. Option ids are
// the field id times ten plus 1, 2 and so on, so field 254783 has options 2547831 and 2547832, and
// each name is repeated as raw_name.
Answer FakeSupportDesk::Impl::field(const std::string& key) const {
    std::lock_guard lock(mutex);
    // The older code names fields "tf_<digits>"; only that shape takes them in the path.
    const bool prefixed = options.shape == DeskShape::part && key.rfind("tf_", 0) == 0;
    const auto id = parseId(prefixed ? key.substr(3) : key);
    const auto it = id ? fields.find(*id) : fields.end();
    if (it == fields.end()) {
        return notFound();
    }
    json options = json::array();
    long long optionId = it->first * 10;
    for (const auto& [name, value] : it->second) {
        options.push_back({{"id", ++optionId}, {"name", name}, {"raw_name", name}, {"value", value}});
    }
    return jsonAnswer(
        200, {{"ticket_field", {{"id", it->first}, {"type", "tagger"}, {"custom_field_options", options}}}});
}

// Lists only tickets whose requester is the authenticated user; cc'd tickets are not included, and
// an unknown email gives an empty list. A missing or invalid page counts as 1.
Answer FakeSupportDesk::Impl::customerRequests(const httplib::Request& req, const std::string& email) const {
    std::lock_guard lock(mutex);
    const long long page = parseId(queryValue(req, "page")).value_or(1);
    std::vector<const DeskTicket*> mine;
    const DeskUser* user = findUserWithEmail(email);
    for (const auto& [id, t] : tickets) {
        if (user && t.requesterId == user->id) {
            mine.push_back(&t);
        }
    }
    // A page size below 1 counts as 1. With size 2 and three tickets, page 1 gives indices 0 and 1
    // with next_page "?page=2", page 2 gives index 2 with a null next_page, and page 5 is clamped
    // to an empty list. count is always the total number of matches.
    const auto size = static_cast<std::size_t>(std::max(1, options.pageSize));
    const std::size_t first = std::min(mine.size(), static_cast<std::size_t>(page - 1) * size);
    const std::size_t last = std::min(mine.size(), first + size);
    json list = json::array();
    for (std::size_t i = first; i < last; ++i) {
        list.push_back(ticketJson(*mine[i]));
    }
    const json next = last < mine.size()
                          ? json(baseURL() + "/api/v2/requests.json?page=" + std::to_string(page + 1))
                          : json();
    return jsonAnswer(200, {{"requests", list}, {"next_page", next}, {"count", mine.size()}});
}

// Tickets come in id order because the map is ordered. The capture-less lambdas in routeGet
// convert to this function pointer. The part shape gives a bare "requests" list without paging
// keys.
Answer FakeSupportDesk::Impl::listing(bool (*matches)(const DeskTicket&, long long), long long id) const {
    std::lock_guard lock(mutex);
    json list = json::array();
    for (const auto& [ticketId, t] : tickets) {
        if (matches(t, id)) {
            list.push_back(ticketJson(t));
        }
    }
    if (options.shape == DeskShape::part) {
        return jsonAnswer(200, {{"requests", list}});
    }
    return jsonAnswer(200, {{"tickets", list}, {"next_page", nullptr}, {"count", list.size()}});
}

Answer FakeSupportDesk::Impl::ticket(const std::string& key) const {
    std::lock_guard lock(mutex);
    const auto id = parseId(key);
    const auto it = id ? tickets.find(*id) : tickets.end();
    if (it == tickets.end()) {
        return notFound();
    }
    return jsonAnswer(200, {{"ticket", ticketJson(it->second)}});
}

// Matches the whole query against emails without regard to case, so it returns at most one user;
// partial text matches nobody.
Answer FakeSupportDesk::Impl::search(const httplib::Request& req) const {
    std::lock_guard lock(mutex);
    const std::string query = queryValue(req, "query");
    json list = json::array();
    if (const DeskUser* u = findUserWithEmail(query)) {
        list.push_back(userJson(*u));
    }
    return jsonAnswer(200, {{"users", list}, {"next_page", nullptr}, {"count", list.size()}});
}

Answer FakeSupportDesk::Impl::createUser(const std::string& body) {
    // Parsing with exceptions off yields a discarded value on bad JSON; that value is not an
    // object, so malformed input gets the "user blank" 422.
    const json doc = json::parse(body, nullptr, false);
    if (!doc.is_object() || !doc.contains("user") || !doc["user"].is_object()) {
        return invalidRecord("user", "BlankValue", "User: cannot be blank");
    }
    const json& u = doc["user"];
    if (!u.contains("email") || !u["email"].is_string() || !u.contains("name") || !u["name"].is_string()) {
        return invalidRecord("email", "BlankValue", "Email: cannot be blank");
    }
    std::lock_guard lock(mutex);
    const std::string email = u["email"].get<std::string>();
    // Duplicate detection ignores letter case, because it goes through findUserWithEmail.
    if (findUserWithEmail(email)) {
        return invalidRecord("email", "DuplicateValue",
                             "Email: " + email + " is already being used by another user");
    }
    // verified is set only by a JSON true; created users have no organisation.
    DeskUser created{nextUserId++, u["name"].get<std::string>(), email,
                     u.contains("verified") && u["verified"] == true, std::nullopt};
    users[created.id] = created;
    if (options.shape == DeskShape::part) {
        return jsonAnswer(201, {{"users", json::array({userJson(created)})}});
    }
    return jsonAnswer(201, {{"user", userJson(created)}});
}

// An unknown id gets 404 before the body is examined. Only a boolean user.verified is applied; a
// malformed body or one without that key still gets 200 with the user unchanged.
Answer FakeSupportDesk::Impl::updateUser(const std::string& key, const std::string& body) {
    const json doc = json::parse(body, nullptr, false);
    std::lock_guard lock(mutex);
    const auto id = parseId(key);
    const auto it = id ? users.find(*id) : users.end();
    if (it == users.end()) {
        return notFound();
    }
    if (doc.is_object() && doc.contains("user") && doc["user"].is_object() &&
        doc["user"].contains("verified") && doc["user"]["verified"].is_boolean()) {
        it->second.verified = doc["user"]["verified"].get<bool>();
    }
    return jsonAnswer(200, {{"user", userJson(it->second)}});
}

// The filename comes from the query and must not be empty. size is the byte count from withBody,
// whose body was not kept. The token is "upl", the upload's position from 1, and 12 random
// characters.
Answer FakeSupportDesk::Impl::upload(const httplib::Request& req, std::size_t size) {
    const std::string name = queryValue(req, "filename");
    if (name.empty()) {
        return invalidRecord("filename", "BlankValue", "Filename: cannot be blank");
    }
    std::lock_guard lock(mutex);
    DeskUpload u{"upl" + std::to_string(uploads.size() + 1) + randomLetters(12), name, size};
    uploads.push_back(u);
    if (options.shape == DeskShape::part) {
        return jsonAnswer(201, {{"token", u.token}});
    }
    // The attachment id is 9000 plus the number of uploads so far, so the first upload gets 9001.
    const long long attachmentId = 9000 + static_cast<long long>(uploads.size());
    return jsonAnswer(201, {{"upload",
                             {{"token", u.token},
                              {"attachment",
                               {{"id", attachmentId},
                                {"file_name", name},
                                {"size", size},
                                {"content_type", "application/binary"},
                                {"content_url", baseURL() + "/attachments/token/" + u.token}}},
                              {"attachments", json::array()}}}});
}

// Does not lock, so callers must already hold mutex. It compares lower-cased text byte by byte and
// returns the first match in id order.
const DeskUser* FakeSupportDesk::Impl::findUserWithEmail(const std::string& email) const {
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    for (const auto& [id, u] : users) {
        if (lower(u.email) == lower(email)) {
            return &u;
        }
    }
    return nullptr;
}

// The caller holds mutex. When no user has the email, a new one is made with the email as its
// name, unverified and with no organisation; the returned reference stays valid after later
// inserts because std::map does not move its nodes.
DeskUser& FakeSupportDesk::Impl::userForEmail(const std::string& email) {
    if (const DeskUser* u = findUserWithEmail(email)) {
        return users[u->id];
    }
    DeskUser created{nextUserId++, email, email, false, std::nullopt};
    return users[created.id] = created;
}

// Checks run in this order: a request object, then the subject, then the comment, so a request
// missing both reports the subject. The JSON is parsed before the lock is taken. The requester is
// found or created from the authenticated email, and the ticket takes that requester's
// organisation.
Answer FakeSupportDesk::Impl::createRequest(const std::string& body, const std::string& email) {
    const json doc = json::parse(body, nullptr, false);
    if (!doc.is_object() || !doc.contains("request") || !doc["request"].is_object()) {
        return invalidRecord("base", "InvalidValue", "Request: cannot be blank");
    }
    const json& r = doc["request"];
    const auto comment = commentOf(r);
    if (!r.contains("subject") || !r["subject"].is_string() || r["subject"].get<std::string>().empty()) {
        return invalidRecord("subject", "BlankValue", "Subject: cannot be blank");
    }
    if (!comment) {
        return invalidRecord("description", "BlankValue", "Description: cannot be blank");
    }
    std::lock_guard lock(mutex);
    const DeskUser& requester = userForEmail(email);
    DeskTicket t;
    t.id = nextTicketId++;
    t.requesterId = requester.id;
    t.organizationId = requester.organizationId;
    t.subject = r["subject"].get<std::string>();
    t.status = "new";
    t.updatedAt = nowText();
    t.comments.push_back(*comment);
    // custom_fields and tags are kept as the client's JSON text, or as an empty string when
    // absent, so tests can compare exactly what was sent.
    t.customFieldsJson = r.contains("custom_fields") ? r["custom_fields"].dump() : "";
    t.tagsJson = r.contains("tags") ? r["tags"].dump() : "";
    tickets[t.id] = t;
    return jsonAnswer(201, {{"request",
                             {{"id", t.id},
                              {"subject", t.subject},
                              {"status", t.status},
                              {"requester_id", t.requesterId},
                              {"url", baseURL() + "/api/v2/requests/" + std::to_string(t.id) + ".json"}}}});
}

// The lock is held across parsing, the change and the answer callback, so the answer reflects the
// ticket just as this comment left it. An unknown ticket gets 404 before the comment is examined;
// the comment must sit inside body[container].comment.
Answer FakeSupportDesk::Impl::commentOn(const std::string& key, const std::string& body,
                                        const char* container,
                                        const std::function<Answer(const DeskTicket&)>& answer) {
    std::lock_guard lock(mutex);
    const json doc = json::parse(body, nullptr, false);
    const auto id = parseId(key);
    const auto it = id ? tickets.find(*id) : tickets.end();
    if (it == tickets.end()) {
        return notFound();
    }
    const auto comment = doc.is_object() && doc.contains(container) && doc[container].is_object()
                             ? commentOf(doc[container])
                             : std::nullopt;
    if (!comment) {
        return invalidRecord("comment", "BlankValue", "Comment: cannot be blank");
    }
    it->second.comments.push_back(*comment);
    it->second.updatedAt = nowText();
    return answer(it->second);
}

// Any existing ticket id is accepted here; the requester is not compared with the authenticated
// user.
Answer FakeSupportDesk::Impl::updateRequest(const std::string& key, const std::string& body) {
    return commentOn(key, body, "request", [](const DeskTicket& t) {
        return jsonAnswer(200, {{"request",
                                 {{"id", t.id},
                                  {"subject", t.subject},
                                  {"status", t.status},
                                  {"requester_id", t.requesterId}}}});
    });
}

Answer FakeSupportDesk::Impl::updateTicket(const std::string& key, const std::string& body) {
    return commentOn(key, body, "ticket", [](const DeskTicket& t) {
        // back() always has an element, because commentOn has just pushed one.
        const DeskComment& comment = t.comments.back();
        // attachments carries the number of upload tokens, not the tokens themselves.
        const json event{{"type", "Comment"},
                         {"public", comment.isPublic},
                         {"html_body", comment.htmlBody},
                         {"attachments", comment.uploadTokens.size()}};
        return jsonAnswer(200, {{"ticket", ticketJson(t)},
                                {"audit",
                                 {{"id", 70000 + static_cast<long long>(t.comments.size())},
                                  {"ticket_id", t.id},
                                  {"events", json::array({event})}}}});
    });
}

FakeSupportDesk::FakeSupportDesk() : FakeSupportDesk(Options{}) {}

// Options and seed data are in place before the server exists, so no handler can see an unseeded
// desk. Only GET, POST and PUT handlers are registered, and the payload limit is lifted so that
// large uploads reach withBody.
FakeSupportDesk::FakeSupportDesk(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    if (impl_->options.seed) {
        impl_->seed();
    }
    impl_->server = std::make_unique<httplib::Server>();
    auto& server = *impl_->server;
    // A kept connection would hold a worker, and the desk's stop, until the client lets it go.
    server.set_keep_alive_max_count(1);
    server.set_tcp_nodelay(true);
    server.set_payload_max_length(std::numeric_limits<std::size_t>::max());
    // A raw pointer is enough here, because the destructor joins the server thread before impl_ is
    // destroyed.
    Impl* impl = impl_.get();
    server.Get(
        ".*", [impl](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res, {}, 0); });
    auto withBody = [impl](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) {
        // Large bodies (uploads) are counted, not kept, so they cost the desk no memory.
        std::string body;
        std::size_t size = 0;
        // Appending stops once the kept text exceeds the limit, and a body over the limit is
        // cleared afterwards, so handle receives either the whole body or nothing, together with
        // the true size.
        reader([&](const char* data, size_t length) {
            size += length;
            if (body.size() <= kKeptBodyBytes) {
                body.append(data, length);
            }
            return true;
        });
        if (size > kKeptBodyBytes) {
            body.clear();
        }
        impl->handle(req, res, body, size);
    };
    server.Post(".*", withBody);
    server.Put(".*", withBody);
    // The port returned is stored for port() and baseURL(); the server runs on impl_->thread.
    impl_->port = serveOnFreePort(server, impl_->options.host, impl_->thread, "the fake support desk");
}

// stopping is set and broadcast before server->stop(), so handlers blocked in pause or
// holdUntilReleased return and their workers can finish; only then is the thread joined.
FakeSupportDesk::~FakeSupportDesk() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->changed.notify_all();
    impl_->server->stop();
    impl_->thread.join();
}

int FakeSupportDesk::port() const {
    return impl_->port;
}

std::string FakeSupportDesk::baseURL() const {
    return impl_->baseURL();
}

// The reference stays valid for the desk's lifetime, and the token never changes.
const std::string& FakeSupportDesk::token() const {
    return impl_->token;
}

// Locked because handlers read options.shape under the same mutex while they build answers.
DeskShape FakeSupportDesk::shape() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->options.shape;
}

void FakeSupportDesk::setShape(DeskShape shape) {
    std::lock_guard lock(impl_->mutex);
    impl_->options.shape = shape;
}

// Takes effect on the next requests.json call; values below 1 are treated as 1 there.
void FakeSupportDesk::setPageSize(int size) {
    std::lock_guard lock(impl_->mutex);
    impl_->options.pageSize = size;
}

void FakeSupportDesk::setRootStatus(int status) {
    std::lock_guard lock(impl_->mutex);
    impl_->rootStatus = status;
}

// Front insertion makes the newest fault take precedence over an older one that matches the same
// request.
void FakeSupportDesk::setFault(const std::string& method, const std::string& path, DeskFault fault) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.insert(impl_->faults.begin(), {method, path, std::move(fault)});
}

void FakeSupportDesk::clearFaults() {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.clear();
}

// Every request that has arrived so far is released, whether it was held or not; a held request
// that arrives afterwards waits for the next call.
void FakeSupportDesk::releaseHeld() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->releasedThrough = impl_->arrivals;
    }
    impl_->changed.notify_all();
}

// Counts are cumulative since construction. This wait does not check stopping, so only the limit
// bounds it.
bool FakeSupportDesk::waitForReleasedAnswers(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit, [&] { return impl_->releasedAnswers >= count; });
}

// An id of 0 takes the next generated id; an explicit id replaces any user already under it and
// does not advance nextUserId.
long long FakeSupportDesk::addUser(DeskUser user) {
    std::lock_guard lock(impl_->mutex);
    if (user.id == 0) {
        user.id = impl_->nextUserId++;
    }
    impl_->users[user.id] = user;
    return user.id;
}

// An id of 0 takes the next generated id; an explicit id replaces any ticket stored under it.
long long FakeSupportDesk::addTicket(DeskTicket ticket) {
    std::lock_guard lock(impl_->mutex);
    if (ticket.id == 0) {
        ticket.id = impl_->nextTicketId++;
    }
    impl_->tickets[ticket.id] = ticket;
    return ticket.id;
}

void FakeSupportDesk::addField(long long id,
                               std::vector<std::pair<std::string, std::string>> nameValueOptions) {
    std::lock_guard lock(impl_->mutex);
    impl_->fields[id] = std::move(nameValueOptions);
}

// Returns a copy, so later requests do not change what the caller holds.
std::optional<DeskUser> FakeSupportDesk::user(long long id) const {
    std::lock_guard lock(impl_->mutex);
    const auto it = impl_->users.find(id);
    return it == impl_->users.end() ? std::nullopt : std::optional<DeskUser>(it->second);
}

std::optional<DeskUser> FakeSupportDesk::userWithEmail(const std::string& email) const {
    std::lock_guard lock(impl_->mutex);
    const DeskUser* u = impl_->findUserWithEmail(email);
    return u ? std::optional<DeskUser>(*u) : std::nullopt;
}

std::optional<DeskTicket> FakeSupportDesk::ticket(long long id) const {
    std::lock_guard lock(impl_->mutex);
    const auto it = impl_->tickets.find(id);
    return it == impl_->tickets.end() ? std::nullopt : std::optional<DeskTicket>(it->second);
}

std::vector<DeskUpload> FakeSupportDesk::uploads() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->uploads;
}

std::vector<RecordedRequest> FakeSupportDesk::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->seen;
}

// Counts entries in the log, so after clearRequests the count starts again from zero.
bool FakeSupportDesk::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit, [&] { return impl_->seen.size() >= count; });
}

// Arrival numbers are not reset, so held requests and releaseHeld behave as before.
void FakeSupportDesk::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->seen.clear();
}

} // namespace qrv::test
