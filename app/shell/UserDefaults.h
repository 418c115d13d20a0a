#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>

// The program's user defaults: an INI file in the preferences folder named after the bundle
// identifier, plus defaults registered in memory at start (never written). A stored value
// that does not convert to the asked type reads as the registered default. Safe to use from
// any thread; `changed` is emitted on the thread that made the change.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The file <preferences folder>/<CFBundleIdentifier>.ini of the running program.
    static QString defaultFilePath();
    explicit UserDefaults(const QString& filePath = defaultFilePath(), QObject* parent = nullptr);
    ~UserDefaults() override;

    // The process-wide instance on defaultFilePath(), created on first use.
    static UserDefaults& standardUserDefaults();

    QString filePath() const;

    void registerDefaults(const QVariantMap& defaults);
    QVariant registeredValue(const QString& key) const;

    // The stored value, else the registered one, else an invalid QVariant.
    QVariant objectForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    bool hasStringForKey(const QString& key) const;
    qlonglong integerForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;

    void setObject(const QVariant& value, const QString& key);
    void removeObjectForKey(const QString& key);
    // Writes pending changes to the file now.
    bool synchronize();

signals:
    void changed(const QString& key);

private:
    QVariant storedValue(const QString& key) const;

    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
    QVariantMap registered_;
};
