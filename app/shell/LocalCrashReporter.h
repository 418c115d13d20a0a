#pragma once

#include "CrashReporter.h"

#include <QString>

#include <mutex>

// Both crash reporters in one, without a network: each report is one text file in the
// diagnostic-reports folder (<logs folder>/DiagnosticReports), where the support archive picks
// crash logs up. Reports come from notify() and from the terminate handler that start()
// installs for exceptions nobody caught.
class LocalCrashReporter final : public CrashReporter, public CrashAnalytics {
public:
    // folder: where reports go; empty for the user's diagnostic-reports folder.
    explicit LocalCrashReporter(QString bundleName, QString folder = {});
    ~LocalCrashReporter() override;

    static QString defaultReportsFolder();

    void start(BugsnagConfiguration configuration) override;
    void notify(const QString& errorClass, const QString& message) override;
    void leaveBreadcrumb(const QString& text, const QVariantMap& metadata, int type) override;

    void start(const QString& appSecret, const QStringList& services) override;
    void setDelegate(CrashAnalyticsDelegate* delegate) override;

    bool isStarted() const;
    const BugsnagConfiguration& configuration() const { return configuration_; }
    QString reportsFolder() const { return folder_; }
    QString appSecret() const { return appSecret_; }
    QStringList services() const { return services_; }
    // The path of the last report written, empty before the first.
    QString lastReportPath() const;

    // Formats and writes one report; returns its path, or "" when an on-send block vetoed it or
    // the file could not be written.
    QString writeReport(const QString& errorClass, const QString& message);

private:
    static void onTerminate();

    QString bundleName_;
    QString folder_;
    BugsnagConfiguration configuration_;
    bool started_ = false;
    QString appSecret_;
    QStringList services_;
    CrashAnalyticsDelegate* delegate_ = nullptr;
    QStringList breadcrumbs_;
    QString lastReportPath_;
    mutable std::recursive_mutex mutex_;
};
