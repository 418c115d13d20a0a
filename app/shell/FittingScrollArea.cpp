#include "FittingScrollArea.h"

#include <QStyle>

FittingScrollArea::FittingScrollArea(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Tab goes to the controls inside; the area scrolls to show the one that has the focus.
    setFocusPolicy(Qt::NoFocus);
}

QSize FittingScrollArea::sizeHint() const {
    const int frame = 2 * frameWidth();
    const QSize content =
        widget() ? widget()->sizeHint().expandedTo(widget()->minimumSizeHint()).expandedTo(QSize(0, 0))
                 : QSize(0, 0);
    return content + QSize(frame, frame);
}

QSize FittingScrollArea::minimumSizeHint() const {
    // Room for the scroll bars and a little content: the window may be made that small.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int side = 5 * bar + 2 * frameWidth();
    return QSize(side, side);
}
