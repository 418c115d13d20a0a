// A small org.freedesktop.Notifications server for tests on a private session bus.
//   FAKE_NOTIFYD_LOG     file that receives one JSON line per Notify call
//   FAKE_NOTIFYD_INVOKE  action key: a notification offering it gets ActionInvoked back
//   FAKE_NOTIFYD_CAPS    comma-separated capabilities (default "actions,body,body-markup")
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>

// Serves org.freedesktop.Notifications from public slots. It keeps the bus connection so that it
// can emit ActionInvoked and NotificationClosed later, outside any call.
class FakeNotifyd : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit FakeNotifyd(QDBusConnection bus) : bus_(std::move(bus)) {}

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int expireTimeout) {
        // A nonzero replacesId is returned as the id. Otherwise the counter moves on from 0. For
        // example, the first two fresh calls return 1 and 2, and a later call with replacesId 7
        // returns 7 without moving the counter.
        const uint id = replacesId ? replacesId : ++lastId_;
        QJsonObject hintsJson;
        for (auto it = hints.begin(); it != hints.end(); ++it) {
            const QVariant v = it.value();
            // Byte-typed hints, such as an urgency sent as a byte, are logged as plain JSON
            // integers. Every other hint goes through QJsonValue::fromVariant.
            hintsJson.insert(it.key(), v.typeId() == QMetaType::UChar ? QJsonValue(int(v.value<uchar>()))
                                                                      : QJsonValue::fromVariant(v));
        }
        const QJsonObject line{
            {"id", int(id)},
            {"app_name", appName},
            {"replaces_id", int(replacesId)},
            {"app_icon", appIcon},
            {"summary", summary},
            {"body", body},
            {"actions", QJsonArray::fromStringList(actions)},
            {"hints", hintsJson},
            {"expire_timeout", expireTimeout},
        };
        // The log is opened for each call in append mode. When FAKE_NOTIFYD_LOG is unset, nothing
        // is logged, but the id is still returned.
        QFile log(qEnvironmentVariable("FAKE_NOTIFYD_LOG"));
        if (log.fileName().size() && log.open(QIODevice::Append)) {
            log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + "\n");
        }
        const QString invoke = qEnvironmentVariable("FAKE_NOTIFYD_INVOKE");
        // actions is a flat list of key/label pairs, so only even indices hold keys. The i + 1 <
        // size test skips a trailing key that has no label. For example, with
        // ["open","Open","later","Later"] and FAKE_NOTIFYD_INVOKE=later, the match is found at i =
        // 2.
        for (qsizetype i = 0; !invoke.isEmpty() && i + 1 < actions.size(); i += 2) {
            if (actions[i] == invoke) {
                // The timer fires only after Notify has returned, so the reply carrying the id
                // reaches the client before any signal that names that id. Reason 2 is the
                // notification spec's code for dismissed by the user.
                QTimer::singleShot(50, this, [this, id, invoke] {
                    emitSignal("ActionInvoked", {id, invoke});
                    emitSignal("NotificationClosed", {id, uint(2)});
                });
            }
        }
        return id;
    }

    // The split drops empty entries, so "actions,,body" yields two capabilities. A variable that
    // is set but empty yields none.
    QStringList GetCapabilities() {
        const QString caps = qEnvironmentVariable("FAKE_NOTIFYD_CAPS", "actions,body,body-markup");
        return caps.split(u',', Qt::SkipEmptyParts);
    }

    // Does not check that the id was ever issued. It always emits reason 3, the spec's code for
    // closed by a CloseNotification call.
    void CloseNotification(uint id) { emitSignal("NotificationClosed", {id, uint(3)}); }

    // QtDBus sends the non-const reference parameters as extra out arguments after the return
    // value. The reply therefore carries name, vendor, version and spec version, in that order.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = "Sendaro tests";
        version = "1.0";
        specVersion = "1.2";
        return "fake_notifyd";
    }

private:
    // The signal has no destination, so the bus delivers it to every client whose match rule
    // covers this path and interface.
    void emitSignal(const char* name, const QVariantList& args) {
        auto signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                 "org.freedesktop.Notifications", QString::fromLatin1(name));
        signal.setArguments(args);
        bus_.send(signal);
    }

    QDBusConnection bus_;
    uint lastId_ = 0;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "fake_notifyd: no session bus\n");
        return 1;
    }
    // The same connection is handed over so that signals leave from the name this process owns.
    FakeNotifyd server(bus);
    if (!bus.registerObject("/org/freedesktop/Notifications", &server, QDBusConnection::ExportAllSlots) ||
        !bus.registerService("org.freedesktop.Notifications")) {
        std::fprintf(stderr, "fake_notifyd: cannot own org.freedesktop.Notifications\n");
        return 1;
    }
    return app.exec();
}

#include "fake_notifyd.moc"
