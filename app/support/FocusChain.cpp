#include "FocusChain.h"

#include <QWidget>

bool FocusChain::isStop(const QWidget* widget) {
    return widget && (widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled();
}

bool FocusChain::focusFirst(QWidget* screen) {
    if (!screen) {
        return false;
    }
    for (QWidget* widget = screen->nextInFocusChain(); widget && widget != screen;
         widget = widget->nextInFocusChain()) {
        if (screen->isAncestorOf(widget) && isStop(widget)) {
            // Shown as Tab shows it: styles draw the focus frame once the keyboard moved the focus.
            widget->window()->setAttribute(Qt::WA_KeyboardFocusChange);
            widget->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return false;
}
