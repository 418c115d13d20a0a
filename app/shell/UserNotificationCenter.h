#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

enum class NotificationAuthorizationStatus { NotDetermined, Denied, Authorized, Provisional };

// Action option: bring the program to the foreground when the action is chosen.
constexpr int NotificationActionOptionForeground = 4;
// Category option: show the subtitle when previews are hidden.
constexpr int NotificationCategoryOptionHiddenPreviewsShowSubtitle = 8;

struct NotificationAction {
    QString identifier;
    QString title;
    int options = 0;
};

struct NotificationCategory {
    QString identifier;
    QList<NotificationAction> actions;
    int options = 0;
};

struct NotificationRequest {
    QString identifier;
    QString title;
    QString body;
    QString categoryIdentifier; // may be empty
    // 0 low, 1 normal, 2 critical (the freedesktop urgency levels).
    int urgency = 1;
};

struct NotificationResponse {
    QString requestIdentifier;
    QString categoryIdentifier;
    QString actionIdentifier;
};

class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    // Called on the main thread when the user chose an action of a posted notification.
    virtual void didReceiveNotificationResponse(const NotificationResponse& response) = 0;
};

// The desktop's user notifications. Every operation may be called from any thread and returns
// at once; answers arrive on the main thread.
class UserNotificationCenter {
public:
    virtual ~UserNotificationCenter() = default;

    // The process-wide centre of the session (freedesktop notifications on the session bus).
    static std::shared_ptr<UserNotificationCenter> currentNotificationCenter();

    virtual void setNotificationCategories(const QList<NotificationCategory>& categories) = 0;
    // The delegate must outlive the centre or be reset to nullptr first.
    virtual void setDelegate(UserNotificationCenterDelegate* delegate) = 0;
    virtual void getNotificationSettings(std::function<void(NotificationAuthorizationStatus)> completion) = 0;
    virtual void requestAuthorization(std::function<void(bool granted)> completion) = 0;
    virtual void addNotificationRequest(const NotificationRequest& request) = 0;
};
