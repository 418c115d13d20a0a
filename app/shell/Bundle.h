#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// The program's identity as an information dictionary: the resource ":/Info.json" for the
// running program, or any map (tests, other copies of the program).
class Bundle {
public:
    Bundle() = default;
    explicit Bundle(QVariantMap info);

    // The running program's bundle, read once from ":/Info.json". An unreadable resource gives
    // an empty dictionary (every string key then reads as "").
    static const Bundle& mainBundle();
    // Parses an information dictionary; a body that is not a JSON object gives an empty one.
    static Bundle fromJson(const QByteArray& json);

    const QVariantMap& infoDictionary() const { return info_; }
    QVariant objectForInfoDictionaryKey(const QString& key) const;
    // The text under key, or "" when it is missing or not a string.
    QString stringForInfoDictionaryKey(const QString& key) const;
    QString bundleIdentifier() const;

private:
    QVariantMap info_;
};
