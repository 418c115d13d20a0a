/*
 * Reads the error reporter's settings from the bundle's "bugsnag" dictionary, keeping each default
 * where a value is missing or of the wrong type.
 */
#include "CrashReporter.h"

BugsnagConfiguration BugsnagConfiguration::loadConfig(const Bundle& bundle) {
    BugsnagConfiguration configuration;
    const QVariantMap dict = bundle.objectForInfoDictionaryKey(QStringLiteral("bugsnag")).toMap();
    const QVariant apiKey = dict.value(QStringLiteral("apiKey"));
    if (apiKey.typeId() == QMetaType::QString) {
        configuration.apiKey = apiKey.toString();
    }
    const QVariant stage = dict.value(QStringLiteral("releaseStage"));
    // An empty stage keeps "production".
    if (stage.typeId() == QMetaType::QString && !stage.toString().isEmpty()) {
        configuration.releaseStage = stage.toString();
    }
    return configuration;
}
