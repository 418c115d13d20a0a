#include "Url.h"

#include <cctype>

namespace qrv {

namespace {

bool isUnreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(unsigned char c) {
    switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
        return true;
    default:
        return false;
    }
}
bool isHex(unsigned char c) {
    return std::isxdigit(c) != 0;
}
int hexValue(unsigned char c) {
    return std::isdigit(c) ? c - '0' : (std::tolower(c) - 'a' + 10);
}

// Characters allowed in a component besides percent escapes.
bool validComponent(std::string_view s, std::string_view extra) {
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '%') {
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
                return false;
            }
            i += 2;
            continue;
        }
        if (isUnreserved(c) || isSubDelim(c) || extra.find(static_cast<char>(c)) != std::string_view::npos) {
            continue;
        }
        return false;
    }
    return true;
}

bool validScheme(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) {
        return false;
    }
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<Url> Url::parse(std::string_view text) {
    Url u;
    u.text_ = std::string(text);
    std::string_view rest = text;

    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        auto frag = rest.substr(hash + 1);
        if (!validComponent(frag, ":@/?")) {
            return std::nullopt;
        }
        u.fragment_ = std::string(frag);
        rest = rest.substr(0, hash);
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        auto query = rest.substr(q + 1);
        if (!validComponent(query, ":@/?")) {
            return std::nullopt;
        }
        u.query_ = std::string(query);
        rest = rest.substr(0, q);
    }
    // A scheme ends at the first ":" that comes before any "/".
    if (auto colon = rest.find(':'); colon != std::string_view::npos && colon < rest.find('/')) {
        auto scheme = rest.substr(0, colon);
        if (validScheme(scheme)) {
            u.scheme_ = std::string(scheme);
            rest = rest.substr(colon + 1);
        } else if (!u.scheme_ && colon == 0) {
            return std::nullopt;
        }
    }
    if (rest.substr(0, 2) == "//") {
        rest = rest.substr(2);
        const auto end = rest.find('/');
        auto authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            auto userinfo = authority.substr(0, at);
            if (!validComponent(userinfo, ":")) {
                return std::nullopt;
            }
            auto c = userinfo.find(':');
            u.user_ = std::string(userinfo.substr(0, c));
            if (c != std::string_view::npos) {
                u.password_ = std::string(userinfo.substr(c + 1));
            }
            authority = authority.substr(at + 1);
        }
        std::string_view host = authority;
        std::string_view port;
        if (!authority.empty() && authority[0] == '[') {
            auto close = authority.find(']');
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            host = authority.substr(1, close - 1);
            if (host.empty() || !validComponent(host, ":")) {
                return std::nullopt;
            }
            auto after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') {
                    return std::nullopt;
                }
                port = after.substr(1);
            }
        } else if (auto c = authority.rfind(':'); c != std::string_view::npos) {
            host = authority.substr(0, c);
            port = authority.substr(c + 1);
            if (!validComponent(host, "")) {
                return std::nullopt;
            }
        } else if (!validComponent(host, "")) {
            return std::nullopt;
        }
        u.host_ = std::string(host);
        if (!port.empty()) {
            if (port.size() > 5) {
                return std::nullopt;
            }
            int value = 0;
            for (char ch : port) {
                if (!std::isdigit(static_cast<unsigned char>(ch))) {
                    return std::nullopt;
                }
                value = value * 10 + (ch - '0');
            }
            if (value > 65535) {
                return std::nullopt;
            }
            u.port_ = value;
        }
    }
    if (!validComponent(rest, ":@/")) {
        return std::nullopt;
    }
    u.path_ = std::string(rest);
    return u;
}

std::vector<std::string> Url::pathComponents() const {
    std::vector<std::string> out;
    std::string_view p = path_;
    if (!p.empty() && p[0] == '/') {
        out.emplace_back("/");
    }
    size_t i = 0;
    while (i < p.size()) {
        auto next = p.find('/', i);
        auto piece = p.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i);
        if (!piece.empty()) {
            out.push_back(percentDecode(piece));
        }
        if (next == std::string_view::npos) {
            break;
        }
        i = next + 1;
    }
    return out;
}

std::string Url::lastPathComponent() const {
    auto parts = pathComponents();
    return parts.empty() ? std::string() : parts.back();
}

std::string Url::redactedString() const {
    UrlComponents c = UrlComponents::from(*this);
    c.user.reset();
    c.password.reset();
    c.query.reset();
    c.fragment.reset();
    return c.string();
}

UrlComponents UrlComponents::from(const Url& url) {
    return UrlComponents{url.scheme(), url.user(), url.password(), url.host(),
                         url.port(),   url.path(), url.query(),    url.fragment()};
}

std::string UrlComponents::string() const {
    std::string s;
    if (scheme) {
        s += *scheme + ":";
    }
    if (host || user || port) {
        s += "//";
        if (user) {
            s += *user;
            if (password) {
                s += ":" + *password;
            }
            s += "@";
        }
        if (host) {
            s += host->find(':') != std::string::npos ? "[" + *host + "]" : *host;
        }
        if (port) {
            s += ":" + std::to_string(*port);
        }
        if (!path.empty() && path[0] != '/') {
            s += "/";
        }
    }
    s += path;
    if (query) {
        s += "?" + *query;
    }
    if (fragment) {
        s += "#" + *fragment;
    }
    return s;
}

std::optional<Url> UrlComponents::url() const {
    return Url::parse(string());
}

std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string percentEncode(std::string_view text, std::string_view keep) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c) || keep.find(ch) != std::string_view::npos) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace qrv
