#include "SecretsFilter.h"

#include "SecretQueryKeys.h"

#include <QRegularExpression>

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace {

namespace plist = qrv::plist;

// The fields that the keyring holds for a preset, and the token of the page a Facebook event
// posts to.
constexpr std::array<std::string_view, 4> kPresetSecretKeys = {"key", "password", "accessToken",
                                                               "refreshToken"};
constexpr std::string_view kEventKey = "event";
constexpr std::string_view kEventSecretKey = "fb_postToAccessToken";

plist::Value maskStrings(const plist::Value& value) {
    if (const auto* s = value.string()) {
        return plist::Value(SecretsFilter::maskURL(QString::fromStdString(*s)).toStdString());
    }
    if (const auto* array = value.array()) {
        plist::Array out;
        for (const auto& item : *array) {
            out.push_back(maskStrings(item));
        }
        return plist::Value(std::move(out));
    }
    if (const auto* dict = value.dict()) {
        plist::Dict out;
        for (const auto& entry : *dict) {
            out.set(entry.key, maskStrings(entry.value));
        }
        return plist::Value(std::move(out));
    }
    return value;
}

plist::Value withoutSecretSettings(const plist::Value& value) {
    if (const auto* array = value.array()) {
        plist::Array out;
        for (const auto& item : *array) {
            out.push_back(withoutSecretSettings(item));
        }
        return plist::Value(std::move(out));
    }
    if (const auto* dict = value.dict()) {
        plist::Dict out;
        for (const auto& entry : *dict) {
            if (!SecretsFilter::isSecretSettingKey(QString::fromStdString(entry.key))) {
                out.set(entry.key, withoutSecretSettings(entry.value));
            }
        }
        return plist::Value(std::move(out));
    }
    return value;
}

std::optional<QByteArray> xmlBytes(const plist::Value& value) {
    if (!plist::canWriteAsXML(value)) {
        return std::nullopt;
    }
    return QByteArray::fromStdString(plist::toXML(value));
}

std::string_view view(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool isAsciiLetter(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isAsciiAlnum(QChar c) {
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9');
}

bool isSchemeChar(QChar c) {
    return isAsciiAlnum(c) || c == u'+' || c == u'.' || c == u'-';
}

// The characters of a query item's name.
bool isNameChar(QChar c) {
    return isAsciiAlnum(c) || QStringView(u"%._~+-").contains(c);
}

// A "/", "?" or "#" ends the login part of an address.
bool endsLogin(QChar c) {
    return c == u'/' || c == u'?' || c == u'#';
}

// The length of the "scheme://" that starts the text; 0 when it starts with none.
qsizetype schemeLength(QStringView text) {
    if (text.isEmpty() || !isAsciiLetter(text[0])) {
        return 0;
    }
    qsizetype at = 1;
    while (at < text.size() && isSchemeChar(text[at])) {
        ++at;
    }
    return text.mid(at).startsWith(u"://") ? at + 3 : 0;
}

// Where the value of the first "name=value" item of text[from, end), which holds no "&", starts
// when that name is secret; the value runs to the end and is masked. The first item is the first
// run of name characters followed by "=".
std::optional<qsizetype> secretValueStart(QStringView text, qsizetype from, qsizetype end) {
    for (qsizetype at = from; at < end;) {
        if (!isNameChar(text[at])) {
            ++at;
            continue;
        }
        const qsizetype name = at;
        while (at < end && isNameChar(text[at])) {
            ++at;
        }
        if (at < end && text[at] == u'=') {
            const bool secret = qrv::isSecretQueryKey(text.mid(name, at - name).toLatin1().toStdString());
            return secret ? std::optional(at + 1) : std::nullopt;
        }
    }
    return std::nullopt;
}

// The text with the value of every secret "name=value" item replaced by the mask. Every item is
// looked at, not only those after "?": a preset's strings are not all well-formed addresses,
// and masking one value too many costs nothing. Items are separated by "&", and a value runs to
// the next "&", past any "#", as SRT reads it ("streamid=#!::r=live/KEY").
QString maskSecretQueryValues(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype from = 0;;) {
        const qsizetype amp = text.indexOf(u'&', from);
        const qsizetype end = amp < 0 ? text.size() : amp;
        const auto secret = secretValueStart(text, from, end);
        out += text.mid(from, secret.value_or(end) - from);
        if (secret) {
            out += SecretsFilter::mask;
        }
        if (amp < 0) {
            return out;
        }
        out += u'&';
        from = end + 1;
    }
}

// The last "@" before the first "/", "?" or "#" of the text.
std::optional<qsizetype> plainLoginEnd(QStringView text) {
    std::optional<qsizetype> at;
    for (qsizetype i = 0; i < text.size() && !endsLogin(text[i]); ++i) {
        if (text[i] == u'@') {
            at = i;
        }
    }
    return at;
}

// The last "@" before the first "/", "?" or "#" that masking leaves shown in text[from, ...),
// read from `from` on: text[from, end) is the rest of one item, parsed afresh, and `later` the
// answer for the items after it, which do not depend on where the reading starts.
std::optional<qsizetype> loginEndFrom(QStringView text, qsizetype from, qsizetype end,
                                      std::optional<qsizetype> later) {
    const qsizetype shown = secretValueStart(text, from, end).value_or(end);
    std::optional<qsizetype> at;
    for (qsizetype i = from; i < shown; ++i) {
        if (endsLogin(text[i])) {
            return at;
        }
        if (text[i] == u'@') {
            at = i;
        }
    }
    return later ? later : at;
}

// Where each item of the text ends: at each "&", and the last at the text's end.
std::vector<qsizetype> itemEnds(QStringView text) {
    std::vector<qsizetype> ends;
    for (qsizetype amp = text.indexOf(u'&'); amp >= 0; amp = text.indexOf(u'&', amp + 1)) {
        ends.push_back(amp);
    }
    ends.push_back(text.size());
    return ends;
}

// For each item, the login's end when the text is read from that item's start, as masked in the
// whole text; one more, empty, entry for the end of the text.
std::vector<std::optional<qsizetype>> loginEndsFromItems(QStringView text,
                                                         const std::vector<qsizetype>& ends) {
    std::vector<std::optional<qsizetype>> found(ends.size() + 1);
    for (size_t item = ends.size(); item-- > 0;) {
        const qsizetype begin = item == 0 ? 0 : ends[item - 1] + 1;
        found[item] = loginEndFrom(text, begin, ends[item], found[item + 1]);
    }
    return found;
}

// Where the login part of the text after "scheme://" ends once masking is done, as the "@" that
// stays after the mask; nullopt when no login is masked.
//
// Masking the login, then the secret values, and again until nothing changes can take a round
// per "@": masking a value can remove the "/" that ended the login part, and masking a login can
// start a new item whose secret value hid the next "/". What those rounds do:
// - The first round takes the login as the text stands, before any value is masked.
// - After each round the text is "scheme://***@", then what followed some "@" with its secret
//   values masked as if it stood alone (masking twice changes nothing, and items never span a
//   "&", so the rest's parse only differs up to its first "&"). The next round moves to the last
//   "@" before the first "/", "?" or "#" that this masking leaves, or stops when there is none.
// - Only the item holding the new start parses differently; the items after it parse as in
//   the whole text, so their answer comes from a table made once, from the right.
// The same moves are made here on positions, without rewriting the text. Each lands on the last
// "@" before the first shown stop, so the next one, if any, lies in a later item: besides the
// table, an item is read at most twice, and the work is linear in the text's length.
std::optional<qsizetype> loginEnd(QStringView text) {
    const auto ends = itemEnds(text);
    const auto fromItems = loginEndsFromItems(text, ends);
    auto login = plainLoginEnd(text);
    size_t item = 0;
    for (qsizetype from = login ? *login + 1 : 0;; from = *login + 1) {
        while (ends[item] < from) {
            ++item;
        }
        const auto next = loginEndFrom(text, from, ends[item], fromItems[item + 1]);
        if (!next) {
            return login;
        }
        login = next;
    }
}

} // namespace

const QString SecretsFilter::mask = QStringLiteral("***");

plist::Value SecretsFilter::filterPreset(const plist::Value& preset) {
    const auto* dict = preset.dict();
    if (!dict) {
        return maskStrings(preset);
    }
    plist::Dict out = *maskStrings(preset).dict();
    for (const auto key : kPresetSecretKeys) {
        out.erase(key);
    }
    if (auto* event = out.find(kEventKey); event && event->dict()) {
        event->dict()->erase(kEventSecretKey);
    }
    return plist::Value(std::move(out));
}

std::optional<QByteArray> SecretsFilter::filterPresetFile(const QByteArray& bytes) {
    const auto value = plist::read(view(bytes));
    if (!value || !value->dict()) {
        return std::nullopt;
    }
    return xmlBytes(filterPreset(*value));
}

bool SecretsFilter::isSecretSettingKey(const QString& key) {
    static const QRegularExpression secret(
        QStringLiteral("password|passphrase|secret|token|credential|apikey|accesskey"),
        QRegularExpression::CaseInsensitiveOption);
    return secret.match(key).hasMatch();
}

QByteArray SecretsFilter::filterSettingsIni(const QByteArray& bytes) {
    QByteArray out;
    const auto lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const auto eq = line.indexOf('=');
        const bool secret = eq > 0 && isSecretSettingKey(QString::fromUtf8(line.left(eq)).trimmed());
        if (secret) {
            continue;
        }
        out += line;
        if (i + 1 < lines.size()) {
            out += '\n';
        }
    }
    return out;
}

std::optional<QByteArray> SecretsFilter::filterSettingsPlist(const QByteArray& bytes) {
    const auto value = plist::read(view(bytes));
    if (!value) {
        return std::nullopt;
    }
    return xmlBytes(withoutSecretSettings(*value));
}

std::optional<QByteArray> SecretsFilter::filterSettingsFile(const QString& fileName,
                                                            const QByteArray& bytes) {
    if (fileName.endsWith(QStringLiteral(".ini"), Qt::CaseInsensitive)) {
        return filterSettingsIni(bytes);
    }
    if (fileName.endsWith(QStringLiteral(".plist"), Qt::CaseInsensitive)) {
        return filterSettingsPlist(bytes);
    }
    return std::nullopt;
}

QString SecretsFilter::maskURL(const QString& url) {
    const qsizetype scheme = schemeLength(url);
    if (scheme == 0) {
        return maskSecretQueryValues(url);
    }
    const QStringView rest = QStringView(url).mid(scheme);
    const auto login = loginEnd(rest);
    if (!login) {
        return url.left(scheme) + maskSecretQueryValues(rest);
    }
    return url.left(scheme) + mask + QLatin1Char('@') + maskSecretQueryValues(rest.mid(*login + 1));
}
