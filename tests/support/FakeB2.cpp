#include "FakeB2.h"

#include "HttpServing.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace qrv::test {

// Fixed test account: authorize accepts only the Basic form of credential(), which is keyID and
// applicationKey joined by ":".
const std::string FakeB2::keyID = "0025f0a1b2c3d4e5f60000001";
const std::string FakeB2::applicationKey = "fake-secret-K001appKeyForTheLoopbackB2";
const std::string FakeB2::bucketID = "4be09c27d1f58a3e6c0b97d2";
const std::string FakeB2::bucketName = "quorvel-logs";

// Leaving code empty makes applyFault answer with usualCode(status) instead.
B2Script B2Script::refused(int status, std::string code) {
    B2Script s;
    s.status = status;
    s.code = std::move(code);
    return s;
}

B2Script B2Script::delayed(std::chrono::milliseconds delay) {
    B2Script s;
    s.delay = delay;
    return s;
}

// On an upload, about half of the body is read before the connection is shut down; on other calls
// it is shut down straight away.
B2Script B2Script::dropped() {
    B2Script s;
    s.drop = true;
    return s;
}

// The request is held until the fake stops or 60 seconds pass, then its connection is shut down
// without an answer.
B2Script B2Script::silence() {
    B2Script s;
    s.silent = true;
    return s;
}

// The body is sent as it is, with the script's status and a JSON content type, ahead of any other
// check.
B2Script B2Script::answering(std::string body) {
    B2Script s;
    s.body = std::move(body);
    return s;
}

std::string FakeB2::credential() {
    return keyID + ":" + applicationKey;
}

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Upload parts that declare a Content-Length above 5000000000 bytes are refused.
constexpr uint64_t largestPart = 5000000000ULL;

// Writes each byte as two lowercase hex digits, high nibble first: 0xA5 becomes "a5".
std::string hex(const unsigned char* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// A running SHA-1 over a request body.
class Sha1 {
public:
    // The digest context is freed by the unique_ptr's deleter; hexDigest finalizes it, so it gives
    // the digest of everything added so far.
    Sha1() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(ctx_.get(), EVP_sha1(), nullptr); }
    void add(const char* data, std::size_t size) { EVP_DigestUpdate(ctx_.get(), data, size); }
    std::string hexDigest() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(ctx_.get(), digest, &size);
        return hex(digest, size);
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

std::string base64(const std::string& text) {
    // EVP_EncodeBlock writes 4 characters for every 3 input bytes, padded, plus a NUL, so 5 bytes
    // need 4 * 2 + 1 = 9. The resize to the returned count of 8 drops the NUL.
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The error code used when a scripted refusal names none; any status not listed gives misc_error.
std::string usualCode(int status) {
    switch (status) {
    case 400:
        return "bad_request";
    case 401:
        return "bad_auth_token";
    case 403:
        return "cap_exceeded";
    case 408:
        return "request_timeout";
    case 429:
        return "too_many_requests";
    case 500:
        return "internal_error";
    case 503:
        return "service_unavailable";
    default:
        return "misc_error";
    }
}

void answerError(httplib::Response& res, int status, const std::string& code, const std::string& message) {
    res.status = status;
    res.set_content(json{{"status", status}, {"code", code}, {"message", message}}.dump(),
                    "application/json");
}

void answerJSON(httplib::Response& res, const json& body) {
    res.status = 200;
    res.set_content(body.dump(), "application/json");
}

// B2's file-name rules: at most 1024 bytes of UTF-8, no control character, DEL or backslash.
bool validFileName(const std::string& name) {
    // Length is counted in bytes; bytes 128 and above are not examined.
    if (name.empty() || name.size() > 1024) {
        return false;
    }
    for (const unsigned char c : name) {
        if (c < 32 || c == 127 || c == '\\') {
            return false;
        }
    }
    return true;
}

// Ends the client's connection under the server's feet: the socket of this request is found
// by its two ports and shut down, so the client sees the connection go without an answer.
void dropConnection(int serverPort, const httplib::Request& req) {
    // Walks this process's open descriptors, skips 0 to 2 and anything that is not a connected
    // IPv4 socket, and shuts down the one whose local port is the server's and whose peer port is
    // the request's.
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (fd <= 2 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            local.sin_family != AF_INET ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
            continue;
        }
        // shutdown rather than close leaves the descriptor open for the server's own code to
        // close.
        if (ntohs(local.sin_port) == serverPort && ntohs(peer.sin_port) == req.remote_port) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    ::closedir(dir);
}

// One handed-out upload address: the token that must appear verbatim in Authorization, whether it
// takes parts or whole files, the large file it belongs to, and a busy flag that uploadRefusal
// sets and releaseAddress clears.
struct UploadAddress {
    std::string token;
    bool forPart = false;
    std::string fileId;
    bool busy = false;
};

// bytes stays empty when options.sink is set; size and sha1 are always filled in.
struct StoredPart {
    uint64_t size = 0;
    std::string sha1;
    std::string bytes;
};

struct LargeFile {
    std::string name;
    // Keyed by part number, so uploading the same number again replaces the earlier part and the
    // map iterates in ascending order.
    std::map<int, StoredPart> parts;
    bool finished = false;
    bool cancelled = false;
};

} // namespace

// All the fake's mutable data; every field from stopping down is read and written under mutex.
// changed is notified when the log grows or an entry closes, and when the fake stops.
struct FakeB2::State {
    Options options;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    bool silent = false;
    // When set, raw JSON text that authorize places as recommendedPartSize in place of the numeric
    // option.
    std::optional<std::string> partSizeJSON;
    std::string apiURL;
    std::string uploadURLBase;
    // Answers queued per call name and per part number; nextScript consults a part's own queue
    // before the b2_upload_part queue.
    std::map<std::string, std::deque<B2Script>> callScripts;
    std::map<int, std::deque<B2Script>> partScripts;
    std::vector<B2LogEntry> log;
    std::set<std::string> accountTokens;
    // A single counter numbers the account tokens, upload addresses, upload tokens and file ids,
    // so none repeat within one fake.
    int counter = 0;
    std::map<std::string, UploadAddress> addresses; // by path
    std::map<std::string, LargeFile> largeFiles;    // by fileId
    std::map<std::string, std::string> files;       // by name
    // The number of part bodies being read right now; maxPartsUploading keeps its peak for
    // maxPartsInFlight.
    int partsUploading = 0;
    int maxPartsUploading = 0;

    std::string base() const {
        return std::string(options.tls != nullptr ? "https" : "http") +
               "://127.0.0.1:" + std::to_string(port);
    }

    // Copies the request line and headers before taking the lock, appends the entry and returns
    // its index for close to fill in later; indices stay valid because entries are only ever
    // appended.
    std::size_t record(const httplib::Request& req, const std::string& call, int partNumber) {
        B2LogEntry entry;
        entry.request.method = req.method;
        entry.request.path = req.path;
        for (const auto& [k, v] : req.headers) {
            entry.request.headers.emplace(k, v);
        }
        entry.call = call;
        entry.partNumber = partNumber;
        entry.started = Clock::now();
        std::lock_guard lock(mutex);
        log.push_back(std::move(entry));
        changed.notify_all();
        return log.size() - 1;
    }

    // Status 0 marks a connection that was dropped or held without an answer.
    void close(std::size_t index, int status, std::size_t size, const std::string& sha1,
               const std::string& body) {
        std::lock_guard lock(mutex);
        auto& entry = log[index];
        entry.status = status;
        entry.bodySize = size;
        entry.bodySha1 = sha1;
        entry.request.body = body;
        entry.ended = Clock::now();
        changed.notify_all();
    }

    // In silent mode every call gets a silence script, and no queue is touched. Otherwise a part
    // number above 0 tries its own queue first, then the call's queue; nullopt means the call is
    // answered normally.
    std::optional<B2Script> nextScript(const std::string& call, int partNumber) {
        std::lock_guard lock(mutex);
        if (silent) {
            B2Script s;
            s.silent = true;
            return s;
        }
        if (partNumber > 0) {
            auto& queue = partScripts[partNumber];
            if (!queue.empty()) {
                B2Script s = queue.front();
                queue.pop_front();
                return s;
            }
        }
        auto& queue = callScripts[call];
        if (queue.empty()) {
            return std::nullopt;
        }
        B2Script s = queue.front();
        queue.pop_front();
        return s;
    }

    // Holds the request until the fake stops or the limit passes.
    void holdSilently(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        // Returns early once stopping is set, which the destructor does before stopping the
        // server.
        changed.wait_for(lock, limit, [this] { return stopping; });
    }

    void wait(std::chrono::milliseconds delay) {
        if (delay.count() > 0) {
            holdSilently(delay);
        }
    }

    // Applies a script that is not a plain success. True when the request has been dealt with.
    bool applyFault(const B2Script& s, const httplib::Request& req, httplib::Response& res,
                    std::size_t index) {
        // Checks run in a fixed order: silence, then drop, then the delay, then a fixed body, then
        // an error status. A script with status 200 and no body only delays, and returns false so
        // the caller goes on to answer normally.
        if (s.silent) {
            holdSilently(std::chrono::seconds(60));
            dropConnection(port, req);
            close(index, 0, 0, {}, {});
            return true;
        }
        if (s.drop) {
            dropConnection(port, req);
            close(index, 0, 0, {}, {});
            return true;
        }
        wait(s.delay);
        if (s.body) {
            res.status = s.status;
            res.set_content(*s.body, "application/json");
            close(index, s.status, req.body.size(), {}, req.body);
            return true;
        }
        if (s.status != 200) {
            answerError(res, s.status, s.code.empty() ? usualCode(s.status) : s.code, "scripted failure");
            close(index, s.status, req.body.size(), {}, req.body);
            return true;
        }
        return false;
    }

    // API calls.

    void authorize(const httplib::Request& req, httplib::Response& res) {
        const std::size_t index = record(req, "b2_authorize_account", 0);
        // Scripts take effect before the credential is checked, so a scripted failure applies even
        // to good credentials.
        if (const auto s = nextScript("b2_authorize_account", 0); s && applyFault(*s, req, res, index)) {
            return;
        }
        if (req.get_header_value("Authorization") != "Basic " + base64(credential())) {
            answerError(res, 401, "unauthorized", "invalid application key");
            close(index, 401, 0, {}, {});
            return;
        }
        json body;
        {
            std::lock_guard lock(mutex);
            // Each successful authorization adds a new account token; earlier tokens stay valid
            // because the set is never emptied.
            const std::string accountToken = "fake-secret-account-" + std::to_string(++counter);
            accountTokens.insert(accountToken);
            body = {{"accountId", keyID.substr(0, 12)},
                    {"authorizationToken", accountToken},
                    {"apiUrl", apiURL.empty() ? base() : apiURL},
                    {"downloadUrl", base()},
                    {"absoluteMinimumPartSize", absoluteMinimumPartSize}};
            // A JSON override wins. Without one, the numeric option is sent only when it is 0 or
            // more, so a negative value leaves the field out.
            if (partSizeJSON) {
                body["recommendedPartSize"] = json::parse(*partSizeJSON);
            } else if (!partSizeJSON.has_value() && options.recommendedPartSize >= 0) {
                body["recommendedPartSize"] = options.recommendedPartSize;
            }
        }
        answerJSON(res, body);
        close(index, 200, 0, {}, {});
    }

    void api(const httplib::Request& req, httplib::Response& res, const std::string& call) {
        const std::size_t index = record(req, call, 0);
        if (const auto s = nextScript(call, 0); s && applyFault(*s, req, res, index)) {
            return;
        }
        // The request body is recorded along with the status after the answer is built.
        const int status = apiAnswer(req, res, call);
        close(index, status, req.body.size(), {}, req.body);
    }

    // Reading a field whose JSON type is wrong, such as a numeric bucketId read as a string,
    // throws json::exception, which turns into a 400 answer.
    int apiAnswer(const httplib::Request& req, httplib::Response& res, const std::string& call) {
        try {
            return apiCall(req, res, call);
        } catch (const json::exception&) {
            answerError(res, 400, "bad_request", "a field has the wrong type");
            return 400;
        }
    }

    // Runs the whole call under the mutex. The Authorization header must be exactly one of the
    // issued account tokens, and a body that fails to parse or is not an object gets a 400 before
    // the call name is looked at; an unknown call name gets 404 only after both checks pass.
    int apiCall(const httplib::Request& req, httplib::Response& res, const std::string& call) {
        std::lock_guard lock(mutex);
        if (accountTokens.count(req.get_header_value("Authorization")) == 0) {
            answerError(res, 401, "bad_auth_token", "invalid authorization token");
            return 401;
        }
        const json body = json::parse(req.body, nullptr, false);
        if (!body.is_object()) {
            answerError(res, 400, "bad_request", "body is not a JSON object");
            return 400;
        }
        if (call == "b2_get_upload_url") {
            return getUploadURL(body, res);
        }
        if (call == "b2_start_large_file") {
            return startLargeFile(body, res);
        }
        if (call == "b2_get_upload_part_url") {
            return getUploadPartURL(body, res);
        }
        if (call == "b2_finish_large_file") {
            return finishLargeFile(body, res);
        }
        if (call == "b2_cancel_large_file") {
            return cancelLargeFile(body, res);
        }
        answerError(res, 404, "not_found", "no such call");
        return 404;
    }

    // Called under the mutex. The path and the token share the same counter value: if counter was
    // 6, a part address becomes "/b2api/v2/b2_upload_part/<fileId>/7" and its token ends in 7.
    std::string newAddress(bool forPart, const std::string& fileId) {
        const std::string path =
            std::string(forPart ? "/b2api/v2/b2_upload_part/" : "/b2api/v2/b2_upload_file/") +
            (forPart ? fileId : bucketID) + "/" + std::to_string(++counter);
        addresses[path] =
            UploadAddress{"fake-secret-upload-" + std::to_string(counter), forPart, fileId, false};
        return path;
    }

    // setUploadURLBase can send uploads to another host while the path stays the one registered
    // here.
    std::string addressURL(const std::string& path) const {
        return (uploadURLBase.empty() ? base() : uploadURLBase) + path;
    }

    int getUploadURL(const json& body, httplib::Response& res) {
        if (body.value("bucketId", "") != bucketID) {
            answerError(res, 400, "bad_request", "unknown bucketId");
            return 400;
        }
        const std::string path = newAddress(false, {});
        answerJSON(res, {{"bucketId", bucketID},
                         {"uploadUrl", addressURL(path)},
                         {"authorizationToken", addresses[path].token}});
        return 200;
    }

    int startLargeFile(const json& body, httplib::Response& res) {
        const std::string name = body.value("fileName", "");
        // contentType only has to be present; it is echoed back unchanged.
        if (body.value("bucketId", "") != bucketID || !validFileName(name) || !body.contains("contentType")) {
            answerError(res, 400, "bad_request", "bad bucketId, fileName or contentType");
            return 400;
        }
        const std::string fileId = "4_zfake_f" + std::to_string(++counter);
        largeFiles[fileId] = LargeFile{name, {}, false, false};
        answerJSON(res, {{"fileId", fileId},
                         {"fileName", name},
                         {"bucketId", bucketID},
                         {"contentType", body["contentType"]},
                         {"action", "start"}});
        return 200;
    }

    // Returns null for an unknown fileId and for a file already finished or cancelled, so parts,
    // finish and cancel each work only on an open file.
    LargeFile* openLargeFile(const json& body) {
        const auto it = largeFiles.find(body.value("fileId", ""));
        if (it == largeFiles.end() || it->second.finished || it->second.cancelled) {
            return nullptr;
        }
        return &it->second;
    }

    int getUploadPartURL(const json& body, httplib::Response& res) {
        if (openLargeFile(body) == nullptr) {
            answerError(res, 400, "bad_request", "no such unfinished large file");
            return 400;
        }
        const std::string fileId = body["fileId"];
        const std::string path = newAddress(true, fileId);
        answerJSON(res, {{"fileId", fileId},
                         {"uploadUrl", addressURL(path)},
                         {"authorizationToken", addresses[path].token}});
        return 200;
    }

    int finishLargeFile(const json& body, httplib::Response& res) {
        LargeFile* file = openLargeFile(body);
        // A missing partSha1Array defaults to an empty array, which then fails the count check in
        // partsProblem.
        const auto shas = body.value("partSha1Array", json::array());
        if (file == nullptr || !shas.is_array()) {
            answerError(res, 400, "bad_request", "no such unfinished large file");
            return 400;
        }
        const auto problem = partsProblem(*file, shas);
        if (!problem.empty()) {
            answerError(res, 400, "bad_request", problem);
            return 400;
        }
        std::string bytes;
        uint64_t length = 0;
        // The std::map joins the parts in ascending part number, and the total adds up the byte
        // counts actually received.
        for (const auto& [number, part] : file->parts) {
            bytes += part.bytes;
            length += part.size;
        }
        // Marking the file finished closes it to further part uploads, a second finish and cancel.
        file->finished = true;
        if (!options.sink) {
            files[file->name] = std::move(bytes);
        }
        answerJSON(res, {{"fileId", body["fileId"]},
                         {"fileName", file->name},
                         {"bucketId", bucketID},
                         {"contentLength", length},
                         {"action", "upload"}});
        return 200;
    }

    // Needs at least two parts. The count must equal the length of partSha1Array, and the highest
    // part number must equal the count; because numbers are at least 1 and unique, that means
    // exactly 1 to N. For example, parts {1, 2, 4} give count 3 but highest 4, so finish is
    // refused. Each part's SHA-1 must match its slot in the array, every part but the last must be
    // at least absoluteMinimumPartSize, and the last must hold at least 1 byte.
    static std::string partsProblem(const LargeFile& file, const json& shas) {
        const std::size_t count = file.parts.size();
        if (count < 2) {
            return "large files need at least two parts";
        }
        if (shas.size() != count || file.parts.rbegin()->first != static_cast<int>(count)) {
            return "parts are not numbered 1 to N or partSha1Array does not list them";
        }
        int expected = 1;
        for (const auto& [number, part] : file.parts) {
            const bool last = expected == static_cast<int>(count);
            if (number != expected || shas[static_cast<std::size_t>(expected - 1)] != part.sha1) {
                return "partSha1Array does not match the parts in order";
            }
            if ((!last && part.size < absoluteMinimumPartSize) || part.size < 1) {
                return "part " + std::to_string(number) + " is too small";
            }
            ++expected;
        }
        return {};
    }

    int cancelLargeFile(const json& body, httplib::Response& res) {
        LargeFile* file = openLargeFile(body);
        if (file == nullptr) {
            answerError(res, 400, "bad_request", "no such unfinished large file");
            return 400;
        }
        // The parts already stored stay in memory; only further calls on this file are refused.
        file->cancelled = true;
        answerJSON(res, {{"fileId", body["fileId"]}, {"bucketId", bucketID}, {"fileName", file->name}});
        return 200;
    }

    // Uploads.

    // The server library hands header values over percent-decoded, so X-Bz-File-Name is read
    // as it is.
    void upload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                bool forPart) {
        // A missing or non-numeric X-Bz-Part-Number gives 0, which uploadRefusal later refuses.
        const int partNumber = forPart ? std::atoi(req.get_header_value("X-Bz-Part-Number").c_str()) : 0;
        const std::string call = forPart ? "b2_upload_part" : "b2_upload_file";
        const std::size_t index = record(req, call, partNumber);
        const auto script = nextScript(call, partNumber);
        // Silence and drop act before the address is checked or marked busy; a drop reads about
        // half the body first. readHalf always returns false, so a drop script always ends the
        // request here. Other scripts are applied only after the whole body has been read.
        if (script && (script->silent || (script->drop && !readHalf(req, reader)))) {
            applyFault(*script, req, res, index);
            return;
        }
        const std::string refusal = uploadRefusal(req, forPart, partNumber);
        if (!refusal.empty()) {
            // The body is still read to its end before the refusal is sent.
            drain(reader);
            answerError(res, refusal == "token" ? 401 : 400,
                        refusal == "token" ? "bad_auth_token" : "bad_request", refusal);
            close(index, res.status, 0, {}, {});
            return;
        }
        if (forPart) {
            partStarted();
        }
        Sha1 sha1;
        std::string bytes;
        std::size_t size = 0;
        // Streams the body, hashing and counting every chunk; the bytes are kept only without
        // sink.
        reader([&](const char* data, std::size_t length) {
            sha1.add(data, length);
            size += length;
            if (!options.sink) {
                bytes.append(data, length);
            }
            return true;
        });
        const std::string digest = sha1.hexDigest();
        if (forPart) {
            partEnded();
        }
        // Frees the address before any scripted fault or storing, so a scripted failure still
        // leaves the address usable for a retry.
        releaseAddress(req.path);
        if (script && applyFault(*script, req, res, index)) {
            return;
        }
        const int status = store(req, res, forPart, partNumber, digest, size, std::move(bytes));
        close(index, status, size, digest, {});
    }

    // Reads about half of the body and drops the connection. False when it dropped.
    bool readHalf(const httplib::Request& req, const httplib::ContentReader& reader) {
        // Keeps reading while fewer than half the declared bytes have been seen: with a
        // Content-Length of 1000 it stops once at least 500 have arrived, rounded up to the chunk
        // the server delivers.
        const auto length = std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
        std::size_t seen = 0;
        reader([&](const char*, std::size_t size) {
            seen += size;
            return seen < length / 2;
        });
        return false;
    }

    static void drain(const httplib::ContentReader& reader) {
        reader([](const char*, std::size_t) { return true; });
    }

    // Why B2 would refuse this upload before reading it; "token" for a bad token.
    std::string uploadRefusal(const httplib::Request& req, bool forPart, int partNumber) {
        std::lock_guard lock(mutex);
        const auto it = addresses.find(req.path);
        if (it == addresses.end() || it->second.forPart != forPart) {
            return "no such upload address";
        }
        if (req.get_header_value("Authorization") != it->second.token) {
            return "token";
        }
        if (it->second.busy) {
            return "the upload address is in use";
        }
        if (!req.has_header("Content-Length")) {
            return "Content-Length is required";
        }
        if (!req.has_header("X-Bz-Content-Sha1")) {
            return "X-Bz-Content-Sha1 is required";
        }
        const auto length = std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
        // Part numbers must lie between 1 and 10000, and a part may declare at most largestPart
        // bytes.
        if (forPart && (partNumber < 1 || partNumber > 10000 || length > largestPart)) {
            return "bad part number or part size";
        }
        if (!forPart &&
            (!validFileName(req.get_header_value("X-Bz-File-Name")) || !req.has_header("Content-Type"))) {
            return "bad file name or no content type";
        }
        it->second.busy = true;
        return {};
    }

    void releaseAddress(const std::string& path) {
        std::lock_guard lock(mutex);
        addresses[path].busy = false;
    }

    void partStarted() {
        std::lock_guard lock(mutex);
        maxPartsUploading = std::max(maxPartsUploading, ++partsUploading);
    }

    void partEnded() {
        std::lock_guard lock(mutex);
        --partsUploading;
    }

    int store(const httplib::Request& req, httplib::Response& res, bool forPart, int partNumber,
              const std::string& digest, std::size_t size, std::string bytes) {
        // The SHA-1 is compared before the lock is taken, and a mismatch stores nothing.
        if (req.get_header_value("X-Bz-Content-Sha1") != digest) {
            answerError(res, 400, "bad_request", "Sha1 did not match data received");
            return 400;
        }
        std::lock_guard lock(mutex);
        if (!forPart) {
            const std::string name = req.get_header_value("X-Bz-File-Name");
            if (!options.sink) {
                // Uploading a file under the same name again replaces the earlier bytes.
                files[name] = std::move(bytes);
            }
            answerJSON(res, {{"fileId", "4_zfake_s" + std::to_string(++counter)},
                             {"fileName", name},
                             {"bucketId", bucketID},
                             {"contentLength", size},
                             {"contentSha1", digest},
                             {"action", "upload"}});
            return 200;
        }
        const std::string fileId = addresses[req.path].fileId;
        auto& file = largeFiles[fileId];
        // The large file may have been finished or cancelled after this address was handed out;
        // such a part is refused.
        if (file.finished || file.cancelled) {
            answerError(res, 400, "bad_request", "the large file is no longer open");
            return 400;
        }
        file.parts[partNumber] = StoredPart{size, digest, std::move(bytes)};
        answerJSON(res, {{"fileId", fileId},
                         {"partNumber", partNumber},
                         {"contentLength", size},
                         {"contentSha1", digest}});
        return 200;
    }

    void download(const httplib::Request& req, httplib::Response& res) {
        const std::size_t index = record(req, "download", 0);
        std::lock_guard lock(mutex);
        // The file name is the part of the path captured after "/file/<bucketName>/"; both stored
        // names and large files that have been finished can be downloaded.
        const auto it = files.find(std::string(req.matches[1]));
        if (it == files.end()) {
            answerError(res, 404, "not_found", "no such file");
            log[index].status = 404;
            return;
        }
        res.status = 200;
        res.set_content(it->second, "application/octet-stream");
        log[index].status = 200;
        log[index].ended = Clock::now();
        changed.notify_all();
    }
};

FakeB2::FakeB2() : FakeB2(Options{}) {}

// Routes capture the State by reference; it lives behind unique_ptr, so its address stays fixed
// for the fake's lifetime.
FakeB2::FakeB2(Options options) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.options = options;
    if (options.tls != nullptr) {
        s.server =
            std::make_unique<httplib::SSLServer>(options.tls->certFile.c_str(), options.tls->keyFile.c_str());
    } else {
        s.server = std::make_unique<httplib::Server>();
    }
    // Parts of a large file arrive all at once; silent requests each hold a thread.
    s.server->new_task_queue = [] { return new httplib::ThreadPool(64); };
    // Idle keep-alive connections are closed after one second.
    s.server->set_keep_alive_timeout(1);
    s.server->set_tcp_nodelay(true);
    s.server->Get("/b2api/v2/b2_authorize_account",
                  [&s](const httplib::Request& req, httplib::Response& res) { s.authorize(req, res); });
    // The upload routes take a ContentReader so that upload() reads the body itself, chunk by
    // chunk.
    s.server->Post("/b2api/v2/b2_upload_file/.*",
                   [&s](const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& reader) { s.upload(req, res, reader, false); });
    s.server->Post("/b2api/v2/b2_upload_part/.*",
                   [&s](const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& reader) { s.upload(req, res, reader, true); });
    // The call name comes from the path; a name the fake does not know reaches apiCall and gets
    // 404 after the token and body checks.
    s.server->Post("/b2api/v2/(b2_[a-z_]+)", [&s](const httplib::Request& req, httplib::Response& res) {
        s.api(req, res, req.matches[1]);
    });
    // Not B2's: lets one running fake serve both roads of a benchmark.
    s.server->Post("/fake/recommended-part-size",
                   [this](const httplib::Request& req, httplib::Response& res) {
                       // A body that is not a number gives 0; a negative number makes authorize
                       // leave the field out.
                       setRecommendedPartSize(std::strtoll(req.body.c_str(), nullptr, 10));
                       res.status = 204;
                   });
    s.server->Get("/file/" + bucketName + "/(.+)",
                  [&s](const httplib::Request& req, httplib::Response& res) { s.download(req, res); });
    s.port = serveOnFreePort(*s.server, "127.0.0.1", s.thread, "the fake B2 service");
}

// stopping is set and announced before the server stops, so that silent or delayed requests wake
// and return, and the server thread can then be joined.
FakeB2::~FakeB2() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    state_->server->stop();
    state_->thread.join();
}

int FakeB2::port() const {
    return state_->port;
}

std::string FakeB2::baseURL() const {
    return state_->base();
}

std::string FakeB2::authorizeURL() const {
    return baseURL() + "/b2api/v2/b2_authorize_account";
}

std::string FakeB2::downloadBaseURL() const {
    return baseURL() + "/file/" + bucketName + "/";
}

// Also drops any JSON override, so the numeric size is the one sent from now on.
void FakeB2::setRecommendedPartSize(int64_t size) {
    std::lock_guard lock(state_->mutex);
    state_->options.recommendedPartSize = size;
    state_->partSizeJSON.reset();
}

// Passing nullopt also sets the numeric size to -1, so authorize leaves recommendedPartSize out
// entirely.
void FakeB2::setRecommendedPartSizeJSON(std::optional<std::string> json) {
    std::lock_guard lock(state_->mutex);
    state_->partSizeJSON = std::move(json);
    if (!state_->partSizeJSON) {
        state_->options.recommendedPartSize = -1;
    }
}

void FakeB2::setApiURL(const std::string& url) {
    std::lock_guard lock(state_->mutex);
    state_->apiURL = url;
}

void FakeB2::setUploadURLBase(const std::string& url) {
    std::lock_guard lock(state_->mutex);
    state_->uploadURLBase = url;
}

// Appends to the call's queue; answers queued earlier are used first, one per request.
void FakeB2::script(const std::string& call, std::vector<B2Script> answers) {
    std::lock_guard lock(state_->mutex);
    auto& queue = state_->callScripts[call];
    queue.insert(queue.end(), answers.begin(), answers.end());
}

// These answers are used for this part number before any queued b2_upload_part answers.
void FakeB2::scriptPart(int partNumber, std::vector<B2Script> answers) {
    std::lock_guard lock(state_->mutex);
    auto& queue = state_->partScripts[partNumber];
    queue.insert(queue.end(), answers.begin(), answers.end());
}

// While on, every request is held without an answer, and the queued scripts stay untouched.
void FakeB2::setSilent(bool silent) {
    std::lock_guard lock(state_->mutex);
    state_->silent = silent;
}

// Returns a copy taken under the lock, so callers can read it while requests keep arriving.
std::vector<B2LogEntry> FakeB2::log() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

std::vector<B2LogEntry> FakeB2::calls(const std::string& call) const {
    std::vector<B2LogEntry> out;
    for (auto& entry : log()) {
        if (entry.call == call) {
            out.push_back(std::move(entry));
        }
    }
    return out;
}

std::optional<std::string> FakeB2::storedFile(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    const auto it = state_->files.find(name);
    if (it == state_->files.end()) {
        return std::nullopt;
    }
    return it->second;
}

int FakeB2::maxPartsInFlight() const {
    std::lock_guard lock(state_->mutex);
    return state_->maxPartsUploading;
}

// Checks the predicate under the mutex against the live log each time changed is notified; returns
// false if the limit passes first.
bool FakeB2::waitFor(const std::function<bool(const std::vector<B2LogEntry>&)>& done,
                     std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return done(state_->log); });
}

} // namespace qrv::test
