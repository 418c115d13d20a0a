#pragma once

#include "QRVExport.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrv {

// A URL reference after RFC 3986. It keeps the text it was made from: absoluteString() gives
// it back unchanged. Text with blanks, control characters, characters outside the URI set or
// a broken percent escape is no URL.
class QRV_EXPORT Url {
public:
    static std::optional<Url> parse(std::string_view text);

    const std::string& absoluteString() const { return text_; }

    // Components as written (percent escapes kept); nullopt where the text has none.
    const std::optional<std::string>& scheme() const { return scheme_; }
    const std::optional<std::string>& user() const { return user_; }
    const std::optional<std::string>& password() const { return password_; }
    // Host without the brackets of an IP literal; nullopt without an authority.
    const std::optional<std::string>& host() const { return host_; }
    const std::optional<int>& port() const { return port_; }
    const std::string& path() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    // Percent-decoded path components; the root "/" is the first component of an absolute path.
    std::vector<std::string> pathComponents() const;
    // The last of pathComponents(), "" for an empty path ("rtmp://h/live/" gives "live",
    // "rtmp://h/" gives "/").
    std::string lastPathComponent() const;

    // The text without userinfo, query and fragment: what may go to a log.
    std::string redactedString() const;

    bool operator==(const Url& other) const { return text_ == other.text_; }

private:
    std::string text_;
    std::optional<std::string> scheme_, user_, password_, host_, query_, fragment_;
    std::optional<int> port_;
    std::string path_;
};

// Editable components, rebuilt into a URL (the counterpart of URL components).
struct QRV_EXPORT UrlComponents {
    std::optional<std::string> scheme, user, password, host;
    std::optional<int> port;
    std::string path;
    std::optional<std::string> query, fragment;

    static UrlComponents from(const Url& url);
    std::string string() const;
    std::optional<Url> url() const;
};

QRV_EXPORT std::string percentDecode(std::string_view text);
// Escapes every byte outside the RFC 3986 unreserved set and `keep`.
QRV_EXPORT std::string percentEncode(std::string_view text, std::string_view keep = {});

} // namespace qrv
