#pragma once

#include "Bundle.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

// One error report as the crash reporter sends it: what happened, the breadcrumbs left before
// it and metadata sections that the on-send blocks add.
struct CrashReport {
    QString errorClass;
    QString message;
    QString releaseStage;
    QStringList breadcrumbs;
    // section name → (key → value)
    QMap<QString, QVariantMap> metadata;

    void addMetadata(const QVariant& value, const QString& key, const QString& section) {
        metadata[section].insert(key, value);
    }
};

// The configuration of the error reporter, as the bundle's "bugsnag" dictionary gives it.
struct BugsnagConfiguration {
    using OnSendError = std::function<bool(CrashReport&)>;

    QString apiKey;
    QString releaseStage = QStringLiteral("production");
    qint64 launchDurationMillis = 5000;
    bool reportBackgroundAppHangs = false;
    std::vector<OnSendError> onSendErrorBlocks;

    // The "bugsnag" dictionary of the bundle: its "apiKey" (when a string) and "releaseStage".
    // A bundle without it gives the defaults above and an empty key.
    static BugsnagConfiguration loadConfig(const Bundle& bundle);
    void addOnSendError(OnSendError block) { onSendErrorBlocks.push_back(std::move(block)); }
};

// An error reporter in the shape of the Bugsnag client: configured once, then told about
// errors and given breadcrumbs that go along with the next report.
class CrashReporter {
public:
    virtual ~CrashReporter() = default;
    virtual void start(BugsnagConfiguration configuration) = 0;
    // Reports an error that the program caught (an exception's class and text).
    virtual void notify(const QString& errorClass, const QString& message) = 0;
    virtual void leaveBreadcrumb(const QString& text, const QVariantMap& metadata, int type) = 0;
};

struct ErrorAttachment {
    QString fileName;
    QString text;
};

// The crashes service's delegate: what goes with a crash report.
class CrashAnalyticsDelegate {
public:
    virtual ~CrashAnalyticsDelegate() = default;
    virtual QList<ErrorAttachment> attachmentsWithCrashes() = 0;
};

// Analytics and crash collection in the shape of the App Center SDK.
class CrashAnalytics {
public:
    virtual ~CrashAnalytics() = default;
    // services: "Analytics", "Crashes".
    virtual void start(const QString& appSecret, const QStringList& services) = 0;
    // The delegate must outlive the reporter or be reset to nullptr.
    virtual void setDelegate(CrashAnalyticsDelegate* delegate) = 0;
};
