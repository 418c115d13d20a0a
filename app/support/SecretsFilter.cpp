#include "SecretsFilter.h"

#include "SecretQueryKeys.h"

#include <QRegularExpression>

#include <array>
#include <string_view>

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
    // A masked value can take with it the "/" that ended the login part, and a login masked
    // whole can free a secret item that was read as part of another's value: mask until
    // nothing changes. Each round that changes the text masks more of it, so this ends.
    QString out = url;
    for (QString previous; previous != out;) {
        previous = out;
        out = maskSecretQueryValues(maskUserinfo(out));
    }
    return out;
}

QString SecretsFilter::maskUserinfo(const QString& url) {
    static const QRegularExpression userinfo(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*://)[^/?#]*@"));
    return QString(url).replace(userinfo, QStringLiteral("\\1") + mask + QStringLiteral("@"));
}

QString SecretsFilter::maskSecretQueryValues(const QString& text) {
    // Every "name=value" is looked at, not only those after "?": a preset's strings are not all
    // well-formed addresses, and masking one value too many costs nothing. A value runs to the
    // next "&", past any "#", as SRT reads it ("streamid=#!::r=live/KEY").
    static const QRegularExpression item(QStringLiteral("([A-Za-z0-9%._~+-]+)=([^&]*)"));
    QString out;
    qsizetype copied = 0;
    for (auto it = item.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        if (!qrv::isSecretQueryKey(match.captured(1).toStdString())) {
            continue;
        }
        out += QStringView(text).mid(copied, match.capturedStart(2) - copied);
        out += mask;
        copied = match.capturedEnd(2);
    }
    out += QStringView(text).mid(copied);
    return out;
}
