#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The application's images by name (destination pictures, their "_GREY" forms, status balls).
// A null image when there is none of that name.
QImage presetImageNamed(const QString& name);

// The image as TIFF data; empty when the image is null or cannot be written.
QByteArray tiffRepresentation(const QImage& image);
