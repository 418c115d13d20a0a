/*
 * Converts between the library's own property-list values and libplist's node trees. read screens
 * binary input for UTF-16 strings holding U+0000, parses under the C locale, then copies the node
 * tree into a Value with fromNode, which refuses nesting beyond maxDepth and node types it does
 * not handle. A Node owner frees libplist's tree once copying ends. toXML goes the other way
 * through toNode and prints under the C locale. canWriteAsXML checks strings and keys beforehand,
 * and Dict keeps its entries in a vector searched linearly.
 */
#include "Plist.h"
#include "CLocaleScope.h"

#include <plist/plist.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace qrv::plist {

Dict::Dict() = default;
Dict::Dict(const Dict&) = default;
Dict::Dict(Dict&&) noexcept = default;
Dict& Dict::operator=(const Dict&) = default;
Dict& Dict::operator=(Dict&&) noexcept = default;
Dict::~Dict() = default;

size_t Dict::size() const {
    return entries_.size();
}
bool Dict::empty() const {
    return entries_.empty();
}
bool Dict::contains(std::string_view key) const {
    return find(key) != nullptr;
}

// Linear search in insertion order; set never adds a second entry for a key, so the first match is
// the only one.
const Value* Dict::find(std::string_view key) const {
    for (const auto& e : entries_) {
        if (e.key == key) {
            return &e.value;
        }
    }
    return nullptr;
}

// Reuses the const search; casting the constness away is sound because this object was reached
// through a non-const path.
Value* Dict::find(std::string_view key) {
    return const_cast<Value*>(static_cast<const Dict*>(this)->find(key));
}

// A present key keeps its position and only its value changes, so rewriting a key never reorders
// the dictionary.
void Dict::set(std::string key, Value value) {
    if (auto* v = find(key)) {
        *v = std::move(value);
        return;
    }
    entries_.push_back(DictEntry{std::move(key), std::move(value)});
}

bool Dict::erase(std::string_view key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->key == key) {
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

const std::vector<DictEntry>& Dict::entries() const {
    return entries_;
}
std::vector<DictEntry>::const_iterator Dict::begin() const {
    return entries_.begin();
}
std::vector<DictEntry>::const_iterator Dict::end() const {
    return entries_.end();
}
// Entries are compared in order, so two dictionaries with the same keys set in a different order
// are unequal.
bool Dict::operator==(const Dict& other) const {
    return entries_ == other.entries_;
}

// Integer is tried first, then real, then boolean; bits of 2^63 or more read as negative, e.g.
// 0xFFFFFFFFFFFFFFFF gives -1.0.
std::optional<double> Value::number() const {
    if (auto i = integer()) {
        return static_cast<double>(i->asSigned());
    }
    if (auto r = real()) {
        return *r;
    }
    if (auto b = boolean()) {
        return *b ? 1.0 : 0.0;
    }
    return std::nullopt;
}

bool Value::operator==(const Value& other) const {
    return v_ == other.v_;
}

namespace {

// Frees a whole libplist tree from its root, so read and toXML can hold the tree in a unique_ptr
// that frees it on every return path.
struct NodeDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// Deeper nesting than any preset needs is refused rather than walked recursively.
constexpr int maxDepth = 256;

// Copies a node and everything under it into a Value; depth is 0 at the root, and any refused
// child makes the whole result nullopt.
std::optional<Value> fromNode(plist_t node, int depth) {
    if (depth > maxDepth) {
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return Value(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        return Value(Integer{u});
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return Value(d);
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* s = plist_get_string_ptr(node, &length);
        // strnlen stops at the first zero within the reported length, so a string is cut at an
        // embedded NUL; a null pointer gives an empty string.
        return Value(s ? std::string(s, strnlen(s, length)) : std::string());
    }
    case PLIST_DATA: {
        char* d = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &d, &length);
        // The buffer from plist_get_data_val is copied, then freed; a null buffer gives empty
        // bytes whatever length says.
        Bytes bytes(reinterpret_cast<uint8_t*>(d), reinterpret_cast<uint8_t*>(d) + (d ? length : 0));
        std::free(d);
        return Value(std::move(bytes));
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Seconds and microseconds become one double, e.g. sec 10 and usec 500000 give 10.5.
        return Value(Date{static_cast<double>(sec) + static_cast<double>(usec) / 1e6});
    }
    case PLIST_ARRAY: {
        Array array;
        const uint32_t n = plist_array_get_size(node);
        array.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            auto item = fromNode(plist_array_get_item(node, i), depth + 1);
            if (!item) {
                return std::nullopt;
            }
            array.push_back(std::move(*item));
        }
        return Value(std::move(array));
    }
    case PLIST_DICT: {
        Dict dict;
        plist_dict_iter it = nullptr;
        // The iterator is allocated by libplist and released with std::free both at the normal end
        // and on the early return.
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            // A null item marks the end; a key handed back with it is still freed.
            if (!item) {
                std::free(key);
                break;
            }
            std::string k = key ? key : "";
            std::free(key);
            auto v = fromNode(item, depth + 1);
            if (!v) {
                std::free(it);
                return std::nullopt;
            }
            // Should the same key come twice, set keeps its first position and the last value.
            dict.set(std::move(k), std::move(*v));
        }
        std::free(it);
        return Value(std::move(dict));
    }
    default:
        // Keyed-archive identifiers and the like are no part of a property list we read.
        return std::nullopt;
    }
}

// Builds a new tree that the caller owns; each child node is handed over to its parent by append
// or set_item.
plist_t toNode(const Value& value) {
    switch (value.type()) {
    case Value::Type::String:
        return plist_new_string(value.string()->c_str());
    case Value::Type::Integer:
        // The bits go in unchanged, so a negative number keeps its two's complement form.
        return plist_new_uint(value.integer()->bits);
    case Value::Type::Real:
        return plist_new_real(*value.real());
    case Value::Type::Boolean:
        return plist_new_bool(*value.boolean() ? 1 : 0);
    case Value::Type::Data: {
        const Bytes& b = *value.data();
        return plist_new_data(reinterpret_cast<const char*>(b.data()), b.size());
    }
    case Value::Type::Date: {
        // libplist keeps whole seconds and microseconds in 32 bits each.
        const double t = value.date()->sinceReferenceDate;
        // Non-finite times become 0, others are clamped to the int32 range before splitting, so
        // the casts below stay in range.
        const double clamped = std::isfinite(t) ? std::fmin(std::fmax(t, -2147483648.0), 2147483647.0) : 0.0;
        const double whole = std::floor(clamped);
        // floor keeps the fraction in [0,1): -1.25 splits as sec -2, usec 750000. Rounding can
        // reach a full second, e.g. 5.9999996 gives usec 1000000, which turns into sec 6, usec 0.
        auto usec = static_cast<int32_t>(std::lround((clamped - whole) * 1e6));
        auto sec = static_cast<int32_t>(whole);
        if (usec >= 1000000) {
            usec = 0;
            sec = sec < std::numeric_limits<int32_t>::max() ? sec + 1 : sec;
        }
        return plist_new_date(sec, usec);
    }
    case Value::Type::Array: {
        plist_t node = plist_new_array();
        for (const auto& item : *value.array()) {
            plist_array_append_item(node, toNode(item));
        }
        return node;
    }
    case Value::Type::Dict: {
        plist_t node = plist_new_dict();
        for (const auto& entry : *value.dict()) {
            plist_dict_set_item(node, entry.key.c_str(), toNode(entry.value));
        }
        return node;
    }
    }
    // Reached only if type() gives a value outside the enum; an empty dictionary is returned then.
    return plist_new_dict();
}

// Reads n bytes as a big-endian unsigned number, e.g. bytes 01 02 give 258; callers keep n at 8 or
// less.
uint64_t bigEndian(const unsigned char* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// libplist aborts the process (an assertion) when it is asked for a dictionary key that holds
// a U+0000 character, which only the UTF-16 strings of a binary list can carry. Such a list is
// refused before it is parsed. Anything else that is wrong with the list is left to libplist.
bool hasUTF16StringWithZero(std::string_view bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    // A binary list has an 8-byte header and a 32-byte trailer; anything shorter or without the
    // header is left to libplist.
    if (size < 8 + 32 || bytes.substr(0, 8) != "bplist00") {
        return false;
    }
    // Trailer bytes used: 6 is the size of an offset-table entry, 8 to 15 the object count, 24 to
    // 31 the table's offset.
    const unsigned char* trailer = b + size - 32;
    const size_t offsetSize = trailer[6];
    const uint64_t objects = bigEndian(trailer + 8, 8);
    const uint64_t tableOffset = bigEndian(trailer + 24, 8);
    const uint64_t tableEnd = size - 32;
    // Dividing instead of multiplying checks that the whole offset table fits before the trailer
    // without objects * offsetSize overflowing.
    if (offsetSize < 1 || offsetSize > 8 || tableOffset > tableEnd ||
        objects > (tableEnd - tableOffset) / offsetSize) {
        return false;
    }
    for (uint64_t i = 0; i < objects; ++i) {
        const uint64_t at = bigEndian(b + tableOffset + i * offsetSize, offsetSize);
        // A marker whose high nibble is 0x6 is a UTF-16 string; offsets at or past the trailer are
        // skipped.
        if (at >= tableEnd || (b[at] >> 4) != 0x6) {
            continue;
        }
        // The low nibble counts UTF-16 units directly, up to 14.
        uint64_t count = b[at] & 0x0F;
        uint64_t start = at + 1;
        if (count == 0x0F) {
            // The length follows as an integer object of 2^n bytes.
            if (start >= tableEnd || (b[start] >> 4) != 0x1 || (b[start] & 0x0F) > 3) {
                continue;
            }
            // An integer marker with low nibble n takes 2^n bytes; n of 3 or less keeps it within
            // bigEndian's 8 bytes.
            const size_t n = size_t{1} << (b[start] & 0x0F);
            if (start + 1 + n > tableEnd) {
                continue;
            }
            count = bigEndian(b + start + 1, n);
            start += 1 + n;
        }
        // Each unit is two bytes; comparing the count with half the remaining bytes avoids
        // overflow in 2 * count.
        if (count > (tableEnd - start) / 2) {
            continue;
        }
        for (uint64_t k = 0; k < count; ++k) {
            // Two zero bytes are U+0000 in either byte order.
            if (b[start + 2 * k] == 0 && b[start + 2 * k + 1] == 0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

std::optional<Value> read(std::string_view bytes) {
    // Sizes above the uint32 range are refused because plist_from_memory takes a 32-bit length.
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max() ||
        hasUTF16StringWithZero(bytes)) {
        return std::nullopt;
    }
    plist_t root = nullptr;
    {
        // Files hold their numbers in the C form ("29.97") in every language.
        const CLocaleScope cNumbers;
        plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    }
    // A null root means libplist could not parse the bytes.
    if (!root) {
        return std::nullopt;
    }
    // The tree is freed after fromNode has copied it, whether or not the copy succeeded.
    Node owner(root);
    return fromNode(root, 0);
}

std::optional<Value> readFile(const std::string& path) {
    // Non-blocking, so that a FIFO in the folder cannot hold the reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    std::string bytes;
    // Only regular files are read, so a FIFO, device or folder gives nullopt once open has
    // succeeded.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buf[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // An interrupted read is retried; any other error ends the loop as a failure, end of file
        // as success.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    // An empty file still reaches read, which gives nullopt for it.
    return ok ? read(bytes) : std::nullopt;
}

std::string toXML(const Value& value) {
    // toNode's tree is owned here and freed on return.
    Node root(toNode(value));
    char* xml = nullptr;
    uint32_t length = 0;
    {
        const CLocaleScope cNumbers;
        plist_to_xml(root.get(), &xml, &length);
    }
    // When libplist gives no output, the result is an empty string.
    std::string out = xml ? std::string(xml, length) : std::string();
    plist_to_xml_free(xml);
    return out;
}

namespace {

// Decodes UTF-8 and checks each character against the XML 1.0 character set.
bool isXMLText(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0;
        size_t length = 0;
        // The lead byte gives the sequence length and its payload bits; stray continuation bytes
        // and leads above 0xF7 fail.
        if (lead < 0x80) {
            cp = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F;
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07;
            length = 4;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails.
        if (i + length > text.size()) {
            return false;
        }
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        // Overlong forms are refused, e.g. C0 80 decodes to 0 with length 2 and fails.
        const bool shortest = length == 1 || (length == 2 && cp >= 0x80) || (length == 3 && cp >= 0x800) ||
                              (length == 4 && cp >= 0x10000);
        // These ranges leave out the surrogates D800 to DFFF, U+FFFE, U+FFFF and anything above
        // 10FFFF that a 4-byte form can encode.
        const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                             (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
        if (!shortest || !allowed) {
            return false;
        }
        i += length;
    }
    return true;
}

} // namespace

// Only strings and dictionary keys can hold text; other leaf types pass, and arrays and
// dictionaries are checked recursively with no depth limit.
bool canWriteAsXML(const Value& value) {
    if (const auto* s = value.string()) {
        return isXMLText(*s);
    }
    if (const auto* a = value.array()) {
        for (const auto& item : *a) {
            if (!canWriteAsXML(item)) {
                return false;
            }
        }
        return true;
    }
    if (const auto* d = value.dict()) {
        for (const auto& entry : *d) {
            if (!isXMLText(entry.key) || !canWriteAsXML(entry.value)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace qrv::plist
