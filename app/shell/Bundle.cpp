/*
 * Holds the program's information dictionary as a map, read once from a JSON resource for the
 * running program or built from any given map, and answers lookups by key.
 */
#include "Bundle.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

Bundle::Bundle(QVariantMap info) : info_(std::move(info)) {}

const Bundle& Bundle::mainBundle() {
    // The function-local static is built on the first call only, and the language makes that
    // one-time initialisation thread-safe.
    static const Bundle bundle = [] {
        QFile file(QStringLiteral(":/Info.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            return Bundle();
        }
        return fromJson(file.readAll());
    }();
    return bundle;
}

Bundle Bundle::fromJson(const QByteArray& json) {
    const auto doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) {
        return Bundle();
    }
    return Bundle(doc.object().toVariantMap());
}

QVariant Bundle::objectForInfoDictionaryKey(const QString& key) const {
    return info_.value(key);
}

QString Bundle::stringForInfoDictionaryKey(const QString& key) const {
    const auto v = info_.value(key);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

QString Bundle::bundleIdentifier() const {
    return stringForInfoDictionaryKey(QStringLiteral("CFBundleIdentifier"));
}
