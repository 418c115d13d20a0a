#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// The window's symbols, drawn from our own SVGs named after the platform's symbol names
// ("paperplane.circle") and tinted in one colour.
class SystemSymbol {
public:
    // The plain icon; null when no symbol of that name exists.
    static QIcon icon(const QString& name);
    // The symbol painted at size in color; a transparent pixmap when the symbol is missing.
    static QPixmap pixmap(const QString& name, const QSize& size, const QColor& color,
                          qreal devicePixelRatio = 1.0);
    static QIcon tintedIcon(const QString& name, const QSize& size, const QColor& color);
};
