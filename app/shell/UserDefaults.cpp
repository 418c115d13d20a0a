/*
 * Keeps values in a QSettings INI file, with a map of registered defaults held only in memory
 * behind them. Each access to either source takes mutex_ separately, so the typed readers lock
 * twice and a change may land between the two reads. The typed readers try the stored value first
 * and fall back to the registered one when it does not convert.
 */
#include "UserDefaults.h"

#include "Bundle.h"
#include "Folders.h"

#include <QDir>

QString UserDefaults::defaultFilePath() {
    const auto dir = QString::fromStdString(qrv::folders::preferencesDir());
    return QDir(dir).filePath(Bundle::mainBundle().bundleIdentifier() + QStringLiteral(".ini"));
}

UserDefaults::UserDefaults(const QString& filePath, QObject* parent)
    : QObject(parent), settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standardUserDefaults() {
    // Never deleted, so it outlives every caller; the local static is initialised once even when
    // threads race to it.
    static UserDefaults* instance = new UserDefaults();
    return *instance;
}

QString UserDefaults::filePath() const {
    std::lock_guard lock(mutex_);
    return settings_->fileName();
}

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    std::lock_guard lock(mutex_);
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        // A key registered again keeps the later value.
        registered_.insert(it.key(), it.value());
    }
}

QVariant UserDefaults::registeredValue(const QString& key) const {
    std::lock_guard lock(mutex_);
    return registered_.value(key);
}

QVariant UserDefaults::storedValue(const QString& key) const {
    std::lock_guard lock(mutex_);
    return settings_->value(key);
}

QVariant UserDefaults::objectForKey(const QString& key) const {
    auto v = storedValue(key);
    // Any stored value, even one of the wrong type, hides the registered one here.
    return v.isValid() ? v : registeredValue(key);
}

QString UserDefaults::stringForKey(const QString& key) const {
    // Lists and dictionaries do not read as text; the registered value stands in for them.
    const auto isText = [](const QVariant& v) {
        const int type = v.typeId();
        return v.isValid() && v.canConvert<QString>() && type != QMetaType::QStringList &&
               type != QMetaType::QVariantList && type != QMetaType::QVariantMap;
    };
    // A stored list is skipped and the registered text returned; with neither, an empty string.
    for (const auto& v : {storedValue(key), registeredValue(key)}) {
        if (isText(v)) {
            return v.toString();
        }
    }
    return {};
}

bool UserDefaults::hasStringForKey(const QString& key) const {
    const auto v = objectForKey(key);
    return v.isValid() && v.canConvert<QString>();
}

qlonglong UserDefaults::integerForKey(const QString& key) const {
    for (const auto& v : {storedValue(key), registeredValue(key)}) {
        bool ok = false;
        const auto n = v.toString().trimmed().toLongLong(&ok);
        if (ok) {
            return n;
        }
        // A bool reads as "true" or "false", which fails toLongLong, hence 1 or 0 here.
        if (v.typeId() == QMetaType::Bool) {
            return v.toBool() ? 1 : 0;
        }
    }
    return 0;
}

bool UserDefaults::boolForKey(const QString& key) const {
    for (const auto& v : {storedValue(key), registeredValue(key)}) {
        if (v.typeId() == QMetaType::Bool) {
            return v.toBool();
        }
        // Trimmed and lower-cased: " Yes " is true, "0" false, "2" true; "maybe" falls through to
        // the registered value, then to false.
        const auto text = v.toString().trimmed().toLower();
        if (text == u"true" || text == u"yes") {
            return true;
        }
        if (text == u"false" || text == u"no") {
            return false;
        }
        bool ok = false;
        const auto n = text.toLongLong(&ok);
        if (ok) {
            return n != 0;
        }
    }
    return false;
}

void UserDefaults::setObject(const QVariant& value, const QString& key) {
    // An invalid value removes the key, so reads fall back to the registered default.
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        settings_->setValue(key, value);
    }
    // Emitted after the lock is released, so a slot may use the defaults again without
    // deadlocking.
    emit changed(key);
}

void UserDefaults::removeObjectForKey(const QString& key) {
    {
        std::lock_guard lock(mutex_);
        settings_->remove(key);
    }
    emit changed(key);
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    // Any error while sync writes or rereads the file gives false.
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}
