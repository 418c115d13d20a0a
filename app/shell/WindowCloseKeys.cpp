/*
 * Lists the platform's Close bindings, adding Ctrl+W once when the platform lacks it.
 */
#include "WindowCloseKeys.h"

QList<QKeySequence> WindowCloseKeys::sequences() {
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    if (!keys.contains(QKeySequence(Qt::CTRL | Qt::Key_W))) {
        keys << QKeySequence(Qt::CTRL | Qt::Key_W);
    }
    return keys;
}
