#include "PresetImages.h"

#include <QBuffer>
#include <QImageWriter>

QImage presetImageNamed(const QString& name) {
    if (name.isEmpty()) {
        return {};
    }
    return QImage(QStringLiteral(":/images/presets/%1.png").arg(name));
}

QByteArray tiffRepresentation(const QImage& image) {
    if (image.isNull()) {
        return {};
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    if (!writer.write(image)) {
        return {};
    }
    return data;
}
