/*
 * Reads the connection mode of an SRT URL from its query string, which queryItems splits into
 * decoded name and value pairs; a URL without a usable "mode" item is treated as a caller.
 */
#include "QRVStreamingSRTUtilities.h"

#include <map>
#include <string>

namespace {

// Query items as name → value, percent-decoded; a later item replaces an earlier one of the
// same name.
std::map<std::string, std::string> queryItems(const qrv::Url& url) {
    std::map<std::string, std::string> items;
    if (!url.query()) {
        return items;
    }
    const std::string& q = *url.query();
    size_t start = 0;
    // Each pass takes the text up to the next '&' or the end; empty items, as in "a&&b" or after a
    // trailing '&', add nothing.
    while (start <= q.size()) {
        size_t amp = q.find('&', start);
        if (amp == std::string::npos) {
            amp = q.size();
        }
        const std::string item = q.substr(start, amp - start);
        if (!item.empty()) {
            const size_t eq = item.find('=');
            const std::string name = qrv::percentDecode(item.substr(0, eq));
            // An item without '=' maps its name to an empty value, so a bare "mode" gives Caller.
            items[name] = eq == std::string::npos ? std::string() : qrv::percentDecode(item.substr(eq + 1));
        }
        start = amp + 1;
    }
    return items;
}

} // namespace

bool QRVStreamingSRTUtilities::isSRTURL(const qrv::Url& url) {
    return url.scheme() && *url.scheme() == "srt";
}

int QRVStreamingSRTUtilities::SRTModeWithURL(const qrv::Url& url) {
    const auto items = queryItems(url);
    if (items.empty()) {
        return Caller;
    }
    auto it = items.find("mode");
    if (it == items.end()) {
        return Caller;
    }
    // Values are compared exactly, so "Listener" falls back to Caller.
    if (it->second == "listener") {
        return Listener;
    }
    if (it->second == "rendezvous") {
        return Rendezvous;
    }
    return Caller;
}
