// The secrets filter reads presets and settings files: any bytes must be handled without a
// crash, and no secret key may survive the filter. A masked address keeps no secret query value
// and no login: that is checked here on the masked text itself, read anew.
#include "Plist.h"
#include "SecretQueryKeys.h"
#include "SecretsFilter.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

bool holdsSecretSetting(const qrv::plist::Value& value) {
    if (const auto* array = value.array()) {
        for (const auto& item : *array) {
            if (holdsSecretSetting(item)) {
                return true;
            }
        }
    }
    if (const auto* dict = value.dict()) {
        for (const auto& entry : *dict) {
            if (SecretsFilter::isSecretSettingKey(QString::fromStdString(entry.key)) ||
                holdsSecretSetting(entry.value)) {
                return true;
            }
        }
    }
    return false;
}

bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("%._~+-").find(c) != std::string_view::npos;
}

// The first run of name characters followed by "=" names an item; what follows the "=" is its
// value.
std::optional<std::pair<std::string_view, std::string_view>> nameAndValue(std::string_view item) {
    for (size_t at = 0; at < item.size();) {
        size_t end = at;
        while (end < item.size() && isNameChar(item[end])) {
            ++end;
        }
        if (end > at && end < item.size() && item[end] == '=') {
            return std::pair(item.substr(at, end - at), item.substr(end + 1));
        }
        at = end + 1;
    }
    return std::nullopt;
}

// Items are separated by "&"; an item with a secret name must have the mask as its value.
bool keepsSecretValue(std::string_view text) {
    for (size_t start = 0; start <= text.size();) {
        const size_t amp = std::min(text.find('&', start), text.size());
        const auto item = nameAndValue(text.substr(start, amp - start));
        if (item && qrv::isSecretQueryKey(item->first) && item->second != "***") {
            return true;
        }
        start = amp + 1;
    }
    return false;
}

// After "scheme://", the part up to the first "/", "?" or "#" may hold an "@" only after the mask.
bool keepsLogin(std::string_view text) {
    const size_t colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    for (const char c : text.substr(0, colon)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '.' && c != '-') {
            return false;
        }
    }
    const std::string_view rest = text.substr(colon + 3);
    const std::string_view login = rest.substr(0, rest.find_first_of("/?#"));
    const size_t at = login.rfind('@');
    return at != std::string_view::npos && login.substr(0, at) != "***";
}

std::optional<qrv::plist::Value> reread(const QByteArray& bytes) {
    return qrv::plist::read(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    if (const auto preset = SecretsFilter::filterPresetFile(bytes)) {
        const auto value = reread(*preset);
        for (const char* key : {"key", "password", "accessToken", "refreshToken"}) {
            if (value && value->dict() && value->dict()->contains(key)) {
                std::abort();
            }
        }
    }
    if (const auto settings = SecretsFilter::filterSettingsPlist(bytes)) {
        const auto value = reread(*settings);
        if (value && holdsSecretSetting(*value)) {
            std::abort();
        }
    }
    for (const auto& line : SecretsFilter::filterSettingsIni(bytes).split('\n')) {
        const auto eq = line.indexOf('=');
        if (eq > 0 && SecretsFilter::isSecretSettingKey(QString::fromUtf8(line.left(eq)).trimmed())) {
            std::abort();
        }
    }
    const std::string masked = SecretsFilter::maskURL(QString::fromUtf8(bytes)).toStdString();
    if (keepsSecretValue(masked) || keepsLogin(masked)) {
        std::abort();
    }
    return 0;
}
