/*
 * Loads the window's symbols from SVG files kept in the application's resources under
 * ":/symbols/". They come either as plain icons or tinted. pixmap rewrites the SVG text before
 * rendering it, and tintedIcon wraps one such pixmap drawn at twice the pixel density.
 */
#include "SystemSymbol.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

namespace {

QString symbolPath(const QString& name) {
    return QStringLiteral(":/symbols/%1.svg").arg(name);
}

} // namespace

QIcon SystemSymbol::icon(const QString& name) {
    const QString path = symbolPath(name);
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

// The SVGs draw in black with white details (the tick inside a filled circle): the black turns
// into the colour, the details stay white.
QPixmap SystemSymbol::pixmap(const QString& name, const QSize& size, const QColor& color,
                             qreal devicePixelRatio) {
    QPixmap result(size * devicePixelRatio);
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    QFile file(symbolPath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return result;
    }
    QByteArray svg = file.readAll();
    // Only the exact text "#000" is swapped, so a symbol must write its black that way to be
    // tinted. The hex name carries no alpha, so the colour's alpha is applied below as painter
    // opacity.
    svg.replace("#000", color.name(QColor::HexRgb).toLatin1());
    QBuffer buffer(&svg);
    QImageReader reader(&buffer, "svg");
    reader.setScaledSize(size * devicePixelRatio);
    const QImage image = reader.read();
    if (image.isNull()) {
        return result;
    }
    QPainter painter(&result);
    painter.setOpacity(color.alphaF());
    // The target rectangle is in logical pixels; the pixmap's device pixel ratio maps it onto the
    // image, which was scaled to size times that ratio.
    painter.drawImage(QRect(QPoint(0, 0), size), image);
    return result;
}

QIcon SystemSymbol::tintedIcon(const QString& name, const QSize& size, const QColor& color) {
    QIcon tinted;
    tinted.addPixmap(pixmap(name, size, color, 2.0));
    return tinted;
}
