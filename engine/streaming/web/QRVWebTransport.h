#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qrv::web {

// One HTTP exchange as the transfer thread runs it.
struct TransferRequest {
    std::string method;
    std::string url;
    std::vector<std::string> headers; // "Name: value"
    std::string body;
    bool hasBody = false;
    std::string caFile;
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds totalTimeout{30000};
};

struct TransferResult {
    int curlCode = 0; // CURLE_OK when an answer arrived whole
    long status = 0;
    std::string body;
    bool tooLarge = false;   // the body passed the size cap and was cut off
    bool notAllowed = false; // refused before sending (plain http to a host that is not loopback)
};

// Starts the exchange on the process-wide transfer thread (one libcurl multi handle). `done`
// runs on that thread once, whatever happens; it must only hand the result on.
void startTransfer(TransferRequest request, std::function<void(TransferResult)> done);

} // namespace qrv::web
