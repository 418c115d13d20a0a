/*
 * Gathers diagnostics on the thread pool into a private support folder, zips it, and can move the
 * archive into a chosen folder. It reports once, through a completion posted to the main thread.
 * create hands out a handle; releasing it lets the object go once no step still holds it, and a
 * registry lets cancelAllCollectors cancel runs still at work when the application quits. Each run
 * gets a fresh RunState shared by its steps: steps enter and leave it so a cancel can wait for
 * them, and pending counts them down until the last one zips and delivers. Cancel marks the state,
 * waits on a serial queue for active steps, then removes what was made, and a cancelled delivery
 * is queued behind that clean-up.
 */
#include "Profiler.h"

#include "AtomicFile.h"
#include "Folders.h"
#include "LocalCrashReporter.h"
#include "Plist.h"
#include "QRVLogController.h"
#include "QuorvelServices.h"
#include "SerialQueue.h"
#include "SupportDeskFormFields.h"
#include "SupportFileCopier.h"
#include "SystemReport.h"
#include "ZipTool.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A running step ends within seconds of a cancel (its children are stopped); a copy of a large
// file is the longest wait.
constexpr auto kCancelWaitLimit = std::chrono::seconds(60);

fs::path pathOf(const QString& path) {
    return fs::path(path.toStdString());
}

// The support folder and the archive in the private folder, and the archive where it was put
// (empty on the contact road).
struct CollectedFiles {
    QString folder;
    QString zip;
    QString placed;
};

// Errors are swallowed through the error code, so an absent folder or zip is no failure; both
// cancel's queue and a cancelled or released end of run call this.
void removeCollected(const CollectedFiles& files) {
    // A cancel and the end of a run may both clean up: one at a time.
    static std::mutex removal;
    std::lock_guard lock(removal);
    std::error_code ec;
    fs::remove_all(pathOf(files.folder), ec);
    fs::remove(pathOf(files.zip), ec);
    if (!files.placed.isEmpty()) {
        // The folder the user chose may be shared: only the file this run put there goes.
        qrv::files::removeFileOfMine(files.placed.toStdString());
    }
}

// Completions and the zipping notice go to the given context, else to the application object; with
// neither, null is returned.
QObject* deliveryTarget(QObject* context) {
    return context ? context : QCoreApplication::instance();
}

// Queued, so work runs later on the target's thread even when called from it; only with no context
// and no application does it run at once on the calling thread.
void onMainThread(QObject* context, std::function<void()> work) {
    if (auto* target = deliveryTarget(context)) {
        QMetaObject::invokeMethod(target, std::move(work), Qt::QueuedConnection);
    } else {
        work();
    }
}

// name is the file's name inside folder; the bytes are copied into the library's byte type for the
// atomic write.
void writeInto(const QString& folder, const char* name, const QByteArray& bytes) {
    qrv::files::writeAtomically(folder.toStdString(), name, qrv::Bytes(bytes.begin(), bytes.end()));
}

// Collectors alive now, so the program can cancel them as it quits.
struct Registry {
    // Guards live and connectedTo; create and cancelAllCollectors take it.
    std::mutex mutex;
    // Holds caller handles, not cores: an entry expires once the caller drops its last handle, and
    // create prunes expired entries.
    std::vector<std::weak_ptr<Profiler>> live;
    // A QPointer, so after the application object is destroyed, a new one gets connected again.
    QPointer<QCoreApplication> connectedTo;
};

Registry& registry() {
    // Allocated once and never deleted, so no static destruction order can take it away from a
    // quit-time call.
    static Registry* r = new Registry;
    return *r;
}

} // namespace

// One run's shared state. run makes a fresh one each time and every task of that run holds it, so
// tasks of an earlier run keep their own files and completion.
struct Profiler::RunState {
    explicit RunState(CollectedFiles collectedFiles) : files(std::move(collectedFiles)) {}

    const CollectedFiles files;
    // Set by run; the constructor's first state has none, which cancelAllCollectors reads as a
    // collector never run.
    std::shared_ptr<CompletionHandlerWrapper> wrapper;
    std::function<void()> onZipping;
    // Where the zipping notice is posted: the environment's delivery context.
    QObject* context = nullptr;
    // False when nothing is to be gathered; then no folder is prepared and no zip is made.
    bool collects = false;
    // Steps not yet finished or skipped; the task that brings it to zero starts the end of the
    // run.
    std::atomic<int> pending{0};
    // Serial, so cancel's clean-up and a cancelled delivery queued after it run in that order.
    qrv::SerialQueue cancellationQueue{"com.quorvelmedia.profiling.cancellation"};

    // A step enters only while the run is not cancelled; cancel waits for those inside.
    bool enter() {
        // Testing cancelled and counting active under one lock means that once setCancelled
        // returns no new step can enter, so waitUntilIdle waits only for steps already inside.
        std::lock_guard lock(mutex);
        if (cancelled) {
            return false;
        }
        ++active;
        return true;
    }
    void leave() {
        std::lock_guard lock(mutex);
        --active;
        // notify_all wakes the waiting clean-up, which checks active itself.
        idle.notify_all();
    }
    bool isCancelled() {
        std::lock_guard lock(mutex);
        return cancelled;
    }
    void setCancelled() {
        std::lock_guard lock(mutex);
        cancelled = true;
    }
    void waitUntilIdle() {
        std::unique_lock lock(mutex);
        // Bounded by kCancelWaitLimit: after it the clean-up goes ahead even with a step still
        // inside.
        idle.wait_for(lock, kCancelWaitLimit, [this] { return active == 0; });
    }
    // Written by the first step on one pool thread and read by endOfRun on another; the mutex
    // orders the two.
    void storeFormFields(FormFields fields) {
        std::lock_guard lock(mutex);
        formFields = std::move(fields);
    }
    std::optional<FormFields> storedFormFields() {
        std::lock_guard lock(mutex);
        return formFields;
    }

private:
    std::mutex mutex;
    std::condition_variable idle;
    bool cancelled = false;
    int active = 0;
    std::optional<FormFields> formFields;
};

namespace {

using Step = std::function<void(Profiler&)>;

// What a run's tasks hold: the run's state, the caller's handle (whether the collector still
// exists) and the object itself (kept alive only while a task works on it).
struct RunLinks {
    std::shared_ptr<Profiler::RunState> state;
    std::weak_ptr<Profiler> handle;
    std::weak_ptr<Profiler> core;
};

// Nobody can delete what a released collector gathered: it goes now.
void deliverReleased(const Profiler::RunState& state) {
    // Delivered as cancelled with neither archive nor fields; the wrapper makes sure this is the
    // only delivery.
    removeCollected(state.files);
    state.wrapper->deliver(std::nullopt, std::nullopt, true);
}

std::optional<QUrl> zipUnlessCancelled(const RunLinks& run) {
    auto& state = *run.state;
    // Zips only on a collecting run that is not cancelled; entering keeps a cancel's clean-up from
    // removing the folder while the zip reads it.
    if (!state.collects || !state.enter()) {
        return std::nullopt;
    }
    if (state.onZipping) {
        // Posted, not called, so the caller hears of the zipping on its own thread while the zip
        // goes on here.
        onMainThread(state.context, state.onZipping);
    }
    std::optional<QUrl> archive;
    // The core may be gone if the last handle went and no task held it; the archive then stays
    // absent.
    if (auto p = run.core.lock()) {
        archive = p->zipSupportFolder();
    }
    state.leave();
    return archive;
}

void endOfRun(const RunLinks& run) {
    const auto& state = run.state;
    // A caller that let go gets nothing to clean up with: the files go now and the run is
    // delivered as cancelled.
    if (run.handle.expired()) {
        deliverReleased(*state);
        return;
    }
    const auto archive = zipUnlessCancelled(run);
    // Checked again, because the handle may go while the zip runs.
    if (run.handle.expired()) {
        deliverReleased(*state);
        return;
    }
    // The fields are read before the cancel check, so a cancelled run still reports them.
    const auto fields = state->storedFormFields();
    if (state->isCancelled()) {
        // After the cancel's own clean-up, which runs on the same queue.
        state->cancellationQueue.async([state, fields] {
            removeCollected(state->files);
            state->wrapper->deliver(std::nullopt, fields, true);
        });
        return;
    }
    // archive is empty when zipping was skipped, stopped or failed; the run still counts as not
    // cancelled.
    state->wrapper->deliver(archive, fields, false);
}

// A step runs only while the collector exists and the run is not cancelled; the last one to
// finish, run or skipped, starts the end of the run.
void runStep(const RunLinks& run, const Step& body) {
    // The handle is locked only to test that the collector exists. It is reset before the body, so
    // a caller's release takes effect, and stopRequested sees it, even during a long step.
    if (auto h = run.handle.lock(); h && run.state->enter()) {
        auto p = run.core.lock();
        h.reset();
        if (p) {
            body(*p);
        }
        run.state->leave();
    }
    if (--run.state->pending == 0) {
        // endOfRun gets its own pool task instead of running inside this step.
        QThreadPool::globalInstance()->start([run] { endOfRun(run); });
    }
}

} // namespace

QDateTime Profiler::Environment::now() const {
    // An injected clock, if set, fixes the time used in the folder name.
    return clock ? clock() : QDateTime::currentDateTime();
}

void Profiler::Environment::writeLog(int level, const QString& message) const {
    if (log) {
        log(level, message);
    }
}

// systemVersion is always filled. Without services the other fields stay default, and support file
// paths are looked up only when a date is given.
Profiler::ApplicationAnswers Profiler::ApplicationAnswers::from(const QuorvelServices* services,
                                                                const std::optional<QDateTime>& date) {
    ApplicationAnswers answers;
    answers.systemVersion = QuorvelServices::macOSVersionString();
    if (!services) {
        return answers;
    }
    answers.bundleName = services->applicationBundleName();
    answers.bundleVersion = services->applicationBundleVersionString();
    answers.specificFilesSearchPath = services->applicationSpecificFilesSearchPath();
    answers.folderNameForSpecificSupportFiles = services->applicationFolderNameForSpecificSupportFiles();
    if (date) {
        answers.supportFilePaths = services->supportFilePathsWithDate(*date);
    }
    return answers;
}

Profiler::CompletionHandlerWrapper::CompletionHandlerWrapper(Completion completion, QObject* context)
    : completion_(std::move(completion)), context_(context) {}

void Profiler::CompletionHandlerWrapper::deliver(std::optional<QUrl> archiveURL,
                                                 std::optional<FormFields> formFields, bool cancelled) {
    // The lock and called_ allow at most one delivery: a second deliver, such as a cancel after a
    // normal end, is dropped.
    std::lock_guard lock(lock_);
    if (called_) {
        return;
    }
    called_ = true;
    // The completion is copied into the task, so it is still called on the context's thread if the
    // wrapper is gone by then.
    onMainThread(context_, [completion = completion_, archiveURL, formFields, cancelled] {
        if (completion) {
            completion(archiveURL, formFields, cancelled);
        }
    });
}

bool Profiler::CompletionHandlerWrapper::called() const {
    std::lock_guard lock(lock_);
    return called_;
}

std::shared_ptr<Profiler> Profiler::create(std::optional<QDateTime> occuredDate,
                                           QList<QUrl> additionalFileURLs, std::optional<QUrl> destination,
                                           Environment environment) {
    // Without a log in the environment, messages go to the shared technical log.
    if (!environment.log) {
        auto& technicalLog = QRVLogController::sharedLogController();
        environment.log = [&technicalLog](int level, const QString& message) {
            technicalLog.logMessage(message, level, false);
        };
    }
    // Steps keep the object alive while they work; the caller's handle decides whether the
    // collector still exists. Releasing the last handle only drops a reference.
    auto core = std::shared_ptr<Profiler>(new Profiler(std::move(occuredDate), std::move(additionalFileURLs),
                                                       std::move(destination), std::move(environment)));
    // The handle shares the object's pointer but owns only a copy of core, which its deleter
    // drops. The object lives until both the last handle and the last working step have let go.
    std::shared_ptr<Profiler> handle(core.get(), [core](Profiler*) mutable { core.reset(); });
    core->handle_ = handle;
    core->core_ = core;

    // Under the registry lock: prune expired handles, record this one, and connect the quit signal
    // once per application object.
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.live, [](const auto& weak) { return weak.expired(); });
    r.live.push_back(handle);
    auto* app = QCoreApplication::instance();
    if (app && r.connectedTo != app) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, &Profiler::cancelAllCollectors);
        r.connectedTo = app;
    }
    return handle;
}

// A failing private folder does not stop construction; it only leaves folder_ empty, and run then
// collects nothing.
Profiler::Profiler(std::optional<QDateTime> occuredDate, QList<QUrl> additionalFileURLs,
                   std::optional<QUrl> destination, Environment environment)
    : occuredDate_(std::move(occuredDate)), additionalFileURLs_(std::move(additionalFileURLs)),
      environment_(std::move(environment)),
      destination_(destination ? destination->toLocalFile() : QString()) {
    const QString temporary = QString::fromStdString(qrv::folders::temporaryDir());
    // work_ may report an error yet stay valid on its fallback folder; the log line says which
    // case applies.
    if (const auto& error = work_.error()) {
        environment_.writeLog(1,
                              QStringLiteral("Support archive: the temporary folder %1 cannot be used (%2)%3")
                                  .arg(temporary, QString::fromStdString(error->description),
                                       work_.isValid() ? QStringLiteral(", /tmp is used")
                                                       : QStringLiteral(", nor /tmp: nothing is collected")));
    }
    name_ = makeSupportFolderName(environment_);
    if (work_.isValid()) {
        folder_ = QString::fromStdString(qrv::folders::join(work_.path(), name_.toStdString()));
    }
    answers_ = std::make_shared<const ApplicationAnswers>(
        ApplicationAnswers::from(environment_.services, occuredDate_));
    // A placeholder state without a completion, so state() and cancel work before the first run.
    state_ = std::make_shared<RunState>(CollectedFiles{folder_, zipPath(), QString()});
}

Profiler::~Profiler() = default;

void Profiler::cancelAllCollectors() {
    std::vector<std::shared_ptr<Profiler>> live;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        for (const auto& weak : r.live) {
            if (auto p = weak.lock()) {
                live.push_back(std::move(p));
            }
        }
    }
    for (const auto& p : live) {
        // A finished run's archive is the user's: only runs still at work are cancelled.
        const auto s = p->state();
        // A state without a wrapper belongs to a collector never run; one already called has
        // delivered.
        if (s->wrapper && !s->wrapper->called()) {
            p->cancel();
        }
    }
}

QString Profiler::zipPath() const {
    // The whole folder name: a computer name with a full stop must not cut off the random part.
    return folder_.isEmpty() ? QString() : folder_ + QStringLiteral(".zip");
}

QString Profiler::archivePath() const {
    // Without placing, the archive is the zip in the private folder.
    if (!placesArchive()) {
        return zipPath();
    }
    return QString::fromStdString(qrv::folders::join(destination_.toStdString(), name_.toStdString())) +
           QStringLiteral(".zip");
}

bool Profiler::placeArchive() {
    // The folder the user chose may be shared with other users.
    const auto error = qrv::files::moveToFreeName(zipPath().toStdString(), archivePath().toStdString(),
                                                  [this] { return stopRequested(); });
    // A failure that follows a stop is expected and not logged; any error still returns false.
    if (error && !stopRequested()) {
        logLine(1, QStringLiteral("Support archive: the archive could not be put in %1: %2")
                       .arg(destination_, QString::fromStdString(error->description)));
    }
    return !error;
}

std::shared_ptr<const Profiler::ApplicationAnswers> Profiler::answers() const {
    // run swaps answers_ and state_ under mutex_; readers keep the shared pointer they got.
    std::lock_guard lock(mutex_);
    return answers_;
}

std::shared_ptr<Profiler::RunState> Profiler::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

bool Profiler::stopRequested() const {
    // Also true once the caller has released its handle, so long waits end for a collector nobody
    // holds.
    return handle_.expired() || state()->isCancelled();
}

// Unlike stopRequested, this ignores a released handle.
bool Profiler::profilingCancelled() const {
    return state()->isCancelled();
}

void Profiler::logLine(int level, const QString& message) const {
    environment_.writeLog(level, message);
}

void Profiler::run(std::function<void()> onZipping, Completion completion) {
    // Each run recomputes the answers and makes a fresh state; tasks of an earlier run keep the
    // old ones.
    auto answers = std::make_shared<const ApplicationAnswers>(
        ApplicationAnswers::from(environment_.services, occuredDate_));
    auto state = std::make_shared<RunState>(
        CollectedFiles{folder_, zipPath(), placesArchive() ? archivePath() : QString()});
    state->wrapper =
        std::make_shared<CompletionHandlerWrapper>(std::move(completion), environment_.deliveryContext);
    state->onZipping = std::move(onZipping);
    state->context = environment_.deliveryContext;
    // Without a private folder nothing is collected: no name of ours is made where others see it.
    state->collects = work_.isValid() && (occuredDate_.has_value() || !additionalFileURLs_.isEmpty());
    {
        std::lock_guard lock(mutex_);
        // Swapped together, so cancel and the steps see this run's state.
        answers_ = answers;
        state_ = state;
    }

    std::vector<Step> steps;
    // The form fields step always comes first, and it is the only one started when nothing is
    // collected.
    steps.emplace_back([state, answers](Profiler& p) {
        state->storeFormFields(makeSupportDeskFormFields(*answers, p.environment_.systemRoot));
    });
    // An incident date adds the system report, journal, support files and application info steps.
    if (occuredDate_) {
        steps.emplace_back(&Profiler::writeSystemProfile);
        steps.emplace_back(&Profiler::collectUnifiedLogs);
        steps.emplace_back(&Profiler::gatherSupportFiles);
        steps.emplace_back(&Profiler::writeApplicationInfo);
    }
    if (!additionalFileURLs_.isEmpty()) {
        steps.emplace_back(&Profiler::copyAdditionalFiles);
    }
    // Set before any task starts, so an early step cannot bring it to zero.
    state->pending = static_cast<int>(steps.size());

    const RunLinks run{state, handle_, core_};
    auto* pool = QThreadPool::globalInstance();
    if (!state->collects) {
        pool->start([run, step = steps.front()] { runStep(run, step); });
        return;
    }
    // One task prepares the folder, then queues the steps, so each step starts with the folder in
    // place; the steps then run side by side in no set order.
    pool->start([run, pool, steps = std::move(steps)] {
        if (auto h = run.handle.lock()) {
            auto p = run.core.lock();
            h.reset();
            // While h is held, the handle's deleter still owns the core, so p is not null here.
            // When the caller has already let go, nothing is prepared, and the steps skip as well.
            p->prepareSupportFolder();
        }
        for (const auto& step : steps) {
            pool->start([run, step] { runStep(run, step); });
        }
    });
}

void Profiler::cancel() {
    // Acts on the current run's state; a later run gets a fresh, uncancelled one.
    auto s = state();
    // Visible to every step that starts from now on, before the clean-up waits for the others.
    s->setCancelled();
    // The wait runs on the serial queue, so cancel itself returns at once.
    s->cancellationQueue.async([s] {
        s->waitUntilIdle();
        removeCollected(s->files);
    });
}

void Profiler::deleteCollectedFiles() {
    // The paths are worked out now, including the placed archive's, from name_ and destination_.
    removeCollected({folder_, zipPath(), placesArchive() ? archivePath() : QString()});
}

void Profiler::prepareSupportFolder() {
    // folder_ is empty when no private folder could be had.
    if (folder_.isEmpty()) {
        return;
    }
    const auto folder = pathOf(folder_);
    std::error_code ec;
    // symlink_status does not follow links, so a link left at this name is removed rather than its
    // target; if the removal fails, nothing is made.
    if (fs::symlink_status(folder, ec).type() != fs::file_type::not_found) {
        fs::remove_all(folder, ec);
        if (ec) {
            return;
        }
    }
    fs::create_directories(folder.parent_path(), ec);
    // The folder holds logs and settings: the user's only.
    ::mkdir(folder.c_str(), 0700);
}

void Profiler::writeSystemProfile() {
    // An empty XML report counts as failure: it is logged and no file is written.
    const auto report = SystemReport(environment_.systemRoot).reportXML();
    if (report.isEmpty()) {
        logLine(1, QStringLiteral("Support archive: the system report could not be written as XML"));
        return;
    }
    writeInto(folder_, "SystemProfile.spx", report);
}

QDateTime Profiler::unifiedLogStartDate() const {
    if (!occuredDate_) {
        return {};
    }
    const auto& zone = environment_.timeZone;
    // Midnight in the environment's zone at the start of the day before the incident: an incident
    // late on some day gives the start of the previous day.
    return occuredDate_->toTimeZone(zone).date().addDays(-1).startOfDay(zone);
}

QString Profiler::unifiedLogArchiveName() const {
    // A fixed pattern in the environment's locale, so the folder name carries the start day.
    const auto day = environment_.locale.toString(unifiedLogStartDate().date(), QStringLiteral("yyyy-MM-dd"));
    return QStringLiteral("SystemLogs_%1.logarchive").arg(day);
}

void Profiler::collectUnifiedLogs() {
    if (!occuredDate_) {
        return;
    }
    const auto archive = pathOf(folder_) / unifiedLogArchiveName().toStdString();
    std::error_code ec;
    // The archive folder is made first; the journal file goes inside it.
    fs::create_directories(archive, ec);
    JournalExporter::Options options;
    options.journalProgram = environment_.journalProgram;
    options.extraArguments = environment_.journalArguments;
    options.escalation = environment_.escalation;
    options.pkexecProgram = environment_.pkexecProgram;
    options.limit = environment_.journalLimit;
    // The export polls stopRequested, so a cancel or a release ends it.
    options.shouldStop = [this] { return stopRequested(); };
    const auto result = JournalExporter::exportJournal(
        unifiedLogStartDate(), QString::fromStdString((archive / "journal.log").string()), options);
    // An export that keeps nothing leaves no empty folder behind.
    if (!result.kept) {
        fs::remove_all(archive, ec);
    }
    if (result.timedOut) {
        // The limit is divided by 1000 for seconds: a limit of 90000 is logged as 90 s.
        logLine(1, QStringLiteral("Support archive: the system journal took longer than %1 s and was stopped")
                       .arg(environment_.journalLimit.count() / 1000.0));
    } else if (result.exitStatus != 0 && !result.stopped) {
        // A failed exit is logged only when the export was not stopped, and not at all after a
        // timeout, which has its own message.
        logLine(1,
                QStringLiteral("Support archive: the system journal %1 (exit status %2): %3")
                    .arg(result.kept ? QStringLiteral("is incomplete") : QStringLiteral("was not collected"))
                    .arg(result.exitStatus)
                    .arg(result.errorText));
    }
}

// Returns the one path only if something exists there; an empty folder argument gives nothing.
Profiler::Paths Profiler::existingPath(const QString& folder, const QString& name) const {
    if (folder.isEmpty()) {
        return {};
    }
    const auto path = pathOf(folder) / name.toStdString();
    std::error_code ec;
    return fs::exists(path, ec) ? Paths{path} : Paths{};
}

Profiler::Paths Profiler::applicationSpecificFileURLs() const {
    Paths paths;
    // Taken from the run's answers, which hold support file paths only when an incident date was
    // given.
    for (const auto& path : answers()->supportFilePaths) {
        paths.push_back(pathOf(path));
    }
    return paths;
}

Profiler::Paths Profiler::systemLogFileURLs() const {
    if (!occuredDate_) {
        return {};
    }
    const auto& zone = environment_.timeZone;
    const QDate day = occuredDate_->toTimeZone(zone).date();
    // Half-open window, from the start of the day before the incident up to the start of the
    // incident's day, both in the environment's zone.
    const QDateTime lower = day.addDays(-1).startOfDay(zone);
    const QDateTime upper = day.startOfDay(zone);
    // rsyslog's names: the current file, then the rotated ones, plain and compressed.
    QStringList names{QStringLiteral("syslog")};
    // Nineteen names in all: the current file, syslog.1 to syslog.9, then syslog.1.gz to
    // syslog.9.gz.
    for (int i = 1; i <= 9; ++i) {
        names << QStringLiteral("syslog.%1").arg(i);
    }
    for (int i = 1; i <= 9; ++i) {
        names << QStringLiteral("syslog.%1.gz").arg(i);
    }
    Paths kept;
    const auto folder = fs::path(qrv::folders::systemLogsDir());
    for (const auto& name : names) {
        const auto path = folder / name.toStdString();
        struct stat st {};
        // A name that cannot be stat'ed, such as an absent file, is skipped.
        if (::stat(path.c_str(), &st) != 0) {
            continue;
        }
        const auto modified =
            QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
        // A file last written on the incident's own day falls outside the window.
        if (lower <= modified && modified < upper) {
            kept.push_back(path);
        }
    }
    return kept;
}

Profiler::Paths Profiler::crashLogFileURLs() const {
    Paths items;
    const Paths folders{pathOf(LocalCrashReporter::defaultReportsFolder()),
                        fs::path(qrv::folders::systemLogsDir()) / "DiagnosticReports"};
    for (const auto& folder : folders) {
        Paths found;
        std::error_code ec;
        // Every entry is kept, folders as well as files; an error at any point, including a
        // missing folder, drops that folder's whole list.
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            found.push_back(it->path());
        }
        if (!ec) {
            items.insert(items.end(), found.begin(), found.end());
        }
    }
    return items;
}

Profiler::Paths Profiler::userPreferenceFileURLs() const {
    Paths items;
    std::error_code ec;
    for (fs::directory_iterator it(qrv::folders::preferencesDir(), ec), end; !ec && it != end;
         it.increment(ec)) {
        // Only names with this prefix are kept, and an error while listing returns nothing at all.
        if (it->path().filename().string().starts_with("com.quorvelmedia")) {
            items.push_back(it->path());
        }
    }
    return ec ? Paths{} : items;
}

Profiler::Paths Profiler::guardedFolders() const {
    // Each copier in a run is built with this list as its guarded folders.
    return {fs::path(qrv::folders::userSupportDir()) / "keyrings"};
}

void Profiler::gatherSupportFiles() {
    // Nothing is gathered without a private folder.
    if (folder_.isEmpty()) {
        return;
    }
    std::error_code ec;
    // Made again in case preparing the folder failed; errors are ignored.
    fs::create_directories(pathOf(folder_), ec);
    const auto a = answers();
    const QString search = a->specificFilesSearchPath;
    using Filter = SupportFileCopier::Filter;
    struct Category {
        const char* name;
        Paths items;
        Filter filter;
        bool followLinks;
    };
    // Every source is evaluated before the first copy.
    const std::vector<Category> table{
        {"BMD Devices",
         existingPath(QString::fromStdString(qrv::folders::systemPreferencesDir()),
                      QStringLiteral("com.blackmagic-design.desktopvideo.prefspanel.plist")),
         Filter::Settings, true},
        {"AJA Devices",
         existingPath(QString::fromStdString(qrv::folders::preferencesDir()),
                      QStringLiteral("com.aja.devicesettings.plist")),
         Filter::Settings, true},
        {"Application Support", existingPath(search, a->folderNameForSpecificSupportFiles), Filter::None,
         true},
        {"Application Specifics", applicationSpecificFileURLs(), Filter::None, true},
        {"Streaming Presets", existingPath(search, QStringLiteral("Streaming Presets")), Filter::Presets,
         true},
        {"Stream Deck", existingPath(search, QStringLiteral("StreamDeck")), Filter::None, true},
        {"Actions", existingPath(search, QStringLiteral("Kestrano Video/Actions")), Filter::None, true},
        {"Crash Logs", crashLogFileURLs(), Filter::None, false},
        {"System Logs", systemLogFileURLs(), Filter::None, true},
        {"User Preferences", userPreferenceFileURLs(), Filter::Settings, false},
    };
    // Categories are copied one after another in table order, each under its own name in the
    // support folder.
    const SupportFileCopier copier(environment_.log, guardedFolders());
    for (const auto& category : table) {
        copier.placeItems(category.items, pathOf(folder_), QString::fromLatin1(category.name),
                          category.filter, category.followLinks);
    }
}

void Profiler::copyAdditionalFiles() {
    Paths items;
    for (const auto& url : additionalFileURLs_) {
        // Each URL becomes a local path; a URL that is not a local file becomes an empty path.
        items.push_back(pathOf(url.toLocalFile()));
    }
    const SupportFileCopier copier(environment_.log, guardedFolders());
    // No filter or link choice is given here, so the copier's defaults apply.
    copier.placeItems(items, pathOf(folder_), QStringLiteral("Additional files"));
}

void Profiler::writeApplicationInfo() {
    const auto a = answers();
    qrv::plist::Dict info;
    info.set("ApplicationName", a->bundleName.toStdString());
    info.set("Version", a->bundleVersion.toStdString());
    const qrv::plist::Value value(std::move(info));
    // Checked first, so a value that cannot be written as XML is logged instead of written.
    if (!qrv::plist::canWriteAsXML(value)) {
        logLine(1, QStringLiteral("Support archive: the application information cannot be written as XML"));
        return;
    }
    writeInto(folder_, "Application Info.plist", QByteArray::fromStdString(qrv::plist::toXML(value)));
}

std::optional<QUrl> Profiler::zipSupportFolder() {
    ZipTool::Options options;
    options.zipProgram = environment_.zipProgram;
    options.storedSuffixes = environment_.zipStoredSuffixes;
    options.shouldStop = [this] { return stopRequested(); };
    const auto result = ZipTool::zipFolderContents(folder_, zipPath(), options);
    switch (result.outcome) {
    // A stop is silent: the cancel or release that caused it handles the rest.
    case ZipTool::Outcome::Stopped:
        return std::nullopt;
    case ZipTool::Outcome::Failed:
        logLine(1, QStringLiteral("Support archive: zip failed (exit status %1): %2")
                       .arg(result.exitStatus)
                       .arg(result.errorText));
        return std::nullopt;
    // Warnings are logged, but the archive is kept and the run goes on.
    case ZipTool::Outcome::ArchivedWithWarnings:
        logLine(1, QStringLiteral("Support archive: some files could not be read: %1").arg(result.errorText));
        break;
    case ZipTool::Outcome::Archived:
        break;
    }
    // When placing fails, no archive is reported and the support folder is left in place.
    if (placesArchive() && !placeArchive()) {
        return std::nullopt;
    }
    std::error_code ec;
    // The folder is removed only once there is an archive; every failure path above leaves it for
    // the clean-up.
    fs::remove_all(pathOf(folder_), ec);
    return archiveURL();
}

QString Profiler::makeSupportFolderName(const Environment& environment) {
    const QString computer = SystemReport(environment.systemRoot).computerName();
    // With no services, the application part of the name is empty.
    const QString application =
        environment.services ? environment.services->applicationBundleName() : QString();
    // An injected random source, or else the system's.
    const auto random = environment.random ? environment.random : SupportFolderName::systemRandom();
    return SupportFolderName::make(environment.now().toTimeZone(environment.timeZone), computer, application,
                                   random);
}

Profiler::FormFields Profiler::makeSupportDeskFormFields(const Environment& environment) {
    // No date is given, so support file paths are not looked up; the fields need only name,
    // version, hardware and system version.
    return makeSupportDeskFormFields(ApplicationAnswers::from(environment.services, std::nullopt),
                                     environment.systemRoot);
}

Profiler::FormFields Profiler::makeSupportDeskFormFields(const ApplicationAnswers& answers,
                                                         const QString& systemRoot) {
    return SupportDeskFormFields::make(answers.bundleName, answers.bundleVersion,
                                       SystemReport(systemRoot).hardwareReportXML(), answers.systemVersion);
}
