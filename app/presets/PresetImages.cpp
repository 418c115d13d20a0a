#include "PresetImages.h"

#include <QBuffer>
#include <QHash>
#include <QImageWriter>

QImage presetImageNamed(const QString& name) {
    if (name.isEmpty()) {
        return {};
    }
    // Decoded once per name: the list asks for a row's picture at every paint, and a shared
    // image keeps one cache key, so painters can cache their scaled copies by it.
    static QHash<QString, QImage> images;
    auto it = images.constFind(name);
    if (it == images.constEnd()) {
        it = images.insert(name, QImage(QStringLiteral(":/images/presets/%1.png").arg(name)));
    }
    return *it;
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
