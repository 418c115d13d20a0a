#pragma once

#include "Bundle.h"
#include "UserNotificationCenter.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <optional>

// User notifications through org.freedesktop.Notifications on the session bus. All D-Bus work
// happens on the main thread, asynchronously: callers on any thread return at once.
class FreedesktopNotificationCenter final : public QObject, public UserNotificationCenter {
    Q_OBJECT
public:
    // How long the bus daemon and the notification server may take to answer.
    static constexpr int callTimeoutMs = 1000;

    explicit FreedesktopNotificationCenter(const Bundle& bundle, QObject* parent = nullptr);
    ~FreedesktopNotificationCenter() override;

    void setNotificationCategories(const QList<NotificationCategory>& categories) override;
    void setDelegate(UserNotificationCenterDelegate* delegate) override;
    // Authorised when the notification server runs or can be started by the bus, else denied
    // (also at once without a session bus).
    void getNotificationSettings(std::function<void(NotificationAuthorizationStatus)> completion) override;
    void requestAuthorization(std::function<void(bool granted)> completion) override;
    void addNotificationRequest(const NotificationRequest& request) override;

    // Notifications shown and not yet closed.
    int pendingNotificationCount() const { return static_cast<int>(posted_.size()); }

signals:
    // A Notify call was answered (id 0 when it failed); for tests and diagnostics.
    void notificationPosted(uint id);

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Posted {
        QString requestIdentifier;
        QString categoryIdentifier;
    };

    void runOnMainThread(std::function<void()> fn);
    void withCapabilities(std::function<void(const QStringList&)> next);
    void notify(const NotificationRequest& request, const QStringList& capabilities);
    void ensureSignalsConnected();
    static void raiseMainWindow();

    QDBusConnection bus_;
    QString appName_;
    QString desktopEntry_;
    QString icon_;
    QList<NotificationCategory> categories_;
    UserNotificationCenterDelegate* delegate_ = nullptr;
    QHash<uint, Posted> posted_;
    std::optional<QStringList> capabilities_;
    bool signalsConnected_ = false;
};
