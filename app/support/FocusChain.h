#pragma once

class QWidget;

// The stops of a screen's focus chain: the controls that Tab reaches, in the order of the chain.
class FocusChain {
public:
    // Whether Tab stops on the widget now: it takes focus by Tab and is shown and enabled.
    static bool isStop(const QWidget* widget);
    // Gives the focus to the first stop inside screen, shown as Tab shows it; false when it has
    // none.
    static bool focusFirst(QWidget* screen);
};
