#include "QRVWebJSON.h"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace qrv::webjson {

namespace {

constexpr const char* kRedacted = "<redacted>";

// Builds the DOM like nlohmann's own handler but stops the parser as soon as the nesting
// passes the cap, before the deep document is built.
class BoundedSax {
public:
    explicit BoundedSax(json& root) : dom_(root, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const std::string& s) { return dom_.number_float(v, s); }
    bool string(json::string_t& v) { return dom_.string(v); }
    bool binary(json::binary_t& v) { return dom_.binary(v); }
    bool start_object(std::size_t n) { return ++depth_ <= kMaxDepth && dom_.start_object(n); }
    bool key(json::string_t& v) { return dom_.key(v); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t n) { return ++depth_ <= kMaxDepth && dom_.start_array(n); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        failed_ = true;
        return false;
    }
    bool failed() const { return failed_ || depth_ != 0; }

private:
    nlohmann::detail::json_sax_dom_parser<json> dom_;
    int depth_ = 0;
    bool failed_ = false;
};

std::optional<int64_t> parseDecimal(std::string_view s) {
    int64_t v = 0;
    if (s.empty()) {
        return std::nullopt;
    }
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (*first == '+') {
        ++first;
    }
    auto [ptr, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || ptr != last) {
        return std::nullopt;
    }
    return v;
}

} // namespace

std::optional<json> parse(std::string_view text) {
    if (text.size() > kMaxBodyBytes) {
        return std::nullopt;
    }
    json root;
    BoundedSax sax(root);
    const bool ok =
        json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
    if (!ok || sax.failed() || root.is_discarded()) {
        return std::nullopt;
    }
    return root;
}

const json* member(const json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string(const json& object, std::string_view key) {
    const json* v = member(object, key);
    if (v == nullptr || !v->is_string()) {
        return std::nullopt;
    }
    return v->get_ref<const std::string&>();
}

std::optional<int64_t> integer(const json& object, std::string_view key) {
    const json* v = member(object, key);
    if (v == nullptr) {
        return std::nullopt;
    }
    if (v->is_number_integer() && !v->is_number_unsigned()) {
        return v->get<int64_t>();
    }
    if (v->is_number_unsigned()) {
        const auto u = v->get<uint64_t>();
        if (u > static_cast<uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return static_cast<int64_t>(u);
    }
    if (v->is_string()) {
        return parseDecimal(v->get_ref<const std::string&>());
    }
    return std::nullopt;
}

std::optional<double> number(const json& object, std::string_view key) {
    const json* v = member(object, key);
    if (v == nullptr) {
        return std::nullopt;
    }
    if (v->is_number()) {
        const double d = v->get<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (v->is_string()) {
        const auto i = parseDecimal(v->get_ref<const std::string&>());
        return i ? std::optional<double>(static_cast<double>(*i)) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<bool> boolean(const json& object, std::string_view key) {
    const json* v = member(object, key);
    if (v == nullptr || !v->is_boolean()) {
        return std::nullopt;
    }
    return v->get<bool>();
}

const json* object(const json& object, std::string_view key) {
    const json* v = member(object, key);
    return v != nullptr && v->is_object() ? v : nullptr;
}

const json* array(const json& object, std::string_view key) {
    const json* v = member(object, key);
    return v != nullptr && v->is_array() ? v : nullptr;
}

const json& objectOrNull(const json& object, std::string_view key) {
    static const json none;
    const json* v = webjson::object(object, key);
    return v != nullptr ? *v : none;
}

void putIfPresent(json& object, const char* key, const std::optional<std::string>& value) {
    if (value) {
        object[key] = *value;
    }
}

std::string dump(const json& value, int indent) {
    return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

bool isSecretName(std::string_view name) {
    // The stream-key fields the streaming APIs answer with carry the key itself or a URL ending in it.
    static constexpr std::array<std::string_view, 9> names{
        "access_token", "refresh_token", "client_secret",    "code", "token", "streamName",
        "stream_key",   "stream_url",    "secure_stream_url"};
    for (auto n : names) {
        if (n == name) {
            return true;
        }
    }
    return false;
}

json redacted(const json& value) {
    // Recursive: what gets logged comes from parse(), whose nesting cap bounds the depth.
    if (value.is_array()) {
        json out = json::array();
        for (const auto& e : value) {
            out.push_back(redacted(e));
        }
        return out;
    }
    if (!value.is_object()) {
        return value;
    }
    json out = json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (isSecretName(it.key()) && it.value().is_string()) {
            out[it.key()] = kRedacted;
        } else {
            out[it.key()] = redacted(it.value());
        }
    }
    return out;
}

namespace {

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// From `pos` (just after a name), the extent of the secret value that follows it, or npos.
// Handles "name": "value" (JSON) and name=value (query or form).
std::size_t valueStart(std::string_view text, std::size_t pos, bool quotedName, std::size_t& valueEnd) {
    std::size_t i = pos;
    if (quotedName) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) {
            ++i;
        }
        if (i >= text.size() || text[i] != ':') {
            return std::string_view::npos;
        }
        ++i;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) {
            ++i;
        }
        if (i >= text.size() || text[i] != '"') {
            return std::string_view::npos;
        }
        const std::size_t start = ++i;
        while (i < text.size() && text[i] != '"') {
            i += text[i] == '\\' ? 2 : 1;
        }
        valueEnd = std::min(i, text.size());
        return start;
    }
    if (i >= text.size() || text[i] != '=') {
        return std::string_view::npos;
    }
    const std::size_t start = ++i;
    while (i < text.size() && text[i] != '&' && text[i] != '"' && text[i] != '\'' && text[i] != '#' &&
           text[i] != ' ' && text[i] != '\n' && text[i] != '\r' && text[i] != '\t') {
        ++i;
    }
    valueEnd = i;
    return start;
}

} // namespace

std::string redactText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isNameChar(text[i]) || (i > 0 && isNameChar(text[i - 1]))) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && isNameChar(text[end])) {
            ++end;
        }
        const std::string_view name = text.substr(i, end - i);
        const bool quoted = i > 0 && text[i - 1] == '"' && end < text.size() && text[end] == '"';
        std::size_t valueEnd = 0;
        const std::size_t start = isSecretName(name)
                                      ? valueStart(text, quoted ? end + 1 : end, quoted, valueEnd)
                                      : std::string_view::npos;
        if (start == std::string_view::npos) {
            out.append(name);
            i = end;
            continue;
        }
        out.append(text.substr(i, start - i));
        out += kRedacted;
        i = valueEnd;
    }
    return out;
}

} // namespace qrv::webjson
