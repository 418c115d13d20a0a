#pragma once

#include "JournalExporter.h"
#include "PrivateTemporaryFolder.h"
#include "SupportFolderName.h"
#include "ZipTool.h"

#include <QDateTime>
#include <QLocale>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QObject;
class QuorvelServices;

// The diagnostics collector of the contact-support window. A run fills the support folder
// (system report, journal, support files, application information, the user's additional
// files), zips it into "<folder>.zip" beside it and derives the support desk's form fields; the
// completion comes back once, on the main thread. The support folder and the archive lie in the
// collector's own private temporary folder, where no other user sees or plants a name; with a
// destination, the finished archive is then put in that folder under its name. The caller holds
// the collector; its steps hold it weakly, so a collector released during a run reports the run
// as cancelled and leaves nothing behind. Cancel stops the journal export and zip children and
// removes what was collected; the private folder goes with the collector.
class Profiler {
public:
    using FormFields = QMap<QString, QString>;
    using Completion = std::function<void(std::optional<QUrl> archiveURL,
                                          std::optional<FormFields> formFields, bool cancelled)>;

    // Everything a run takes from outside; real by default, set by tests.
    struct Environment {
        // Now; the system clock when empty.
        std::function<QDateTime()> clock;
        // The user's time zone: the folder name's date, the journal's and the system logs' day.
        QTimeZone timeZone = QTimeZone::systemTimeZone();
        // Writes the journal's day in the folder name of the journal.
        QLocale locale = QLocale::system();
        // The application object's services; read on the caller's thread only.
        const QuorvelServices* services = nullptr;
        // Where the system report and the computer name are read.
        QString systemRoot = QStringLiteral("/");
        QString journalProgram = QStringLiteral("/usr/bin/journalctl");
        QStringList journalArguments;
        JournalExporter::Escalation escalation = JournalExporter::Escalation::Automatic;
        QString pkexecProgram = QStringLiteral("/usr/bin/pkexec");
        std::chrono::milliseconds journalLimit = std::chrono::minutes(10);
        QString zipProgram = QStringLiteral("/usr/bin/zip");
        // Stored as they are: media and archives compress no further.
        QStringList zipStoredSuffixes = ZipTool::defaultStoredSuffixes();
        SupportFolderName::RandomSource random;
        // The technical log by default.
        std::function<void(int level, const QString& message)> log;
        // The object whose thread receives onZipping and the completion; the application's
        // when null.
        QObject* deliveryContext = nullptr;

        QDateTime now() const;
        void writeLog(int level, const QString& message) const;
    };

    // The application object's answers, read once on the caller's thread.
    struct ApplicationAnswers {
        QString bundleName;
        QString bundleVersion;
        QString specificFilesSearchPath;
        QString folderNameForSpecificSupportFiles;
        QStringList supportFilePaths;
        QString systemVersion;

        static ApplicationAnswers from(const QuorvelServices* services, const std::optional<QDateTime>& date);
    };

    // Delivers a run's completion once, whatever path of the run reaches it first.
    class CompletionHandlerWrapper {
    public:
        CompletionHandlerWrapper(Completion completion, QObject* context);
        void deliver(std::optional<QUrl> archiveURL, std::optional<FormFields> formFields, bool cancelled);
        bool called() const;

    private:
        Completion completion_;
        QObject* context_;
        mutable std::mutex lock_;
        bool called_ = false;
    };

    // Makes the collector's private temporary folder, empty. Without a destination the archive
    // stays in it; with one, the archive is put there when it is made.
    static std::shared_ptr<Profiler> create(std::optional<QDateTime> occuredDate,
                                            QList<QUrl> additionalFileURLs, std::optional<QUrl> destination,
                                            Environment environment);
    ~Profiler();
    Profiler(const Profiler&) = delete;
    Profiler& operator=(const Profiler&) = delete;

    // Returns at once; onZipping (at most once, just before zipping) and completion (exactly
    // once) are called on the delivery context's thread.
    void run(std::function<void()> onZipping, Completion completion);
    // Returns at once; the cancellation runs on the run's cancellation queue.
    void cancel();
    // Removes the support folder and the archive (in the private folder, and where it was put),
    // each when present.
    void deleteCollectedFiles();
    bool profilingCancelled() const;

    std::optional<QDateTime> occuredDate() const { return occuredDate_; }
    QUrl destinationFolderURL() const { return QUrl::fromLocalFile(folder_); }
    QList<QUrl> additionalFileURLs() const { return additionalFileURLs_; }
    QUrl archiveURL() const { return QUrl::fromLocalFile(archivePath()); }

    // The steps of a run, callable alone.
    void prepareSupportFolder();
    void writeSystemProfile();
    void collectUnifiedLogs();
    void gatherSupportFiles();
    void copyAdditionalFiles();
    void writeApplicationInfo();
    // The archive when zip made one (and, with a destination, it was put there); a failed zip
    // leaves the folder and gives none.
    std::optional<QUrl> zipSupportFolder();

    // Source rules of the archive's categories, as local paths (file names are bytes here:
    // a name that is not UTF-8 still copies).
    using Paths = std::vector<std::filesystem::path>;
    Paths applicationSpecificFileURLs() const;
    Paths systemLogFileURLs() const;
    Paths crashLogFileURLs() const;
    Paths userPreferenceFileURLs() const;

    // The journal's start: the start of the day before the incident, in the user's zone.
    QDateTime unifiedLogStartDate() const;
    // "SystemLogs_<day>.logarchive" with the day in the user's locale.
    QString unifiedLogArchiveName() const;

    static QString makeSupportFolderName(const Environment& environment);
    static FormFields makeSupportDeskFormFields(const Environment& environment);
    static FormFields makeSupportDeskFormFields(const ApplicationAnswers& answers, const QString& systemRoot);

    // Cancels every live collector; the program calls it as it quits, because the application's
    // destructor waits for the thread pool that runs the steps.
    static void cancelAllCollectors();

    struct RunState;

private:
    Profiler(std::optional<QDateTime> occuredDate, QList<QUrl> additionalFileURLs,
             std::optional<QUrl> destination, Environment environment);

    // Where zip writes the archive, in the private folder.
    QString zipPath() const;
    // Where the finished archive lies: the destination's name for it, else zipPath().
    QString archivePath() const;
    bool placesArchive() const { return !destination_.isEmpty(); }
    bool placeArchive();
    std::shared_ptr<const ApplicationAnswers> answers() const;
    std::shared_ptr<RunState> state() const;
    bool stopRequested() const;
    Paths guardedFolders() const;
    Paths existingPath(const QString& folder, const QString& name) const;
    void logLine(int level, const QString& message) const;

    std::optional<QDateTime> occuredDate_;
    QList<QUrl> additionalFileURLs_;
    Environment environment_;
    // Made with the collector and removed, with all it holds, when the collector goes.
    qrv::PrivateTemporaryFolder work_;
    QString destination_;
    QString name_;
    QString folder_;
    std::weak_ptr<Profiler> handle_;
    std::weak_ptr<Profiler> core_;
    mutable std::mutex mutex_;
    std::shared_ptr<const ApplicationAnswers> answers_;
    std::shared_ptr<RunState> state_;
};
