#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// The support desk's custom fields for a new request: product, version, hardware and system
// tags, keyed by the desk's field identifiers.
class SupportDeskFormFields {
public:
    using Fields = QMap<QString, QString>;

    static const QString applicationNameField;    // "tf_246855"
    static const QString applicationVersionField; // "tf_246856"
    static const QString hardwareField;           // "tf_263331"
    static const QString operatingSystemField;    // "tf_254783"

    static Fields make(const QString& bundleName, const QString& bundleVersion,
                       const QByteArray& hardwareReport, const QString& systemVersion);

    // "Media Tool 2" → "media_tool".
    static QString applicationNameTag(const QString& bundleName);
    // From a property list [{_items: [{machine_name, chip_type}]}]; nullopt without a model.
    static std::optional<QString> hardwareTag(const QByteArray& hardwareReport);
    // "14.2" → "macos_14.2", "12.0" → "osx_12.0"; nullopt without two numeric parts.
    static std::optional<QString> operatingSystemTag(const QString& systemVersion);
};
