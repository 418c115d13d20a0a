#pragma once

#include <QKeySequence>
#include <QList>

// The keys that close a window on this desktop: the platform's own, and always the Ctrl+W of
// every Linux desktop.
class WindowCloseKeys {
public:
    static QList<QKeySequence> sequences();
};
