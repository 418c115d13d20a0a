#pragma once

// Waiting for the keyring steps that hold an action back.

#include "KeyringReadiness.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

// Runs the event loop one turn at a time until no keyring step of the program is under way: the
// action a step held back has run (it runs in the turn that ends the step), and what that action
// posted in turn is still waiting. False when a step is still under way after boundMs.
inline bool finishKeyringSteps(int boundMs = 60000) {
    QTimer bound;
    bound.setSingleShot(true);
    // Also wakes a turn that nothing else would end.
    bound.start(boundMs);
    while (KeyringReadiness::pendingCount() > 0 && bound.isActive()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return KeyringReadiness::pendingCount() == 0;
}
