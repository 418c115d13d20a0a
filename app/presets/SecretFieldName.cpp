#include "SecretFieldName.h"

#include "QRVStreamingPreset.h"

QString secretFieldName(const std::string& account) {
    if (account == QRVKeychainAccountStreamKey) {
        return QStringLiteral("stream key");
    }
    if (account == QRVKeychainAccountPassword) {
        return QStringLiteral("server password");
    }
    if (account == QRVKeychainAccountAccessToken) {
        return QStringLiteral("access token");
    }
    return QStringLiteral("refresh token");
}
