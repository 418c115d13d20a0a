#pragma once

#include "wizard/ProfilerDelegate_Protocol.h"

#include "Plist.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QuorvelServices;

namespace wizard {

// The wizard window's collector: it keeps the customer's answers, copies each
// source of diagnostic files into a support folder the window made, runs child
// processes (the window's archiver) and exports the system journal, reporting
// to its delegate on the main thread. It keeps no folder layout of its own: the
// window decides what runs, in which order and where.
class Profiler : public QObject {
    Q_OBJECT
public:
    // The child's whole standard output and its exit status (-1 when it could not
    // start or crashed).
    using CommandCompletion = std::function<void(const QByteArray& output, int exitStatus)>;

    // A child process gets this long before it is stopped.
    static constexpr int commandLimitMs = 30 * 60 * 1000;

    // Asks the delegate's applicationInfo at once. Neither the delegate nor the
    // services are owned; both must outlive the collector.
    Profiler(ProfilerDelegate_Protocol* delegate, const QuorvelServices& services, QObject* parent = nullptr);
    ~Profiler() override;

    QString gatherApplicationName() const;
    QString gatherVersion() const;

    // The customer's answers. Texts marked JSON-safe read through
    // makeStringComplientForJsonFormat.
    const std::optional<qrv::plist::Value>& xmlSystemProfile() const { return xmlSystemProfile_; }
    const std::optional<QString>& applicationName() const { return applicationName_; }
    void setApplicationName(const std::optional<QString>& v) { applicationName_ = v; }
    const std::optional<QString>& version() const { return version_; }
    void setVersion(const std::optional<QString>& v) { version_ = v; }
    QString yourName() const { return makeStringComplientForJsonFormat(yourName_); }
    void setYourName(const QString& v) { yourName_ = v; }
    QString yourCompany() const { return makeStringComplientForJsonFormat(yourCompany_); }
    void setYourCompany(const QString& v) { yourCompany_ = v; }
    QString email() const { return makeStringComplientForJsonFormat(email_); }
    // Stored without blanks.
    void setEmail(const QString& v);
    QString title() const { return makeStringComplientForJsonFormat(title_); }
    void setTitle(const QString& v) { title_ = v; }
    QString problemDescription() const { return problemDescription_; }
    void setProblemDescription(const QString& v) { problemDescription_ = v; }
    QString requesterType() const { return requesterType_; }
    void setRequesterType(const QString& v) { requesterType_ = v; }
    QString endUserCompany() const { return makeStringComplientForJsonFormat(endUserCompany_); }
    void setEndUserCompany(const QString& v) { endUserCompany_ = v; }
    bool agree() const { return agree_; }
    void setAgree(bool v) { agree_ = v; }
    bool alreadySearchedInDB() const { return alreadySearchedInDB_; }
    void setAlreadySearchedInDB(bool v) { alreadySearchedInDB_ = v; }
    // 1 January 1970 00:00:00 UTC while none is set.
    QDateTime occuredDate() const;
    // What is stored, none included: the journal and the system-log window need a
    // real date.
    const std::optional<QDateTime>& storedOccuredDate() const { return occuredDate_; }
    void setOccuredDate(const std::optional<QDateTime>& v) { occuredDate_ = v; }
    const QStringList& filesInvolved() const { return filesInvolved_; }
    void setFilesInvolved(const QStringList& v) { filesInvolved_ = v; }
    const QStringList& supportFilesPath() const { return supportFilesPath_; }
    void setSupportFilesPath(const QStringList& v) { supportFilesPath_ = v; }
    const std::optional<QString>& deviceModelName() const { return deviceModelName_; }
    void setDeviceModelName(const std::optional<QString>& v) { deviceModelName_ = v; }
    ProfilerDelegate_Protocol* delegate() const { return delegate_; }
    void setDelegate(ProfilerDelegate_Protocol* d) { delegate_ = d; }

    // Copies into the support folder at path. None replaces an item already there
    // (that copy fails), none reports an error to its caller; presets and
    // settings lose their secrets on the way. They block: the window runs them on
    // a worker thread.
    void copyFilesInvolvedAtPath(const QString& path) const;
    void copySupportFilesAtPath(const QString& path) const;
    void copyVideoDevicesPath(const QString& path) const;
    void copyPreferencesFilesAtPath(const QString& path) const;
    void copyBMDDeviceSettingsAtPath(const QString& path) const;
    void copyAjaDeviceSettingsAtPath(const QString& path) const;
    void copyQuorvelApplicationsSpecificFilesFolderToPath(const QString& path) const;
    void copyApplicationSpecificFilesFolderToPath(const QString& path) const;
    void copyStreamingPresetsFolderToPath(const QString& path) const;
    void copyUserLogsFolderToPath(const QString& path) const;
    void copyUserQuorvelPreferencesFolderToPath(const QString& path) const;
    void copyStreamDeckFolderToPath(const QString& path) const;
    void copyActionsFolderToPath(const QString& path) const;
    void copyCrashLogToPath(const QString& path) const;
    void copyCrashReporterFolderToPath(const QString& path) const;
    // Every copy a new support folder gets, in order, on a worker thread: the attached files when
    // asked, the application's, presets, preferences, devices, crash reports and system logs, then
    // supportFiles, device settings and crash-reporter files. done runs on the main thread after
    // the warning of a failed system-log copy, if any.
    void copySupportFolderSources(const QString& path, bool withFilesInvolved,
                                  const QStringList& supportFiles, std::function<void()> done);
    // The system logs of the incident window; a failed copy shows the alert once
    // (main thread).
    void copySystemLogsToPath(const QString& path);
    // The same without the alert, for a worker: true when a copy failed.
    bool copySystemLogFilesToPath(const QString& path) const;
    // The system logs modified from the start of the day before the incident to
    // 24 hours after it; none without an incident date.
    std::optional<std::pair<QDateTime, QDateTime>> systemLogWindow() const;

    // Starts program with arguments (no shell) in directory, standard input
    // closed; the completion runs on the main thread once the output has ended.
    // Files the child creates are readable by the user only.
    void sendCommand(const QString& program, const QStringList& arguments, const QString& directory,
                     CommandCompletion completion);
    // The hardware model, then deviceModelNameRetrieved.
    void getDeviceModelName();
    // The full system profile, then systemProfileRetrieved.
    void gatherXmlSystemProfileThread();
    void deviceModelNameRetrieved(const QString& hardwareText);
    void systemProfilerRetrieved(const QByteArray& profile);
    void supportFolderZipped(int exitStatus);
    void largeFolderZipped(int exitStatus);
    void systemProfileRetrieved();

    // The system journal from 24 hours before the incident into
    // "SystemLogs_<day>.logarchive"; logsCollected or retrieveLogsFailed on the
    // main thread. Without an incident date nothing is exported and logsCollected
    // follows.
    void collectLogsToPath(const QString& path);
    // The archive's name for an incident.
    static QString logArchiveName(const QDateTime& incident);

    static bool date(const QDateTime& date, const QDateTime& start, const QDateTime& end);
    static QString makeStringComplientForJsonFormat(QString text);
    // The text after the first start up to the end character (or the text's end),
    // at most 100,000 characters; none when start is absent.
    static std::optional<QString> stringBetween(const QString& start, const QString& text, QChar endChar);
    // Warns that some logs are missing and notes it in the problem description.
    void showErrorRetrievingFilesAlert();

    // Where the system profile is read: "/" unless a test points it at a fixture
    // tree.
    void setSystemRoot(const QString& root) { systemRoot_ = root; }
    // Where the journal is read: the system's unless a test gives a journal file.
    void setJournalFile(const QString& file) { journalFile_ = file; }

    // Runs work on the thread pool and then done on the main thread, unless this
    // collector is gone by then. work must not reach the collector.
    void runOnWorker(std::function<void()> work, std::function<void()> done);

private:
    struct Liveness;
    struct Sources;
    Sources sources() const;

    ProfilerDelegate_Protocol* delegate_;
    const QuorvelServices& services_;
    std::shared_ptr<Liveness> liveness_;
    std::optional<qrv::plist::Value> xmlSystemProfile_;
    std::optional<QString> applicationName_;
    std::optional<QString> version_;
    QString yourName_;
    QString yourCompany_;
    QString email_;
    QString title_;
    QString problemDescription_;
    QString requesterType_;
    QString endUserCompany_;
    bool agree_ = false;
    bool alreadySearchedInDB_ = false;
    std::optional<QDateTime> occuredDate_;
    QStringList filesInvolved_;
    QStringList supportFilesPath_;
    std::optional<QString> deviceModelName_ = QStringLiteral("unknown_device");
    QString systemRoot_ = QStringLiteral("/");
    QString journalFile_;
};

} // namespace wizard
