/*
 * Subscribes to logind's PrepareForShutdown signal on the given bus and re-emits it as
 * willPowerOff when a shutdown starts; watching_ records whether that subscription succeeded.
 */
#include "PowerOffWatcher.h"

#include <QDBusConnectionInterface>

PowerOffWatcher::PowerOffWatcher(QDBusConnection bus, QObject* parent) : QObject(parent) {
    if (!bus.isConnected()) {
        return;
    }
    // Stays false when the bus refuses the subscription.
    watching_ =
        bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForShutdown"),
                    this, SLOT(prepareForShutdown(bool)));
}

QDBusConnection PowerOffWatcher::systemBus() {
    return QDBusConnection::systemBus();
}

void PowerOffWatcher::prepareForShutdown(bool start) {
    // false announces that a shutdown was cancelled, which undoes nothing here.
    if (start) {
        emit willPowerOff();
    }
}
