// The secrets filter reads presets and settings files: any bytes must be handled without a
// crash, and no secret key may survive the filter.
#include "Plist.h"
#include "SecretsFilter.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <cstdlib>
#include <string_view>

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
    // Masking again changes nothing only when no secret value was left behind.
    const QString masked = SecretsFilter::maskURL(QString::fromUtf8(bytes));
    if (SecretsFilter::maskURL(masked) != masked) {
        std::abort();
    }
    return 0;
}
