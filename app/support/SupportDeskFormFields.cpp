#include "SupportDeskFormFields.h"

#include "Plist.h"

#include <QRegularExpression>

#include <string_view>

namespace {

namespace plist = qrv::plist;

QString underscored(QString text) {
    return text.toLower().replace(u' ', u'_');
}

// The first dictionary of a non-empty array whose elements are all dictionaries.
const plist::Dict* firstDictionary(const plist::Value* value) {
    const auto* array = value ? value->array() : nullptr;
    if (!array || array->empty()) {
        return nullptr;
    }
    for (const auto& element : *array) {
        if (!element.dict()) {
            return nullptr;
        }
    }
    return array->front().dict();
}

std::optional<QString> chipPart(const plist::Dict& item) {
    const auto* chip = item.find("chip_type");
    if (!chip || !chip->string()) {
        return std::nullopt;
    }
    const QString text = QString::fromStdString(*chip->string());
    if (text.startsWith(QStringLiteral("apple"), Qt::CaseInsensitive)) {
        static const QRegularExpression edges(QStringLiteral("^[ \\t]+|[ \\t]+\\z"));
        return underscored(text.mid(5).remove(edges));
    }
    if (text.contains(QStringLiteral("intel"), Qt::CaseInsensitive)) {
        return QStringLiteral("intel");
    }
    return std::nullopt;
}

bool isDecimalInteger(const QString& piece) {
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    return integer.match(piece).hasMatch();
}

} // namespace

const QString SupportDeskFormFields::applicationNameField = QStringLiteral("tf_246855");
const QString SupportDeskFormFields::applicationVersionField = QStringLiteral("tf_246856");
const QString SupportDeskFormFields::hardwareField = QStringLiteral("tf_263331");
const QString SupportDeskFormFields::operatingSystemField = QStringLiteral("tf_254783");

SupportDeskFormFields::Fields SupportDeskFormFields::make(const QString& bundleName,
                                                          const QString& bundleVersion,
                                                          const QByteArray& hardwareReport,
                                                          const QString& systemVersion) {
    Fields fields;
    fields.insert(applicationNameField, applicationNameTag(bundleName));
    fields.insert(applicationVersionField, bundleVersion);
    if (const auto hardware = hardwareTag(hardwareReport)) {
        fields.insert(hardwareField, *hardware);
    }
    if (const auto system = operatingSystemTag(systemVersion)) {
        fields.insert(operatingSystemField, *system);
    }
    return fields;
}

QString SupportDeskFormFields::applicationNameTag(const QString& bundleName) {
    QString out;
    for (const QChar c : bundleName.toLower()) {
        if (c.category() != QChar::Number_DecimalDigit) {
            out += c == u' ' ? QChar(u'_') : c;
        }
    }
    static const QRegularExpression edges(QStringLiteral("^_+|_+\\z"));
    return out.remove(edges);
}

std::optional<QString> SupportDeskFormFields::hardwareTag(const QByteArray& hardwareReport) {
    const auto report =
        plist::read(std::string_view(hardwareReport.constData(), size_t(hardwareReport.size())));
    const auto* section = firstDictionary(report ? &*report : nullptr);
    const auto* item = section ? firstDictionary(section->find("_items")) : nullptr;
    const auto* model = item ? item->find("machine_name") : nullptr;
    if (!model || !model->string()) {
        return std::nullopt;
    }
    QString tag = underscored(QString::fromStdString(*model->string()));
    if (const auto chip = chipPart(*item)) {
        tag += u'_' + *chip;
    }
    return tag;
}

std::optional<QString> SupportDeskFormFields::operatingSystemTag(const QString& systemVersion) {
    const auto pieces = systemVersion.split(u'.', Qt::SkipEmptyParts);
    if (pieces.size() < 2 || !isDecimalInteger(pieces[0]) || !isDecimalInteger(pieces[1])) {
        return std::nullopt;
    }
    const QString prefix = pieces[0].toLongLong() >= 14 ? QStringLiteral("macos") : QStringLiteral("osx");
    return QStringLiteral("%1_%2.%3").arg(prefix, pieces[0], pieces[1]);
}
