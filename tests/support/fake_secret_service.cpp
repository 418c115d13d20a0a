// A small org.freedesktop.secrets provider for tests on a private session bus: not
// gnome-keyring, so that what the library does with the keyring is shown to work with any
// provider of the Secret Service API. It serves one collection, the "default" alias, lock,
// unlock and their prompts, and the items stored in it while it runs (searched, read and created
// in plain sessions; kept in memory only).
//
//   FAKE_SECRET_SERVICE_MODE  how it answers an unlock (default "complete"):
//     complete    the prompt completes and unlocks the collection
//     dismiss     the prompt ends dismissed; the collection stays locked
//     hold        the prompt waits until the client dismisses it (Prompt.Dismiss)
//     refuse      Unlock fails with org.freedesktop.Secret.Error.IsLocked, no prompt
//     no-default  there is no collection at all (the alias "default" names nothing)
//
// Tests steer it at run time on the interface org.sendaro.test.FakeSecretService of the service
// object: SetMode(s), SetLocked(b), SetError(s call, s error) (the service's call of that name,
// "Lock" or "Unlock" say, fails with that D-Bus error before it does anything; an empty error
// answers as usual again), and Calls() → as, the Secret Service calls received so far ("Lock",
// "Unlock", "Prompt", "Dismiss", ...), in order.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDateTime>

#include <cstdio>

// A secret as the Secret Service API carries it, in a plain session: (oayays).
struct Secret {
    // Path of the session the secret is told in. secretOf overwrites it with the session the
    // client names.
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};
Q_DECLARE_METATYPE(Secret)

QDBusArgument& operator<<(QDBusArgument& out, const Secret& secret) {
    // The field order must follow the (oayays) signature. operator>> reads the fields back in the
    // same order.
    out.beginStructure();
    out << secret.session << secret.parameters << secret.value << secret.contentType;
    out.endStructure();
    return out;
}

// Used by qdbus_cast<Secret> when CreateItem carries a secret in. The order mirrors operator<<.
const QDBusArgument& operator>>(const QDBusArgument& in, Secret& secret) {
    in.beginStructure();
    in >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    in.endStructure();
    return in;
}

using Attributes = QMap<QString, QString>;
using SecretsByItem = QMap<QDBusObjectPath, Secret>;
// Item path to secret: the a{o(oayays)} reply of GetSecrets. main registers it with
// qDBusRegisterMetaType before any message arrives.
Q_DECLARE_METATYPE(SecretsByItem)

namespace {

const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kCollectionPath = QStringLiteral("/org/freedesktop/secrets/collection/fake");
// Only this one session path is ever handed out, however many times OpenSession is called.
const QString kSessionPath = QStringLiteral("/org/freedesktop/secrets/session/s1");
// Prompt paths are this prefix followed by a counter, for example ".../prompt/1".
const QString kPromptPrefix = QStringLiteral("/org/freedesktop/secrets/prompt/");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
// Item paths are the collection path, a slash and a counter. This keeps them under the registered
// subtree.
const QString kItemPrefix = kCollectionPath + QStringLiteral("/");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kControlInterface = QStringLiteral("org.sendaro.test.FakeSecretService");

using PathList = QList<QDBusObjectPath>;

// Wraps the strings as QDBusObjectPath values so they marshal as "ao". A plain QStringList would
// marshal as "as".
QVariant paths(const QStringList& list) {
    PathList out;
    for (const auto& p : list) {
        out << QDBusObjectPath(p);
    }
    return QVariant::fromValue(out);
}

QVariant path(const QString& p) {
    return QVariant::fromValue(QDBusObjectPath(p));
}

} // namespace

// Registered with SubPath, so every message to a path at or under /org/freedesktop/secrets reaches
// handleMessage. There it is routed by hand on interface and path. Mode, lock state, counters, the
// call log, the set errors and the stored items all live in these members and last only while the
// process runs.
class FakeSecretService : public QDBusVirtualObject {
public:
    FakeSecretService() : mode_(qEnvironmentVariable("FAKE_SECRET_SERVICE_MODE", "complete")) {}

    // Returns no introspection data, so clients must call members by name.
    QString introspect(const QString&) const override { return {}; }

    // Properties and control calls are routed before the call is logged, so Calls() never lists
    // Get, GetAll or the control methods. Every other message is logged, including ones later
    // rejected as unknown.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        const QString iface = m.interface();
        if (iface == kPropertiesInterface) {
            return properties(m, bus);
        }
        if (iface == kControlInterface && m.path() == kServicePath) {
            return control(m, bus);
        }
        calls_ << m.member();
        if (iface == kServiceInterface && m.path() == kServicePath) {
            return service(m, bus);
        }
        // In "no-default" mode the collection path falls through to UnknownMethod.
        if (iface == kCollectionInterface && hasCollection() && m.path() == kCollectionPath) {
            return collection(m, bus);
        }
        if (iface == kPromptInterface && m.path().startsWith(kPromptPrefix)) {
            return prompt(m, bus);
        }
        // Items are reached only by a path that is a key in items_. An unknown item path is
        // rejected.
        if (iface == kItemInterface && items_.contains(m.path())) {
            return item(m, bus);
        }
        return reject(m, bus, "org.freedesktop.DBus.Error.UnknownMethod");
    }

private:
    struct Item {
        Attributes attributes;
        QString label;
        Secret secret;
    };

    // mode_ is read at each use, so SetMode("no-default") hides the collection from the very next
    // call on.
    bool hasCollection() const { return mode_ != "no-default"; }

    // Always returns true, so handleMessage reports each message as handled once a reply has been
    // sent.
    static bool reply(const QDBusMessage& m, const QDBusConnection& bus, const QVariantList& args = {}) {
        bus.send(m.createReply(args));
        return true;
    }
    static bool reject(const QDBusMessage& m, const QDBusConnection& bus, const char* name) {
        bus.send(m.createErrorReply(QString::fromLatin1(name), m.member() + " is not served here"));
        return true;
    }

    // Returns an empty map for any unknown path or interface pair. Then GetAll answers an empty
    // dict, and Get fails with InvalidArgs. Created and Modified both report the start-up time.
    QVariantMap propertiesOf(const QString& objectPath, const QString& iface) const {
        if (objectPath == kServicePath && iface == kServiceInterface) {
            return {{"Collections", paths(hasCollection() ? QStringList{kCollectionPath} : QStringList{})}};
        }
        if (objectPath == kCollectionPath && iface == kCollectionInterface && hasCollection()) {
            const auto now = QVariant::fromValue(quint64(created_));
            return {{"Items", paths(items_.keys())},
                    {"Label", QStringLiteral("Fake keyring")},
                    {"Locked", locked_},
                    {"Created", now},
                    {"Modified", now}};
        }
        if (items_.contains(objectPath) && iface == kItemInterface) {
            const auto& item = items_[objectPath];
            const auto now = QVariant::fromValue(quint64(created_));
            return {{"Attributes", QVariant::fromValue(item.attributes)},
                    {"Label", item.label},
                    {"Locked", locked_},
                    {"Created", now},
                    {"Modified", now}};
        }
        return {};
    }

    // Properties calls carry the interface as argument 0 and, for Get, the property name as
    // argument 1.
    bool properties(const QDBusMessage& m, const QDBusConnection& bus) {
        const auto args = m.arguments();
        const QString iface = args.value(0).toString();
        const auto all = propertiesOf(m.path(), iface);
        if (m.member() == "GetAll") {
            return reply(m, bus, {all});
        }
        if (m.member() == "Get" && all.contains(args.value(1).toString())) {
            // The value is wrapped in QDBusVariant so the reply has the "v" signature that Get
            // returns.
            return reply(m, bus, {QVariant::fromValue(QDBusVariant(all.value(args.value(1).toString())))});
        }
        return reject(m, bus, "org.freedesktop.DBus.Error.InvalidArgs");
    }

    // SetError stores the error even when it is empty. service() treats an empty value as no
    // error, which is how a test clears one.
    bool control(const QDBusMessage& m, const QDBusConnection& bus) {
        const auto args = m.arguments();
        if (m.member() == "SetMode") {
            mode_ = args.value(0).toString();
            return reply(m, bus);
        }
        if (m.member() == "SetLocked") {
            setLocked(args.value(0).toBool(), bus);
            return reply(m, bus);
        }
        if (m.member() == "SetError") {
            errors_[args.value(0).toString()] = args.value(1).toString();
            return reply(m, bus);
        }
        if (m.member() == "Calls") {
            return reply(m, bus, {calls_});
        }
        return reject(m, bus, "org.freedesktop.DBus.Error.UnknownMethod");
    }

    // Emits PropertiesChanged only when the state actually flips, so two SetLocked(true) calls
    // send one signal. The arguments are the interface, the changed map and an empty invalidated
    // list.
    void setLocked(bool locked, const QDBusConnection& bus) {
        if (locked == locked_) {
            return;
        }
        locked_ = locked;
        auto changed = QDBusMessage::createSignal(kCollectionPath, kPropertiesInterface, "PropertiesChanged");
        changed.setArguments({kCollectionInterface, QVariantMap{{"Locked", locked_}}, QStringList{}});
        bus.send(changed);
    }

    // Lock and Unlock take a list of object paths. Only the fake collection's path counts, so a
    // list naming just items is treated as naming nothing.
    bool namesCollection(const QDBusMessage& m) const {
        const auto objects = qdbus_cast<PathList>(m.arguments().value(0));
        for (const auto& p : objects) {
            if (p.path() == kCollectionPath && hasCollection()) {
                return true;
            }
        }
        return false;
    }

    // OpenSession and ReadAlias answer before the error table is checked, so SetError cannot make
    // them fail.
    bool service(const QDBusMessage& m, const QDBusConnection& bus) {
        const auto& member = m.member();
        if (member == "OpenSession") {
            // Only the plain algorithm is accepted. Its output is an empty string in a variant,
            // followed by the one session path.
            if (m.arguments().value(0).toString() != "plain") {
                return reject(m, bus, "org.freedesktop.DBus.Error.NotSupported");
            }
            return reply(m, bus, {QVariant::fromValue(QDBusVariant(QString())), path(kSessionPath)});
        }
        if (member == "ReadAlias") {
            // Any other alias, or any alias at all in "no-default" mode, answers "/", for example
            // ReadAlias("login").
            const bool known = m.arguments().value(0).toString() == "default" && hasCollection();
            return reply(m, bus, {path(known ? kCollectionPath : QStringLiteral("/"))});
        }
        if (const QString error = errors_.value(member); !error.isEmpty()) {
            bus.send(m.createErrorReply(error, member + " is refused here"));
            return true;
        }
        if (member == "SearchItems") {
            const QStringList found = search(m);
            // The reply is (unlocked, locked). Every match goes into exactly one of the two lists,
            // decided by the collection's lock state.
            return reply(m, bus,
                         {paths(locked_ ? QStringList{} : found), paths(locked_ ? found : QStringList{})});
        }
        if (member == "GetSecrets") {
            return secrets(m, bus);
        }
        if (member == "Lock") {
            return lock(m, bus);
        }
        if (member == "Unlock") {
            return unlock(m, bus);
        }
        return reject(m, bus, "org.freedesktop.DBus.Error.NotSupported");
    }

    static bool refuseLocked(const QDBusMessage& m, const QDBusConnection& bus) {
        bus.send(m.createErrorReply("org.freedesktop.Secret.Error.IsLocked", "The collection is locked."));
        return true;
    }

    // Each wanted key must be present with an equal value. Extra attributes on the item do not
    // matter, and an empty query matches every item.
    static bool holdsAll(const Attributes& have, const Attributes& wanted) {
        for (auto w = wanted.cbegin(); w != wanted.cend(); ++w) {
            const auto it = have.constFind(w.key());
            if (it == have.cend() || *it != w.value()) {
                return false;
            }
        }
        return true;
    }

    // The items whose attributes hold every attribute asked for.
    QStringList search(const QDBusMessage& m) const {
        // Both Service.SearchItems and Collection.SearchItems read the wanted attributes from
        // argument 0. The results come in path order, because items_ is a QMap.
        const auto wanted = qdbus_cast<Attributes>(m.arguments().value(0));
        QStringList found;
        for (auto it = items_.cbegin(); it != items_.cend(); ++it) {
            if (holdsAll(it->attributes, wanted)) {
                found << it.key();
            }
        }
        return found;
    }

    // The item's secret, told in the session the client asks it in.
    Secret secretOf(const QString& itemPath, const QVariant& session) const {
        // An unknown path yields a default-constructed Secret. Only the session path is replaced.
        // The value bytes are handed back exactly as stored.
        Secret secret = items_.value(itemPath).secret;
        secret.session = qvariant_cast<QDBusObjectPath>(session);
        return secret;
    }

    bool secrets(const QDBusMessage& m, const QDBusConnection& bus) {
        if (locked_) {
            return refuseLocked(m, bus);
        }
        SecretsByItem out;
        // Paths that name no stored item are left out of the reply silently, with no error.
        for (const auto& p : qdbus_cast<PathList>(m.arguments().value(0))) {
            if (items_.contains(p.path())) {
                out.insert(p, secretOf(p.path(), m.arguments().value(1)));
            }
        }
        return reply(m, bus, {QVariant::fromValue(out)});
    }

    bool item(const QDBusMessage& m, const QDBusConnection& bus) {
        // GetSecret is the only Item method served. Its argument 0 is the session.
        if (m.member() != "GetSecret") {
            return reject(m, bus, "org.freedesktop.DBus.Error.NotSupported");
        }
        if (locked_) {
            return refuseLocked(m, bus);
        }
        return reply(m, bus, {QVariant::fromValue(secretOf(m.path(), m.arguments().value(0)))});
    }

    // A new item (or, asked to replace, the item with the same attributes takes the secret).
    bool createItem(const QDBusMessage& m, const QDBusConnection& bus) {
        if (locked_) {
            return refuseLocked(m, bus);
        }
        const auto args = m.arguments();
        // The properties are keyed by their full names, for example
        // "org.freedesktop.Secret.Item.Attributes" and "org.freedesktop.Secret.Item.Label".
        const auto properties = qdbus_cast<QVariantMap>(args.value(0));
        Item item;
        item.attributes = qdbus_cast<Attributes>(properties.value(kItemInterface + ".Attributes"));
        item.label = properties.value(kItemInterface + ".Label").toString();
        item.secret = qdbus_cast<Secret>(args.value(1));
        QString itemPath;
        // The scan runs only when argument 2 (replace) is true. If several items share the
        // attributes, the last one in path string order wins, and ".../10" sorts before ".../2".
        for (auto it = items_.cbegin(); it != items_.cend() && args.value(2).toBool(); ++it) {
            if (it->attributes == item.attributes) {
                itemPath = it.key();
            }
        }
        if (itemPath.isEmpty()) {
            // Items are never removed, so the counter never hands out a path twice. The first new
            // item is ".../fake/1".
            itemPath = kItemPrefix + QString::number(++lastItem_);
        }
        items_[itemPath] = item;
        // A prompt path of "/" tells the client that no prompt is needed.
        return reply(m, bus, {path(itemPath), path("/")});
    }

    // Locking completes at once with no prompt. When the collection is not named, the reply is an
    // empty list.
    bool lock(const QDBusMessage& m, const QDBusConnection& bus) {
        if (!namesCollection(m)) {
            return reply(m, bus, {paths({}), path("/")});
        }
        setLocked(true, bus);
        return reply(m, bus, {paths({kCollectionPath}), path("/")});
    }

    bool unlock(const QDBusMessage& m, const QDBusConnection& bus) {
        if (!namesCollection(m)) {
            return reply(m, bus, {paths({}), path("/")});
        }
        // Unlocking an already unlocked collection reports it unlocked right away, with no prompt
        // and whatever the mode.
        if (!locked_) {
            return reply(m, bus, {paths({kCollectionPath}), path("/")});
        }
        if (mode_ == "refuse") {
            bus.send(
                m.createErrorReply("org.freedesktop.Secret.Error.IsLocked", "The collection is locked."));
            return true;
        }
        // Nothing is unlocked yet. The client must call Prompt on the returned path. The path is
        // not stored, so prompt() accepts any path under the prefix, even one never handed out.
        const QString prompt = kPromptPrefix + QString::number(++lastPrompt_);
        return reply(m, bus, {paths({}), path(prompt)});
    }

    bool collection(const QDBusMessage& m, const QDBusConnection& bus) {
        if (m.member() == "SearchItems") {
            return reply(m, bus, {paths(search(m))});
        }
        if (m.member() == "CreateItem") {
            return createItem(m, bus);
        }
        return reject(m, bus, "org.freedesktop.DBus.Error.NotSupported");
    }

    // The method reply is sent before Completed, so the client sees its call return first. In
    // "hold" mode no signal goes out until Dismiss. Any mode other than "complete" and "hold" ends
    // dismissed, including a mode set after the prompt was issued.
    bool prompt(const QDBusMessage& m, const QDBusConnection& bus) {
        if (m.member() == "Prompt") {
            reply(m, bus);
            if (mode_ == "complete") {
                setLocked(false, bus);
                complete(m.path(), false, {kCollectionPath}, bus);
            } else if (mode_ != "hold") {
                complete(m.path(), true, {}, bus);
            }
            return true;
        }
        if (m.member() == "Dismiss") {
            reply(m, bus);
            complete(m.path(), true, {}, bus);
            return true;
        }
        return reject(m, bus, "org.freedesktop.DBus.Error.UnknownMethod");
    }

    static void complete(const QString& promptPath, bool dismissed, const QStringList& unlocked,
                         const QDBusConnection& bus) {
        auto done = QDBusMessage::createSignal(promptPath, kPromptInterface, "Completed");
        // Completed carries (b dismissed, v result). The result wraps the "ao" list of unlocked
        // objects, which is empty when dismissed.
        done.setArguments({dismissed, QVariant::fromValue(QDBusVariant(paths(unlocked)))});
        bus.send(done);
    }

    QString mode_;
    bool locked_ = false;
    // Fixed when the service is constructed, so Created and Modified never change.
    qint64 created_ = QDateTime::currentSecsSinceEpoch();
    // Both counters are pre-incremented, so the first prompt is ".../prompt/1".
    int lastPrompt_ = 0;
    int lastItem_ = 0;
    // Grows for the life of the process. No control call clears it.
    QStringList calls_;
    QMap<QString, QString> errors_;
    QMap<QString, Item> items_;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // These registrations must happen before any message, or the Secret structs and maps could not
    // be marshalled.
    qDBusRegisterMetaType<Secret>();
    qDBusRegisterMetaType<Attributes>();
    qDBusRegisterMetaType<SecretsByItem>();
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "fake_secret_service: no session bus\n");
        return 1;
    }
    FakeSecretService service;
    // SubPath sends the collection, item, session and prompt paths to the same virtual object.
    if (!bus.registerVirtualObject(kServicePath, &service, QDBusConnection::SubPath) ||
        !bus.registerService("org.freedesktop.secrets")) {
        std::fprintf(stderr, "fake_secret_service: cannot own org.freedesktop.secrets\n");
        return 1;
    }
    return app.exec();
}
