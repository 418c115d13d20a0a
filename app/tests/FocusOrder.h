#pragma once

#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace focusorder {

// Whether Tab stops on the widget now.
inline bool isStop(const QWidget* widget) {
    return widget && (widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled();
}

inline QRect inWindow(const QWidget* widget) {
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// The screen's controls in reading order, from their places on the screen: rows from the top,
// each row from the left; two controls whose heights overlap share a row. The parts of a control
// (the text field of a date edit) are the control's one stop.
inline QList<QWidget*> readingOrder(const QWidget* screen) {
    QList<QWidget*> controls;
    for (QWidget* widget : screen->findChildren<QWidget*>()) {
        if (isStop(widget)) {
            controls << widget;
        }
    }
    controls.removeIf([&controls](const QWidget* widget) {
        return std::any_of(controls.begin(), controls.end(), [widget](const QWidget* other) {
            return other != widget && other->isAncestorOf(widget);
        });
    });
    std::sort(controls.begin(), controls.end(), [](const QWidget* a, const QWidget* b) {
        const QRect ra = inWindow(a);
        const QRect rb = inWindow(b);
        const bool sameRow = ra.top() <= rb.bottom() && rb.top() <= ra.bottom();
        return sameRow ? ra.left() < rb.left() : ra.top() < rb.top();
    });
    return controls;
}

inline QStringList names(const QList<QWidget*>& widgets) {
    QStringList out;
    for (const QWidget* widget : widgets) {
        out << QString("%1 %2").arg(widget ? widget->metaObject()->className() : "none",
                                    widget ? widget->objectName() : QString());
    }
    return out;
}

} // namespace focusorder
