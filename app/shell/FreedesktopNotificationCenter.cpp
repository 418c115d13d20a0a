/*
 * Posts user notifications by calling Notify on org.freedesktop.Notifications over the session
 * bus, and maps the server's ActionInvoked and NotificationClosed signals back to the request that
 * posted them. Public calls queue their work onto the object's thread through runOnMainThread, and
 * every D-Bus call is asynchronous, its answer handled on that same thread through whenAnswered.
 * Server capabilities are fetched on the first notification and cached once an answer is valid.
 * The categories decide which action buttons are offered and whether an invoked action raises the
 * main window. posted_ maps server ids to request and category identifiers from the Notify answer
 * until the server reports the notification closed.
 */
#include "FreedesktopNotificationCenter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMainWindow>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <mutex>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusConnection sessionBus() {
    // Without an address Qt would try to start a bus of its own; there is nothing to ask then.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        // A connection under a name nothing has opened: isConnected() is false, so
        // getNotificationSettings answers Denied and addNotificationRequest does nothing.
        return QDBusConnection(QStringLiteral("qrv-no-session-bus"));
    }
    return QDBusConnection::sessionBus();
}

// Log text is not markup: servers that render markup would otherwise act on it.
QString escapeMarkup(const QString& text) {
    // Only &, < and > are replaced, which is enough for text placed between tags; quotes stay as
    // they are.
    QString out = text;
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    out.replace(u'>', QStringLiteral("&gt;"));
    return out;
}

// The watcher is a child of context, so it dies with it, and its handler runs in context's thread;
// deleteLater frees the watcher only after the handler has read the reply from it.
template <typename Reply, typename Fn>
void whenAnswered(const QDBusPendingCall& call, QObject* context, Fn fn) {
    auto* watcher = new QDBusPendingCallWatcher(call, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [fn, watcher] {
        watcher->deleteLater();
        Reply reply = *watcher;
        fn(reply);
    });
}

} // namespace

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::currentNotificationCenter() {
    static std::mutex mutex;
    static std::shared_ptr<UserNotificationCenter> center;
    std::lock_guard lock(mutex);
    if (!center) {
        // The first caller may be on any thread; the object is moved to the application's thread
        // so that the queued lambdas and D-Bus answers run there.
        auto* fd = new FreedesktopNotificationCenter(Bundle::mainBundle());
        if (auto* app = QCoreApplication::instance(); app && fd->thread() != app->thread()) {
            fd->moveToThread(app->thread());
        }
        // The deleter defers deletion to the object's own event loop, so the last holder may drop
        // it from any thread.
        center.reset(fd, [](FreedesktopNotificationCenter* c) { c->deleteLater(); });
    }
    return center;
}

FreedesktopNotificationCenter::FreedesktopNotificationCenter(const Bundle& bundle, QObject* parent)
    : QObject(parent), bus_(sessionBus()),
      appName_(bundle.stringForInfoDictionaryKey(QStringLiteral("CFBundleName"))),
      desktopEntry_(bundle.bundleIdentifier()),
      icon_(bundle.stringForInfoDictionaryKey(QStringLiteral("CFBundleIconFile"))) {}

FreedesktopNotificationCenter::~FreedesktopNotificationCenter() = default;

void FreedesktopNotificationCenter::runOnMainThread(std::function<void()> fn) {
    // Queued even when the caller is on this thread: the work always runs later from the event
    // loop, and calls made from one thread run in the order they were made.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void FreedesktopNotificationCenter::setNotificationCategories(const QList<NotificationCategory>& categories) {
    runOnMainThread([this, categories] { categories_ = categories; });
}

void FreedesktopNotificationCenter::setDelegate(UserNotificationCenterDelegate* delegate) {
    // Set at once: a delegate that goes away must not be called by a queued answer.
    if (QThread::currentThread() == thread()) {
        // On the object's own thread the assignment is direct; from another thread the caller
        // blocks until this thread has stored the delegate, so no answer handled afterwards sees
        // the old one.
        delegate_ = delegate;
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, delegate] { delegate_ = delegate; }, Qt::BlockingQueuedConnection);
}

void FreedesktopNotificationCenter::getNotificationSettings(
    std::function<void(NotificationAuthorizationStatus)> completion) {
    runOnMainThread([this, completion = std::move(completion)] {
        // No bus or no bus-daemon interface: Denied, still delivered from the event loop because
        // this body was queued.
        if (!bus_.isConnected() || !bus_.interface()) {
            completion(NotificationAuthorizationStatus::Denied);
            return;
        }
        // Asks first whether the server is running now; if not, or if the call fails or times out,
        // asks whether the bus can start it. Example: no server running but the name is
        // activatable gives Authorized.
        auto hasOwner = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        hasOwner << kService;
        whenAnswered<QDBusPendingReply<bool>>(
            bus_.asyncCall(hasOwner, callTimeoutMs), this,
            [this, completion](const QDBusPendingReply<bool>& r) {
                if (r.isValid() && r.value()) {
                    completion(NotificationAuthorizationStatus::Authorized);
                    return;
                }
                auto activatable = QDBusMessage::createMethodCall(
                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
                whenAnswered<QDBusPendingReply<QStringList>>(
                    bus_.asyncCall(activatable, callTimeoutMs), this,
                    [completion](const QDBusPendingReply<QStringList>& names) {
                        completion(names.isValid() && names.value().contains(kService)
                                       ? NotificationAuthorizationStatus::Authorized
                                       : NotificationAuthorizationStatus::Denied);
                    });
            });
    });
}

void FreedesktopNotificationCenter::requestAuthorization(std::function<void(bool)> completion) {
    // Nothing is shown to the user; granted is true exactly when the settings check answers
    // Authorized.
    getNotificationSettings([completion = std::move(completion)](NotificationAuthorizationStatus status) {
        completion(status == NotificationAuthorizationStatus::Authorized);
    });
}

void FreedesktopNotificationCenter::withCapabilities(std::function<void(const QStringList&)> next) {
    // Cached only after a valid answer; a failed call passes an empty list to next and the
    // capabilities are asked again on the next notification. With a cache, next runs at once.
    if (capabilities_) {
        next(*capabilities_);
        return;
    }
    auto call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    whenAnswered<QDBusPendingReply<QStringList>>(bus_.asyncCall(call, callTimeoutMs), this,
                                                 [this, next](const QDBusPendingReply<QStringList>& r) {
                                                     if (r.isValid()) {
                                                         capabilities_ = r.value();
                                                     }
                                                     next(r.isValid() ? r.value() : QStringList());
                                                 });
}

void FreedesktopNotificationCenter::addNotificationRequest(const NotificationRequest& request) {
    runOnMainThread([this, request] {
        if (!bus_.isConnected()) {
            return;
        }
        // Subscribed before the first Notify, so an action on the very first notification is
        // already caught.
        ensureSignalsConnected();
        withCapabilities([this, request](const QStringList& caps) { notify(request, caps); });
    });
}

void FreedesktopNotificationCenter::notify(const NotificationRequest& request,
                                           const QStringList& capabilities) {
    QStringList actions;
    // Actions go as a flat list of identifier and title pairs, e.g. ["reply", "Reply", "open",
    // "Open"]; the list stays empty when the server lacks "actions" or no category matches.
    if (capabilities.contains(QStringLiteral("actions"))) {
        for (const auto& category : std::as_const(categories_)) {
            if (category.identifier != request.categoryIdentifier) {
                continue;
            }
            for (const auto& action : category.actions) {
                actions << action.identifier << action.title;
            }
        }
    }
    const QString body =
        capabilities.contains(QStringLiteral("body-markup")) ? escapeMarkup(request.body) : request.body;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), desktopEntry_);
    // The urgency hint is sent as a single byte, the type the notification protocol gives it.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(request.urgency)));
    auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Arguments follow the Notify signature: replaces id 0 asks for a new notification, and an
    // expiry of -1 leaves the timeout to the server.
    call << appName_ << uint(0) << icon_ << request.title << body << actions << hints << int(-1);
    const Posted posted{request.identifier, request.categoryIdentifier};
    whenAnswered<QDBusPendingReply<uint>>(bus_.asyncCall(call, callTimeoutMs), this,
                                          [this, posted](const QDBusPendingReply<uint>& r) {
                                              // A failed or timed-out call counts as id 0: nothing
                                              // is recorded, but notificationPosted is still
                                              // emitted with 0.
                                              const uint id = r.isValid() ? r.value() : 0;
                                              if (id != 0) {
                                                  posted_.insert(id, posted);
                                              }
                                              emit notificationPosted(id);
                                          });
}

void FreedesktopNotificationCenter::ensureSignalsConnected() {
    // Subscribes once per object; the empty service name accepts these signals from any sender,
    // and the SLOT strings must match the private slots' signatures.
    if (signalsConnected_) {
        return;
    }
    signalsConnected_ = true;
    bus_.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
    bus_.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onNotificationClosed(uint, uint)));
}

void FreedesktopNotificationCenter::onActionInvoked(uint id, const QString& actionKey) {
    // Signals for ids this object did not post, or already saw closed, are ignored.
    const auto it = posted_.constFind(id);
    if (it == posted_.constEnd()) {
        return;
    }
    const NotificationResponse response{it->requestIdentifier, it->categoryIdentifier, actionKey};
    for (const auto& category : std::as_const(categories_)) {
        if (category.identifier != response.categoryIdentifier) {
            continue;
        }
        for (const auto& action : category.actions) {
            // A foreground action raises the main window before the delegate hears of it; the
            // entry stays in posted_ until NotificationClosed, so a second action on the same id
            // is reported too.
            if (action.identifier == actionKey && (action.options & NotificationActionOptionForeground)) {
                raiseMainWindow();
            }
        }
    }
    if (delegate_) {
        delegate_->didReceiveNotificationResponse(response);
    }
}

void FreedesktopNotificationCenter::onNotificationClosed(uint id, uint) {
    // The close reason is not used; the id is dropped, so later signals for it are ignored.
    posted_.remove(id);
}

void FreedesktopNotificationCenter::raiseMainWindow() {
    // Without a QApplication there are no widgets to raise.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return;
    }
    // Raises the first visible QMainWindow in top-level order and stops there.
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(widget) && widget->isVisible()) {
            widget->raise();
            widget->activateWindow();
            return;
        }
    }
}
