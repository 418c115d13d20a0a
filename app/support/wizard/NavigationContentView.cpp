/*
 * Paints the content area: the whole rectangle filled with the palette's Base colour, then a
 * one-pixel Mid outline just inside its edge.
 */
#include "wizard/NavigationContentView.h"

#include <QPainter>

namespace wizard {

void NavigationContentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace wizard
