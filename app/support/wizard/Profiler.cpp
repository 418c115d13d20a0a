/*
 * Gathers the contents of a support folder and the machine's reports for the contact-support
 * wizard, running slow work on the global thread pool and answering its delegate back on the
 * collector's thread. Copies read from a Sources snapshot taken when they start, and each goes
 * through copyNamed, which stages the item in a temporary folder inside the destination and moves
 * it into place without replacing anything. Settings and preset files pass through
 * SupportFileCopier's filters on the way. Workers hold only the shared Liveness, so a collector
 * destroyed mid-run drops the answer instead of being called. The other jobs are a journal export
 * around the incident date, a hardware report from which the model name is read, the XML system
 * profile, and external commands with a time limit.
 */
#include "wizard/Profiler.h"

#include "Folders.h"
#include "JournalExporter.h"
#include "LocalCrashReporter.h"
#include "QRVAlertUtilities.h"
#include "QuorvelServices.h"
#include "SupportFileCopier.h"
#include "SystemLog.h"
#include "SystemReport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>

namespace wizard {

namespace {

namespace fs = std::filesystem;
using Filter = SupportFileCopier::Filter;

// One day in seconds. The system-log window and the journal export both reach this far before the
// incident, and the window also reaches this far after it.
constexpr qint64 kDaySeconds = 86400;
// Caps the end index that stringBetween may reach, not the length: text past this offset is never
// returned, and a start found beyond it yields an empty string.
constexpr qsizetype kStringBetweenLimit = 100001;

// Every message goes to the system log at warning priority.
void consoleLog(const QString& message) {
    qrv::systemLog(qrv::LogPriority::Warning, message.toStdString());
}

// Builds a fresh copier on each call, whose reports go to the system log; the numeric argument of
// each report is ignored.
SupportFileCopier copier() {
    return SupportFileCopier([](int, const QString& message) { consoleLog(message); });
}

QString folder(const std::string& path) {
    return QString::fromStdString(path);
}

// Uses lstat, not stat, so a link counts as present even when its target is gone, and copyNamed
// also refuses a target where a dangling link sits.
bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Matches the suffix case-insensitively, so "App.INI" and "x.Plist" both count.
bool isSettingsFile(const fs::path& path) {
    const QString name = QString::fromStdString(path.filename().string());
    return name.endsWith(QStringLiteral(".ini"), Qt::CaseInsensitive) ||
           name.endsWith(QStringLiteral(".plist"), Qt::CaseInsensitive);
}

// Copies a tree entry by entry: presets (below "Streaming Presets") and
// settings files lose their secrets, anything else is copied as it is. Links
// below the top stay links.
std::optional<std::string> copyFiltered(const fs::path& source, const fs::path& targetFolder, bool inPresets,
                                        bool followLink) {
    // Only the top item may be followed through a link; the recursive calls below pass false, so
    // inner links are examined and copied as links.
    struct stat st {};
    const int rc = followLink ? ::stat(source.c_str(), &st) : ::lstat(source.c_str(), &st);
    if (rc != 0) {
        return source.string() + ": not found";
    }
    // The copy's name comes from SupportFileCopier::copyName, the same rule copyNamed uses
    // afterwards to find the staged item.
    const std::string name = SupportFileCopier::copyName(source.filename().string());
    if (!S_ISDIR(st.st_mode)) {
        // A file under a presets folder takes the presets filter even when its suffix is .ini or
        // .plist; otherwise the suffix chooses between the settings filter and a plain copy.
        const Filter filter = inPresets                ? Filter::Presets
                              : isSettingsFile(source) ? Filter::Settings
                                                       : Filter::None;
        return copier().copyItem(source, targetFolder / name, filter, followLink);
    }
    std::error_code ec;
    const fs::path target = targetFolder / name;
    fs::create_directory(target, ec);
    if (ec) {
        return target.string() + ": " + ec.message();
    }
    // Once a folder named "Streaming Presets" is entered, every file below it, at any depth, is
    // copied with the presets filter.
    const bool presets = inPresets || source.filename() == "Streaming Presets";
    // The first failing child ends the walk and its message is returned. An iteration error also
    // stops the loop and is reported against the source folder after it.
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        if (auto error = copyFiltered(it->path(), target, presets, false)) {
            return error;
        }
    }
    return ec ? std::optional<std::string>(source.string() + ": " + ec.message()) : std::nullopt;
}

// Tells copyNamed how to copy. ByName walks the item through copyFiltered, which picks each file's
// filter by its place and suffix; Presets and None hand the whole item to the copier with that
// filter or with none.
enum class Filtering { None, Presets, ByName };

// Copies source into supportFolder under name, never over an item already
// there.
std::optional<QString> copyNamed(const QString& source, const QString& supportFolder, const QString& name,
                                 Filtering filtering) {
    // Returns an error text in the style of the system's own messages, or nothing on success.
    if (!exists(source)) {
        return QStringLiteral("%1: No such file or directory").arg(source);
    }
    const QString target = supportFolder + u'/' + name;
    if (exists(target)) {
        return QStringLiteral("%1: File exists").arg(target);
    }
    // The copy keeps the source's own name; it gets the wanted one by a rename
    // that refuses to replace anything.
    QTemporaryDir staging(supportFolder + QStringLiteral("/.copy-XXXXXX"));
    // Fails when supportFolder is missing or cannot be written.
    if (!staging.isValid()) {
        return QStringLiteral("%1: cannot be written").arg(supportFolder);
    }
    const fs::path stagingPath = QFile::encodeName(staging.path()).toStdString();
    const fs::path sourcePath = QFile::encodeName(source).toStdString();
    const auto error =
        filtering == Filtering::ByName
            ? copyFiltered(sourcePath, stagingPath, false, true)
            : copier().copyItem(sourcePath, stagingPath / "placeholder",
                                filtering == Filtering::Presets ? Filter::Presets : Filter::None);
    if (error) {
        return QString::fromStdString(*error);
    }
    const QString copied =
        staging.filePath(QString::fromStdString(SupportFileCopier::copyName(sourcePath.filename().string())));
    // With RENAME_NOREPLACE, renameat2 fails with EEXIST instead of overwriting if something took
    // the target name after the check above; errno's text then becomes the error.
    if (exists(copied) && ::renameat2(AT_FDCWD, QFile::encodeName(copied).constData(), AT_FDCWD,
                                      QFile::encodeName(target).constData(), RENAME_NOREPLACE) != 0) {
        return QStringLiteral("%1: %2").arg(target, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return std::nullopt;
}

// Logs only when there is an error, putting its text in place of the format's %1.
void logFailure(const std::optional<QString>& error, const QString& format) {
    if (error) {
        consoleLog(format.arg(*error));
    }
}

// The candidates of the machine's text logs, as rsyslog names them: examined
// from the last.
QStringList systemLogCandidates() {
    // The list holds 19 names: "syslog", then "syslog.1" to "syslog.9", then "syslog.1.gz" to
    // "syslog.9.gz".
    QStringList names{QStringLiteral("syslog")};
    for (int n = 1; n <= 9; ++n) {
        names << QStringLiteral("syslog.%1").arg(n);
    }
    for (int n = 1; n <= 9; ++n) {
        names << QStringLiteral("syslog.%1.gz").arg(n);
    }
    return names;
}

// The hardware report as the hardware command printed it: one "<label>:
// <value>" line per field.
QString hardwareText(const qrv::plist::Value& report) {
    // Known keys get the labels the printed report uses, and any other key is shown as it is.
    // "Model Name" is the label that deviceModelNameRetrieved searches for.
    static const std::map<std::string, QString> labels{
        {"machine_name", QStringLiteral("Model Name")},
        {"chip_type", QStringLiteral("Chip")},
        {"number_processors", QStringLiteral("Total Number of Cores")},
        {"physical_memory", QStringLiteral("Memory")},
    };
    QString text = QStringLiteral("Hardware:\n\n    Hardware Overview:\n\n");
    const auto* sections = report.array();
    // Any level that is not the expected array or dictionary counts as empty, so a report of
    // another shape gives only the heading.
    for (const auto& section : sections ? *sections : qrv::plist::Array{}) {
        const auto* dict = section.dict();
        const auto* items = dict ? dict->find("_items") : nullptr;
        for (const auto& item : items && items->array() ? *items->array() : qrv::plist::Array{}) {
            for (const auto& entry :
                 item.dict() ? item.dict()->entries() : std::vector<qrv::plist::DictEntry>{}) {
                const auto label = labels.find(entry.key);
                const QString shown =
                    label != labels.end() ? label->second : QString::fromStdString(entry.key);
                // A value that is neither a string nor a number prints as an empty field.
                const QString value = entry.value.string()   ? QString::fromStdString(*entry.value.string())
                                      : entry.value.number() ? QString::number(*entry.value.number())
                                                             : QString();
                // For example, an item {machine_name: "Studio"} adds the line "      Model Name:
                // Studio".
                text += QStringLiteral("      %1: %2\n").arg(shown, value);
            }
        }
    }
    return text;
}

} // namespace

// Work on the thread pool holds this, never the collector: a collector gone by
// the time the work ends drops its answer, and its end never waits for the work.
struct Profiler::Liveness {
    // The destructor clears owner under this lock, and a worker checks owner and posts its answer
    // under the same lock, so owner cannot go away in between.
    std::mutex mutex;
    // The live collector, or null once it has been destroyed.
    Profiler* owner = nullptr;
};

// What the copies read, taken when they start: a worker copies from this
// value, so the collector may go away while it runs.
struct Profiler::Sources {
    QStringList filesInvolved;
    QStringList supportFilesPath;
    QString bundleIdentifier;
    QString bundleName;
    QString applicationSpecificFilesSearchPath;
    std::optional<QDateTime> occuredDate;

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
    bool copySystemLogFilesToPath(const QString& path) const;
    std::optional<std::pair<QDateTime, QDateTime>> systemLogWindow() const;

private:
    void copyFlat(const QStringList& sourceFolders, const QString& destination) const;
    void copyEach(const QStringList& sources, const QString& destination) const;
    QString systemSupportQuorvel() const;
};

// Name and version are read once, from the delegate's application info, at construction. The
// liveness owner is set before any work can be started.
Profiler::Profiler(ProfilerDelegate_Protocol* delegate, const QuorvelServices& services, QObject* parent)
    : QObject(parent), delegate_(delegate), services_(services), liveness_(std::make_shared<Liveness>()) {
    liveness_->owner = this;
    applicationName_ = gatherApplicationName();
    version_ = gatherVersion();
}

// Taking the lock waits for a worker that is posting its answer; after release, workers find no
// owner and drop their answers.
Profiler::~Profiler() {
    std::lock_guard lock(liveness_->mutex);
    liveness_->owner = nullptr;
}

// work runs on a pool thread, and done runs afterwards on the collector's thread through the event
// queue. The task keeps only the Liveness alive, by its shared pointer, never the collector.
void Profiler::runOnWorker(std::function<void()> work, std::function<void()> done) {
    QThreadPool::globalInstance()->start([live = liveness_, work = std::move(work), done = std::move(done)] {
        work();
        {
            std::lock_guard lock(live->mutex);
            // Queued to the collector: an answer still waiting when it goes is discarded with it.
            if (live->owner) {
                QMetaObject::invokeMethod(live->owner, done, Qt::QueuedConnection);
                return;
            }
        }
        consoleLog(QStringLiteral(
            "Contact Quorvel Support: Profiler: Work ended after its window closed; its answer is dropped"));
    });
}

// Copies by value everything the copies read. It is taken on the caller's thread, so the worker
// never touches the collector's members or services.
Profiler::Sources Profiler::sources() const {
    return {filesInvolved_,
            supportFilesPath_,
            services_.applicationBundleIdentifier(),
            services_.applicationMainBundle().stringForInfoDictionaryKey(QStringLiteral("CFBundleName")),
            services_.applicationSpecificFilesSearchPath(),
            occuredDate_};
}

// The public copy methods run the same copy synchronously on the caller's thread, on a snapshot
// taken at the call.
void Profiler::copyFilesInvolvedAtPath(const QString& path) const {
    sources().copyFilesInvolvedAtPath(path);
}

void Profiler::copySupportFilesAtPath(const QString& path) const {
    sources().copySupportFilesAtPath(path);
}

void Profiler::copyVideoDevicesPath(const QString& path) const {
    sources().copyVideoDevicesPath(path);
}

void Profiler::copyPreferencesFilesAtPath(const QString& path) const {
    sources().copyPreferencesFilesAtPath(path);
}

void Profiler::copyBMDDeviceSettingsAtPath(const QString& path) const {
    sources().copyBMDDeviceSettingsAtPath(path);
}

void Profiler::copyAjaDeviceSettingsAtPath(const QString& path) const {
    sources().copyAjaDeviceSettingsAtPath(path);
}

void Profiler::copyQuorvelApplicationsSpecificFilesFolderToPath(const QString& path) const {
    sources().copyQuorvelApplicationsSpecificFilesFolderToPath(path);
}

void Profiler::copyApplicationSpecificFilesFolderToPath(const QString& path) const {
    sources().copyApplicationSpecificFilesFolderToPath(path);
}

void Profiler::copyStreamingPresetsFolderToPath(const QString& path) const {
    sources().copyStreamingPresetsFolderToPath(path);
}

void Profiler::copyUserLogsFolderToPath(const QString& path) const {
    sources().copyUserLogsFolderToPath(path);
}

void Profiler::copyUserQuorvelPreferencesFolderToPath(const QString& path) const {
    sources().copyUserQuorvelPreferencesFolderToPath(path);
}

void Profiler::copyStreamDeckFolderToPath(const QString& path) const {
    sources().copyStreamDeckFolderToPath(path);
}

void Profiler::copyActionsFolderToPath(const QString& path) const {
    sources().copyActionsFolderToPath(path);
}

void Profiler::copyCrashLogToPath(const QString& path) const {
    sources().copyCrashLogToPath(path);
}

void Profiler::copyCrashReporterFolderToPath(const QString& path) const {
    sources().copyCrashReporterFolderToPath(path);
}

bool Profiler::copySystemLogFilesToPath(const QString& path) const {
    return sources().copySystemLogFilesToPath(path);
}

std::optional<std::pair<QDateTime, QDateTime>> Profiler::systemLogWindow() const {
    return sources().systemLogWindow();
}

// Empty when there is no delegate.
QString Profiler::gatherApplicationName() const {
    return delegate_ ? delegate_->applicationInfo().value(QStringLiteral("bundleName")).toString()
                     : QString();
}

QString Profiler::gatherVersion() const {
    return delegate_ ? delegate_->applicationInfo().value(QStringLiteral("bundleVersion")).toString()
                     : QString();
}

// Only space characters are removed; tabs and other whitespace stay.
void Profiler::setEmail(const QString& v) {
    email_ = v;
    email_.remove(u' ');
}

QDateTime Profiler::occuredDate() const {
    // Without an incident date, returns the Unix epoch in UTC.
    return occuredDate_ ? *occuredDate_ : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
}

QString Profiler::Sources::systemSupportQuorvel() const {
    return folder(qrv::folders::join(qrv::folders::systemSupportDir(), "Quorvel"));
}

void Profiler::Sources::copyEach(const QStringList& sources, const QString& destination) const {
    // An empty list makes no folder, and a folder that cannot be made stops the copies. Each item
    // keeps its own file name, and copy errors are not logged here.
    if (sources.isEmpty() || !QDir().mkpath(destination)) {
        return;
    }
    for (const QString& source : sources) {
        copyNamed(source, destination, QFileInfo(source).fileName(), Filtering::None);
    }
}

void Profiler::Sources::copyFilesInvolvedAtPath(const QString& path) const {
    copyEach(filesInvolved, path + QStringLiteral("/Files Involved"));
}

void Profiler::Sources::copySupportFilesAtPath(const QString& path) const {
    copyEach(supportFilesPath, path + QStringLiteral("/Support Files"));
}

void Profiler::Sources::copyVideoDevicesPath(const QString& path) const {
    // Copied only when present, so its absence leaves no log entry, unlike the other settings
    // copies.
    const QString source =
        folder(qrv::folders::join(qrv::folders::preferencesDir(), "com.aja.devicesettings"));
    if (exists(source)) {
        logFailure(copyNamed(source, path, QStringLiteral("com.aja.devicesettings"), Filtering::ByName),
                   QStringLiteral("Contact Quorvel Support: AJA Device Settings: Error: %1"));
    }
}

void Profiler::Sources::copyPreferencesFilesAtPath(const QString& path) const {
    const QString name = bundleIdentifier + QStringLiteral(".ini");
    logFailure(copyNamed(folder(qrv::folders::preferencesDir()) + u'/' + name, path, name, Filtering::ByName),
               QStringLiteral("Contact Quorvel Support: Copy Preferences: Error: %1"));
}

void Profiler::Sources::copyBMDDeviceSettingsAtPath(const QString& path) const {
    const QString name = QStringLiteral("com.blackmagic-design.desktopvideo.prefspanel.plist");
    logFailure(
        copyNamed(folder(qrv::folders::systemPreferencesDir()) + u'/' + name, path, name, Filtering::ByName),
        QStringLiteral("Contact Quorvel Support: Copy BMD Preferences: Error: %1"));
}

void Profiler::Sources::copyAjaDeviceSettingsAtPath(const QString& path) const {
    const QString name = QStringLiteral("com.aja.devicesettings.plist");
    logFailure(copyNamed(folder(qrv::folders::preferencesDir()) + u'/' + name, path, name, Filtering::ByName),
               QStringLiteral("Contact Quorvel Support: Copy AJA Preferences: %1"));
}

void Profiler::Sources::copyQuorvelApplicationsSpecificFilesFolderToPath(const QString& path) const {
    const QString name = QStringLiteral("Applications Support Files");
    // The whole folder is copied first; then the app bundles of nodes 1 to 8 are deleted from the
    // copy, for example "Applications Support Files/Kestrano Node/Node 3/Kestrano Node 3.app". A
    // missing bundle is simply passed over.
    copyNamed(systemSupportQuorvel(), path, name, Filtering::ByName);
    for (int n = 1; n <= 8; ++n) {
        QDir(path + QStringLiteral("/%1/Kestrano Node/Node %2/Kestrano Node %2.app").arg(name).arg(n))
            .removeRecursively();
    }
}

void Profiler::Sources::copyApplicationSpecificFilesFolderToPath(const QString& path) const {
    if (!bundleName.isEmpty()) {
        // The search path is joined to the bundle name with no separator added.
        copyNamed(applicationSpecificFilesSearchPath + bundleName, path, bundleName, Filtering::ByName);
    }
}

void Profiler::Sources::copyStreamingPresetsFolderToPath(const QString& path) const {
    // The presets filter applies to every file of the folder.
    copyNamed(systemSupportQuorvel() + QStringLiteral("/Streaming Presets"), path,
              QStringLiteral("Streaming Presets"), Filtering::Presets);
}

void Profiler::Sources::copyUserLogsFolderToPath(const QString& path) const {
    // Copied unfiltered, under the name "User Logs".
    copyNamed(folder(qrv::folders::join(qrv::folders::logsDir(), "Quorvel")), path,
              QStringLiteral("User Logs"), Filtering::None);
}

void Profiler::Sources::copyUserQuorvelPreferencesFolderToPath(const QString& path) const {
    const QString preferences = folder(qrv::folders::preferencesDir());
    const QString destination = path + QStringLiteral("/User Preferences");
    if (!QDir().mkpath(destination)) {
        return;
    }
    // Includes hidden and system entries, sorted by name. The prefix match is case-sensitive, and
    // each match goes through the by-name filter, so .ini and .plist files lose their secrets.
    const QStringList names =
        QDir(preferences)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        if (name.startsWith(QStringLiteral("com.quorvelmedia"), Qt::CaseSensitive)) {
            copyNamed(preferences + u'/' + name, destination, name, Filtering::ByName);
        }
    }
}

void Profiler::Sources::copyStreamDeckFolderToPath(const QString& path) const {
    copyNamed(systemSupportQuorvel() + QStringLiteral("/StreamDeck"), path, QStringLiteral("StreamDeck"),
              Filtering::ByName);
}

void Profiler::Sources::copyActionsFolderToPath(const QString& path) const {
    copyNamed(systemSupportQuorvel() + QStringLiteral("/Kestrano Video/Actions"), path,
              QStringLiteral("Actions"), Filtering::ByName);
}

// Flattens the sources: every entry at any depth, folders included, is copied into destination
// under its own file name. When names repeat, the first copy wins and later ones fail without a
// log entry, since copyNamed never replaces.
void Profiler::Sources::copyFlat(const QStringList& sourceFolders, const QString& destination) const {
    if (!QDir().mkpath(destination)) {
        return;
    }
    for (const QString& source : sourceFolders) {
        QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString entry = it.next();
            copyNamed(entry, destination, QFileInfo(entry).fileName(), Filtering::None);
        }
    }
}

void Profiler::Sources::copyCrashLogToPath(const QString& path) const {
    // The crash reporter's own folder and the system's DiagnosticReports folder both land in one
    // "Diagnostic Reports" folder.
    copyFlat({LocalCrashReporter::defaultReportsFolder(),
              folder(qrv::folders::join(qrv::folders::systemLogsDir(), "DiagnosticReports"))},
             path + QStringLiteral("/Diagnostic Reports"));
}

void Profiler::Sources::copyCrashReporterFolderToPath(const QString& path) const {
    copyFlat({folder(qrv::folders::join(qrv::folders::logsDir(), "CrashReporter")),
              folder(qrv::folders::join(qrv::folders::systemLogsDir(), "CrashReporter"))},
             path + QStringLiteral("/CrashReporter"));
}

// Runs from the start of the local day before the incident to exactly one day after it. For
// example, an incident at 15:30 gives midnight of the previous day to 15:30 of the next day. There
// is no window without an incident date.
std::optional<std::pair<QDateTime, QDateTime>> Profiler::Sources::systemLogWindow() const {
    if (!occuredDate) {
        return std::nullopt;
    }
    const QDateTime local = occuredDate->toLocalTime();
    return std::make_pair(local.addSecs(-kDaySeconds).date().startOfDay(), local.addSecs(kDaySeconds));
}

// Returns true only when a copy fails. Candidates are tried from "syslog.9.gz" back to "syslog",
// each one modified inside the window is copied under its own name, and the first copy error ends
// the loop. No window, or no failure, gives false.
bool Profiler::Sources::copySystemLogFilesToPath(const QString& path) const {
    const auto window = systemLogWindow();
    if (!window) {
        return false;
    }
    const QString logs = folder(qrv::folders::systemLogsDir());
    const QStringList candidates = systemLogCandidates();
    for (auto it = candidates.crbegin(); it != candidates.crend(); ++it) {
        const QFileInfo info(logs + u'/' + *it);
        if (!info.exists()) {
            continue;
        }
        // copyNamed's result converts to true when it holds an error.
        if (date(info.lastModified(), window->first, window->second) &&
            copyNamed(info.filePath(), path, *it, Filtering::None)) {
            return true;
        }
    }
    return false;
}

// Shows the administrator warning when a system log copy fails.
void Profiler::copySystemLogsToPath(const QString& path) {
    if (copySystemLogFilesToPath(path)) {
        showErrorRetrievingFilesAlert();
    }
}

void Profiler::copySupportFolderSources(const QString& path, bool withFilesInvolved,
                                        const QStringList& supportFiles, std::function<void()> done) {
    // Set before sources() runs below, because the snapshot is what the worker reads.
    supportFilesPath_ = supportFiles;
    // Written by the worker and read only in done, which is queued after the work ends.
    auto systemLogsFailed = std::make_shared<bool>(false);
    // The copies run in this order, each adding its own folder or entry to path; a failing copy
    // does not stop the later ones.
    runOnWorker(
        [sources = sources(), path, withFilesInvolved, systemLogsFailed] {
            if (withFilesInvolved) {
                sources.copyFilesInvolvedAtPath(path);
            }
            sources.copyApplicationSpecificFilesFolderToPath(path);
            sources.copyStreamDeckFolderToPath(path);
            sources.copyStreamingPresetsFolderToPath(path);
            sources.copyUserQuorvelPreferencesFolderToPath(path);
            sources.copyVideoDevicesPath(path);
            sources.copyCrashLogToPath(path);
            *systemLogsFailed = sources.copySystemLogFilesToPath(path);
            sources.copySupportFilesAtPath(path);
            sources.copyAjaDeviceSettingsAtPath(path);
            sources.copyBMDDeviceSettingsAtPath(path);
            sources.copyCrashReporterFolderToPath(path);
        },
        [this, systemLogsFailed, done = std::move(done)] {
            // The alert is raised before done is called.
            if (*systemLogsFailed) {
                showErrorRetrievingFilesAlert();
            }
            done();
        });
}

void Profiler::showErrorRetrievingFilesAlert() {
    QRVAlertUtilities::runWarningAlertPanelWithTitle(
        QStringLiteral("Warning: Could not collect all logs"),
        QStringLiteral("We were not able to collect all the required logs.\nYou "
                       "are probably using an account which "
                       "do not have \"Administrator\" privileges.\n\nIf you "
                       "continue, we may miss some important "
                       "information to be able to help you.\nWe recommend that "
                       "you log into this computer using an "
                       "admin account and try again to submit the logs."),
        {QStringLiteral("OK")});
    // The note is appended to the problem description, so the warning stays with the customer's
    // own text.
    problemDescription_ += QStringLiteral("\n\n* WARNING * Logs submitted without admin privileges, "
                                          "some logs may be missing.");
}

void Profiler::sendCommand(const QString& program, const QStringList& arguments, const QString& directory,
                           CommandCompletion completion) {
    consoleLog(QStringLiteral("Contact Quorvel Support: Profiler: run command: %1 %2")
                   .arg(program, arguments.join(u' ')));
    // Parented to the collector, so a process still running is destroyed with it.
    auto* process = new QProcess(this);
    process->setProgram(program);
    process->setArguments(arguments);
    if (!directory.isEmpty()) {
        process->setWorkingDirectory(directory);
    }
    // Standard input is the null device, so a command that reads input gets end of file instead of
    // waiting.
    process->setStandardInputFile(QProcess::nullDevice());
    // Runs in the child before exec, so files the command creates are readable and writable only
    // by their owner.
    process->setChildProcessModifier([] { ::umask(077); });
    // Shared by the finished and error handlers. Whichever fires first disconnects the process, so
    // the completion runs at most once.
    auto finish = std::make_shared<CommandCompletion>(std::move(completion));
    // Output is read before the process is scheduled for deletion. The completion is queued, so it
    // runs after the signal handler returns.
    const auto complete = [this, process, finish](int status) {
        const QByteArray output = process->readAllStandardOutput();
        process->deleteLater();
        if (*finish) {
            QMetaObject::invokeMethod(
                this, [finish, output, status] { (*finish)(output, status); }, Qt::QueuedConnection);
        }
    };
    connect(process, &QProcess::finished, this, [process, complete](int code, QProcess::ExitStatus exit) {
        process->disconnect();
        // A crash exit, including the kill below, reports status -1.
        complete(exit == QProcess::NormalExit ? code : -1);
    });
    connect(process, &QProcess::errorOccurred, this, [process, complete](QProcess::ProcessError error) {
        // Other errors, such as a crash, are left to the finished signal.
        if (error == QProcess::FailedToStart) {
            process->disconnect();
            complete(-1);
        }
    });
    // The timer belongs to the process, so it is dropped if the process is deleted first. A kill
    // ends in a crash exit and status -1.
    QTimer::singleShot(commandLimitMs, process, [process] { process->kill(); });
    process->start();
}

// Builds the report on a worker from systemRoot_; deviceModelNameRetrieved then reads the model
// line from its text.
void Profiler::getDeviceModelName() {
    auto text = std::make_shared<QString>();
    runOnWorker([root = systemRoot_, text] { *text = hardwareText(SystemReport(root).hardwareReport()); },
                [this, text] { deviceModelNameRetrieved(*text); });
}

void Profiler::deviceModelNameRetrieved(const QString& hardware) {
    // For example, "      Model Name: Studio\n" gives "Studio"; text with no model line gives
    // none.
    deviceModelName_ = stringBetween(QStringLiteral("Model Name: "), hardware, u'\n');
    if (delegate_) {
        delegate_->deviceModelNameRetrieved();
    }
}

void Profiler::gatherXmlSystemProfileThread() {
    auto xml = std::make_shared<QByteArray>();
    runOnWorker([root = systemRoot_, xml] { *xml = SystemReport(root).reportXML(); },
                [this, xml] { systemProfilerRetrieved(*xml); });
}

void Profiler::systemProfilerRetrieved(const QByteArray& profile) {
    // Only a plist whose top level is an array is kept. Anything else clears the profile and is
    // logged, and the delegate is told in both cases.
    auto parsed =
        qrv::plist::read(std::string_view(profile.constData(), static_cast<size_t>(profile.size())));
    if (parsed && parsed->array()) {
        xmlSystemProfile_ = std::move(parsed);
    } else {
        xmlSystemProfile_.reset();
        consoleLog(QStringLiteral("Contact Quorvel Support: Profiler: Collect System Profiler failed"));
    }
    systemProfileRetrieved();
}

void Profiler::systemProfileRetrieved() {
    if (delegate_) {
        delegate_->systemProfileRetrieved();
    }
}

void Profiler::supportFolderZipped(int exitStatus) {
    if (delegate_) {
        delegate_->supportFolderZipped(exitStatus);
    }
}

void Profiler::largeFolderZipped(int exitStatus) {
    if (delegate_) {
        delegate_->largeFolderZipped(exitStatus);
    }
}

QString Profiler::logArchiveName(const QDateTime& incident) {
    // The name uses the local day before the incident, the day the export starts from, written as
    // yyyy-MM-dd.
    const QDateTime start = incident.toLocalTime().addSecs(-kDaySeconds);
    return QStringLiteral("SystemLogs_%1.logarchive")
        .arg(QLocale::system().toString(start, QStringLiteral("yyyy-MM-dd")));
}

void Profiler::collectLogsToPath(const QString& path) {
    consoleLog(QStringLiteral("Contact Quorvel Support: Profiler: collectLogsToPath"));
    if (!occuredDate_) {
        // Without an incident there is no journal to take: the run goes on as if collected, and
        // the delegate hears it like any other end.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Queued, so the delegate hears after collectLogsToPath returns, just as it would
                // from the worker.
                if (delegate_) {
                    delegate_->logsCollected();
                }
            },
            Qt::QueuedConnection);
        return;
    }
    // Unlike systemLogWindow, the export starts exactly one day before the incident, not at the
    // start of that day.
    const QDateTime start = occuredDate_->addSecs(-kDaySeconds);
    // The archive is a folder, and the journal is written inside it as "journal.log".
    const QString archive = path + u'/' + logArchiveName(*occuredDate_);
    JournalExporter::Options options;
    if (!journalFile_.isEmpty()) {
        options.extraArguments = {QStringLiteral("--file"), journalFile_};
    }
    auto result = std::make_shared<JournalExporter::Result>();
    runOnWorker(
        [start, archive, options, result] {
            // When the folder cannot be made, the exporter is not run and the result keeps its
            // defaults.
            if (QDir().mkpath(archive)) {
                *result =
                    JournalExporter::exportJournal(start, archive + QStringLiteral("/journal.log"), options);
            }
        },
        [this, result] {
            // Only a kept export counts as collected; anything else reports failure. Exit status
            // 126 is shown as a password message, and other failures as the exporter's own text.
            if (result->kept) {
                consoleLog(QStringLiteral("Contact Quorvel Support: Profiler: logsCollected"));
                if (delegate_) {
                    delegate_->logsCollected();
                }
                return;
            }
            const QString error = result->exitStatus == 126
                                      ? QStringLiteral("The administrator password is required to do this.")
                                      : result->errorText;
            consoleLog(QStringLiteral("Contact Quorvel Support: Log Collect: Error: %1").arg(error));
            if (delegate_) {
                delegate_->retrieveLogsFailed();
            }
        });
}

// Inclusive at both ends.
bool Profiler::date(const QDateTime& date, const QDateTime& start, const QDateTime& end) {
    return date >= start && date <= end;
}

// Double quotes become single quotes, backslashes are removed, and tabs and newlines become
// spaces. For example, a"b\c, a tab and d gives a'bc d.
QString Profiler::makeStringComplientForJsonFormat(QString text) {
    text.replace(u'"', u'\'');
    text.remove(u'\\');
    text.replace(u'\t', u' ');
    text.replace(u'\n', u' ');
    return text;
}

// Returns the text after the first match of start, up to endChar or the end of text, with the end
// index capped at kStringBetweenLimit. For example, start "Model Name: " in "Model Name: Mac\n"
// gives from 12 and to 15, so "Mac". Returns none when start is absent, and empty when nothing
// lies between.
std::optional<QString> Profiler::stringBetween(const QString& start, const QString& text, QChar endChar) {
    const qsizetype found = text.indexOf(start);
    if (found < 0) {
        return std::nullopt;
    }
    const qsizetype from = found + start.size();
    qsizetype to = text.indexOf(endChar, from);
    if (to < 0) {
        to = text.size();
    }
    to = std::min(to, kStringBetweenLimit);
    return to > from ? text.mid(from, to - from) : QString();
}

} // namespace wizard
