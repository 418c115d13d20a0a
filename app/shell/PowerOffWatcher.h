#pragma once

#include <QDBusConnection>
#include <QObject>

// Announces that the machine is about to power off: logind's PrepareForShutdown(true) on the
// given bus (the system bus in the program). Only the owner of "org.freedesktop.login1" is
// listened to. Without a bus connection the watcher stays silent.
class PowerOffWatcher : public QObject {
    Q_OBJECT
public:
    explicit PowerOffWatcher(QDBusConnection bus, QObject* parent = nullptr);

    // The system bus, or a disconnected connection when there is none.
    static QDBusConnection systemBus();

    bool isWatching() const { return watching_; }

signals:
    void willPowerOff();

private slots:
    void prepareForShutdown(bool start);

private:
    bool watching_ = false;
};
