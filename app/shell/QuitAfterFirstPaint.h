#pragma once

// Header only: the start-up benchmark's bare Qt reference program includes it too, without
// linking anything of the program.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

// Installed on a window, quits the application once that window has painted for the first time
// (start-up measurements). It is a child of the window and goes with it.
class QuitAfterFirstPaint : public QObject {
public:
    static void install(QObject* window) { window->installEventFilter(new QuitAfterFirstPaint(window)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !done_) {
            done_ = true;
            QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    using QObject::QObject;
    bool done_ = false;
};
