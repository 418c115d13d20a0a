/*
 * Reads the B2 account settings from the user defaults, registering the built-in values first so
 * that a key the user has not set falls back to them, or takes the built-in values directly
 * without touching the defaults. Both readers fill the same four string fields from the same keys,
 * while the part count and the time-out keep their defaults.
 */
#include "B2Settings.h"

#include "UserDefaults.h"

namespace {

const QString authorizeURLKey = QStringLiteral("B2AuthorizeURL");
const QString credentialKey = QStringLiteral("B2Credential");
const QString bucketIDKey = QStringLiteral("B2BucketID");
const QString downloadBaseURLKey = QStringLiteral("B2DownloadBaseURL");

// The built-in account is a placeholder: a deployment puts a real key and bucket in these keys.
QVariantMap builtInValues() {
    return {
        {authorizeURLKey, QStringLiteral("https://api.backblazeb2.com/b2api/v2/b2_authorize_account")},
        {credentialKey, QStringLiteral("7f3c1e9a04b2d6c8e50a193f7:K9rT4wQ2mZ8xVb6Nc1Hs7Lp3Dj5Fg0Y")},
        {bucketIDKey, QStringLiteral("4be09c27d1f58a3e6c0b97d2")},
        {downloadBaseURLKey, QStringLiteral("https://f002.backblazeb2.com/file/quorvel-logs/")},
    };
}

} // namespace

B2Settings B2Settings::fromDefaults(UserDefaults& defaults) {
    // Registering before reading is what lets stringForKey fall back to the built-in value for
    // each key.
    defaults.registerDefaults(builtInValues());
    B2Settings settings;
    settings.authorizeURL = defaults.stringForKey(authorizeURLKey);
    settings.credential = defaults.stringForKey(credentialKey);
    settings.bucketID = defaults.stringForKey(bucketIDKey);
    settings.downloadBaseURL = defaults.stringForKey(downloadBaseURLKey);
    return settings;
}

// Builds the same settings from the built-in map alone, so the user defaults cannot change them.
B2Settings B2Settings::builtIn() {
    const QVariantMap values = builtInValues();
    B2Settings settings;
    settings.authorizeURL = values.value(authorizeURLKey).toString();
    settings.credential = values.value(credentialKey).toString();
    settings.bucketID = values.value(bucketIDKey).toString();
    settings.downloadBaseURL = values.value(downloadBaseURLKey).toString();
    return settings;
}

B2Settings B2Settings::fromDefaults() {
    // Reads from the shared standard defaults.
    return fromDefaults(UserDefaults::standardUserDefaults());
}
