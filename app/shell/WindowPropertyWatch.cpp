/*
 * Turns every X11 property-change event the application receives into a propertyChanged signal
 * carrying the window's id. The signal is queued, so receivers run after Qt has processed the
 * event. instance() finds the single watch kept as a direct child of the application, or creates
 * it there, and the watch unhooks itself from the native event stream when destroyed.
 */
#include "WindowPropertyWatch.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

WindowPropertyWatch* WindowPropertyWatch::instance() {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        return nullptr;
    }
    if (auto* watch = application->findChild<WindowPropertyWatch*>(QString(), Qt::FindDirectChildrenOnly)) {
        return watch;
    }
    return new WindowPropertyWatch(application);
}

WindowPropertyWatch::WindowPropertyWatch(QObject* application) : QObject(application) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowPropertyWatch::~WindowPropertyWatch() {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeNativeEventFilter(this);
    }
}

bool WindowPropertyWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    // The high bit marks an event another client sent.
    if ((static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
        return false;
    }
    const WId window = static_cast<const xcb_property_notify_event_t*>(message)->window;
    // The filter runs before Qt has seen the event: the news goes out once it has.
    QMetaObject::invokeMethod(
        this, [this, window] { emit propertyChanged(window); }, Qt::QueuedConnection);
    // Returning false lets Qt handle the event as usual; the watch only observes.
    return false;
}
