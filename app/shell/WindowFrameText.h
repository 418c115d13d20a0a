#pragma once

#include <QRect>
#include <QString>

#include <optional>

// A window frame as the defaults keep it: "x y width height" in decimal, the position of the
// frame and the size of the content. Nothing else parses: a size must be positive.
std::optional<QRect> parseWindowFrame(const QString& text);
QString windowFrameText(const QRect& frame);
