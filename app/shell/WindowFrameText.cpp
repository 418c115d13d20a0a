/*
 * Converts a window frame to and from the four-number text the defaults hold. Parsing accepts only
 * exactly four integers within a million of zero, with a positive size.
 */
#include "WindowFrameText.h"

#include <QStringList>

std::optional<QRect> parseWindowFrame(const QString& text) {
    // SkipEmptyParts lets repeated spaces pass: "10  20 300 200" parses, while "10 20 300" fails.
    const QStringList parts = text.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 4) {
        return std::nullopt;
    }
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        // Far beyond any screen: such a frame is damage, and its sums could overflow.
        if (!ok || values[i] < -1000000 || values[i] > 1000000) {
            return std::nullopt;
        }
    }
    const QRect frame(values[0], values[1], values[2], values[3]);
    if (frame.width() <= 0 || frame.height() <= 0) {
        return std::nullopt;
    }
    return frame;
}

QString windowFrameText(const QRect& frame) {
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}
