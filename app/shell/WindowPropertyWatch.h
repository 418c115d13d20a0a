#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QWindow>

// Tells when a property of one of the program's X11 windows has changed. An X11 window manager
// gives the size of the frame it puts around a window as a property of the window
// (_NET_FRAME_EXTENTS), at a time of its own, after the window is mapped and at times after it is
// exposed; Qt takes the new size in without an event of its own. One watch for the application,
// made at its first use; it hears nothing on other platforms.
class WindowPropertyWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // The application's watch; none without an application.
    static WindowPropertyWatch* instance();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // Sent from the event loop after Qt has taken the change in, so that what Qt reports of the
    // window (its frame margins) includes it.
    void propertyChanged(WId window);

private:
    explicit WindowPropertyWatch(QObject* application);
    ~WindowPropertyWatch() override;
};
