/*
 * Routes log messages either to a delegate plus daily technical log files, or, before any delegate
 * exists, to standard error and a bounded replay buffer. Every logMessage variant funnels into
 * logWithInfoDict, which hands file writes to the technical serial queue. There,
 * writeTechnicalLogLine filters by level, folds repeats, writes through appendToFile and starts
 * cleanup when it switches to a new file. The folder, prefix and level under stateMutex_ are
 * changed after construction only by tasks on that queue, so setters and defaults changes take
 * effect in order with pending writes. Shown level-0 messages also raise a notification once
 * authorization has been granted.
 */
#include "QRVLogController.h"

#include "AtomicFile.h"
#include "Folders.h"
#include "UserDefaults.h"
#include "Uuid.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QThreadPool>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kTechnicalLogFolderPath = QStringLiteral("technicalLogFolderPath");
const QString kTechnicalLogLevel = QStringLiteral("technicalLogLevel");
const QString kWarningNotification = QStringLiteral("WarningNotification");
constexpr int kOrigin = 7;

// One message is one line: line breaks inside it are written as the two characters \r, \n so
// no text can forge a line of its own.
QString escapeLineBreaks(const QString& text) {
    // Fast path: text without CR or LF is returned as is, without a copy.
    if (!text.contains(u'\r') && !text.contains(u'\n')) {
        return text;
    }
    QString out = text;
    out.replace(u'\r', QStringLiteral("\\r"));
    out.replace(u'\n', QStringLiteral("\\n"));
    return out;
}

QString joinPath(const QString& folder, const QString& name) {
    return QString::fromStdString(qrv::folders::join(folder.toStdString(), name.toStdString()));
}

// Builds the fold marker that closes a run of identical messages; count 1 gives "repeated 1 time",
// count 3 gives "repeated 3 times". It carries the stamp of the line that ends the run, not of the
// repeated ones.
QByteArray repeatLine(const QByteArray& stamp, quint64 count) {
    return "\t" + stamp + "\t\t--- last message repeated " + QByteArray::number(count) +
           (count >= 2 ? " times" : " time") + " ---\r\n";
}

// The file being written is never removed, whatever the clock says.
void cleanupFolder(const QString& folder, const QString& prefix, const QDateTime& now,
                   const QString& currentFile) {
    if (folder.isEmpty()) {
        return;
    }
    // Anchored so only whole names match: the escaped prefix, a yyyy-MM-dd day, an optional
    // "_name" without slashes, then ".log". This covers both the daily technical files and
    // logSimpleMessage's files.
    const QRegularExpression ownName(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(prefix) + QStringLiteral("\\d{4}-\\d{2}-\\d{2}(_[^/]*)?\\.log")));
    std::error_code ec;
    // Errors opening or advancing the iterator end the loop quietly, so a missing or unreadable
    // folder just deletes nothing.
    std::filesystem::directory_iterator it(folder.toStdString(), ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto name = QString::fromStdString(it->path().filename().string());
        if (!ownName.match(name).hasMatch() || QString::fromStdString(it->path().string()) == currentFile) {
            continue;
        }
        std::error_code statError;
        // symlink_status is used so a link named like a log file is skipped, not followed; a stat
        // error also skips the entry.
        if (!std::filesystem::is_regular_file(it->symlink_status(statError)) || statError) {
            continue;
        }
        const QFileInfo info(QString::fromStdString(it->path().string()));
        // Birth time is preferred; where it is not reported, the modification time stands in, and
        // a file with neither is kept.
        QDateTime created = info.birthTime();
        if (!created.isValid()) {
            created = info.lastModified();
        }
        // maximumFileAgeSeconds is 30 × 86400, so a file created 30 days and one second before now
        // goes, while one exactly 30 days old stays.
        if (created.isValid() && created.secsTo(now) > QRVLogController::maximumFileAgeSeconds) {
            // The folder may be shared: another user's file under such a name is theirs.
            qrv::files::removeFileOfMine(it->path().string());
        }
    }
}

} // namespace

QRVLogController::QRVLogController(const Bundle& bundle, UserDefaults& defaults,
                                   std::shared_ptr<UserNotificationCenter> notifier, Clock clock)
    : clock_(std::move(clock)), defaults_(defaults), notifier_(std::move(notifier)) {
    // Registered before the level is read below, so that read falls back to 2.
    defaults_.registerDefaults({{kTechnicalLogLevel, 2}});
    // The bundle name plus a space starts every file name; a name "Player" gives "Player
    // yyyy-MM-dd.log".
    logPrefix_ = bundle.stringForInfoDictionaryKey(QStringLiteral("CFBundleName")) + u' ';
    folderPath_ = defaults_.stringForKey(kTechnicalLogFolderPath);
    level_ = defaults_.integerForKey(kTechnicalLogLevel);
    // The new values are applied on the log's queue, in order with the writes.
    QObject::connect(
        &defaults_, &UserDefaults::changed, &defaultsObserver_,
        [this](const QString& key) {
            // The direct connection runs this on whichever thread emits changed, so the value is
            // read at once and only the assignment is deferred to the queue. defaultsObserver_ as
            // context ends the connection when the controller is destroyed.
            if (key == kTechnicalLogFolderPath) {
                const QString path = defaults_.stringForKey(key);
                technicalLogQueue_.async([this, path] {
                    {
                        std::lock_guard lock(stateMutex_);
                        // A new folder re-arms the one-shot failure report, so the first failed
                        // write into it is announced again.
                        logIfFailedToBeWritten_ = true;
                        folderPath_ = path;
                    }
                    writeToConsole(QStringLiteral("New technical log path %1").arg(path));
                });
            } else if (key == kTechnicalLogLevel) {
                const qlonglong level = defaults_.integerForKey(key);
                technicalLogQueue_.async([this, level] {
                    {
                        std::lock_guard lock(stateMutex_);
                        level_ = level;
                    }
                    writeToConsole(QStringLiteral("New Technical Log level %1").arg(level));
                });
            }
        },
        Qt::DirectConnection);
    checkForNotificationAuthorization();
}

QRVLogController::~QRVLogController() {
    // Disconnected before flush so no defaults change can queue new tasks while the destructor
    // waits for the queues to drain.
    QObject::disconnect(&defaults_, nullptr, &defaultsObserver_, nullptr);
    flush();
}

QRVLogController& QRVLogController::sharedLogController() {
    // Created with new and never deleted, so the shared log survives static destruction, and its
    // destructor with its final flush does not run at exit.
    static QRVLogController* shared =
        new QRVLogController(Bundle::mainBundle(), UserDefaults::standardUserDefaults(),
                             UserNotificationCenter::currentNotificationCenter());
    return *shared;
}

QDateTime QRVLogController::now() const {
    // An injected clock replaces system time for stamps, day file names and cleanup age.
    return clock_ ? clock_() : QDateTime::currentDateTime();
}

void QRVLogController::logMessage(const QString& message, qlonglong level, bool show) {
    logMessage(message, level, std::nullopt, std::nullopt, show);
}

void QRVLogController::logMessage(const QString& message, qlonglong level,
                                  const std::optional<QString>& userNotificationTitle,
                                  const std::optional<QString>& userNotificationCategory, bool show) {
    // Only a null string is dropped; an empty, non-null message is still logged.
    if (message.isNull()) {
        return;
    }
    // Keys other than message, level, show and the two notification ones are not read by
    // logWithInfoDict; they reach only the delegate's displayLogWithInfoDict.
    QVariantMap info{
        {QStringLiteral("message"), message},    {QStringLiteral("origin"), kOrigin},
        {QStringLiteral("level"), level},        {QStringLiteral("show"), show},
        {QStringLiteral("notifyRemotes"), true}, {QStringLiteral("source_unique_id"), QString()},
    };
    if (userNotificationTitle) {
        info.insert(QStringLiteral("userNotificationTitle"), *userNotificationTitle);
    }
    if (userNotificationCategory) {
        info.insert(QStringLiteral("userNotificationCategory"), *userNotificationCategory);
    }
    logWithInfoDict(info);
}

void QRVLogController::logMessageWithLevel(qlonglong level, bool show, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Follows printf rules; the header's format attribute lets GCC-compatible compilers check the
    // arguments.
    const QString text = QString::vasprintf(format, args);
    va_end(args);
    logMessage(text, level, show);
}

void QRVLogController::logMessageWithDocumentName(const QString& message, const QString& documentName,
                                                  qlonglong level, bool show, bool) {
    if (documentName.isEmpty()) {
        logMessage(message, level, show);
        return;
    }
    // Message "Saved" with document "Intro" gives "Saved (Document: Intro)".
    logMessage(QStringLiteral("%1 (Document: %2)").arg(message, documentName), level, show);
}

void QRVLogController::logWithInfoDict(const QVariantMap& info) {
    const bool show = info.value(QStringLiteral("show")).toBool();
    const qlonglong level = info.value(QStringLiteral("level")).toLongLong();
    const QString message = info.value(QStringLiteral("message")).toString();
    {
        // delegateMutex_ is recursive, so a delegate that logs from inside displayLogWithInfoDict
        // on the same thread re-enters here without deadlock. Holding it keeps setLogDelegate from
        // swapping the delegate mid-call.
        std::unique_lock lock(delegateMutex_);
        if (delegate_) {
            // displayLogMessage is tried only when displayLogWithInfoDict reports it is not
            // implemented. The file write below happens whether or not anything is shown, with
            // levels 0 and 1 marked as problems.
            if (show && !delegate_->displayLogWithInfoDict(info)) {
                delegate_->displayLogMessage(message, level);
            }
            writeStringToTechnicalLog(message, level < 2, level, show);
        } else {
            // Released early so a concurrent setLogDelegate is not held up by buffering and the
            // console write.
            lock.unlock();
            {
                std::lock_guard bufferLock(bufferMutex_);
                // buffer_ is nullopt once a delegate has taken it, so from then on messages logged
                // without a delegate go only to standard error.
                if (buffer_) {
                    // Drops the oldest entries so at most bufferCapacity (20) remain; the 21st
                    // message pushes out the first.
                    while (buffer_->size() >= bufferCapacity) {
                        buffer_->pop_front();
                    }
                    buffer_->push_back({message, level, show});
                }
            }
            writeToConsole(message);
        }
    }
    // Only shown level-0 messages notify, with or without a delegate. The title falls back to
    // "Critical Error", and an absent category becomes an empty string, which
    // displayNotificationWithTitle maps to WarningNotification.
    if (level == 0 && show) {
        const auto title = info.value(QStringLiteral("userNotificationTitle"));
        displayNotificationWithTitle(title.isValid() ? title.toString() : QStringLiteral("Critical Error"),
                                     message,
                                     info.value(QStringLiteral("userNotificationCategory")).toString());
    }
}

void QRVLogController::setLogDelegate(QRVLogControllerDelegate* delegate) {
    std::optional<std::deque<BufferedEntry>> replay;
    {
        std::lock_guard lock(delegateMutex_);
        delegate_ = delegate;
        if (delegate) {
            std::lock_guard bufferLock(bufferMutex_);
            // Moving an optional leaves it engaged with a moved-from deque, hence the reset. Both
            // locks are held, so nothing can be buffered between the move and the reset. Setting
            // nullptr leaves the buffer as it is.
            replay = std::move(buffer_);
            buffer_.reset();
        }
    }
    // Replayed after the lock is released: each entry takes the delegate path on its own.
    if (replay) {
        for (const auto& entry : *replay) {
            // Going through logMessage sends each entry to the new delegate and the technical log,
            // with a timestamp taken at replay rather than at the original call.
            logMessage(entry.message, entry.level, entry.show);
        }
    }
}

QRVLogControllerDelegate* QRVLogController::currentDelegate() {
    std::lock_guard lock(delegateMutex_);
    return delegate_;
}

void QRVLogController::writeStringToTechnicalLog(const QString& text, bool isProblem, qlonglong level,
                                                 bool show, bool) {
    // The time is taken on the caller's thread, so a line queued behind others keeps the moment it
    // was logged.
    const QDateTime d = now();
    technicalLogQueue_.async(
        [this, text, isProblem, level, show, d] { writeTechnicalLogLine(text, isProblem, level, show, d); });
}

const QRVLogController::Stamp& QRVLogController::stampFor(const QDateTime& d) {
    const qint64 second = d.toSecsSinceEpoch();
    // Formatting runs only when the second changes; 500 lines within one second format the date
    // once. Stamp.second starts at the smallest qint64, so the first call formats.
    if (second != stamp_.second) {
        const QDateTime local = d.toLocalTime();
        const QLocale c = QLocale::c();
        stamp_.second = second;
        // The C locale keeps weekday names and digits fixed whatever the user's locale.
        stamp_.line = c.toString(local, QStringLiteral("yyyy-MM-dd\tHH:mm:ss\tdddd")).toUtf8();
        stamp_.day = c.toString(local, QStringLiteral("yyyy-MM-dd"));
    }
    return stamp_;
}

void QRVLogController::writeTechnicalLogLine(const QString& text, bool isProblem, qlonglong level, bool show,
                                             const QDateTime& d) {
    std::unique_lock lock(stateMutex_);
    // Lower numbers are more severe: with level_ 2, levels 0 to 2 are written and 3 is dropped. An
    // empty folder turns the file log off.
    if (level > level_ || folderPath_.isEmpty()) {
        return;
    }
    const Stamp& stamp = stampFor(d);
    QByteArray line;
    line.reserve(text.size() + 48);
    // Layout: optional "!", tab, date, time, weekday, two tabs, text, CRLF.
    if (isProblem) {
        line += '!';
    }
    line += '\t';
    line += stamp.line;
    line += "\t\t";
    line += escapeLineBreaks(text).toUtf8();
    line += "\r\n";

    const QString path = joinPath(folderPath_, logPrefix_ + stamp.day + QStringLiteral(".log"));
    // Same file as the last write: an identical text is only counted. After "A" was written, two
    // more "A" raise repeatCount_ to 2 and write nothing; a following "B" is written after a
    // "repeated 2 times" marker.
    if (lastFilePath_ && *lastFilePath_ == path) {
        if (lastMessage_ && *lastMessage_ == text) {
            ++repeatCount_;
            return;
        }
        if (repeatCount_ > 0) {
            line.prepend(repeatLine(stamp.line, repeatCount_));
            repeatCount_ = 0;
        }
        lastMessage_ = text;
    } else {
        // A new file, after a day, folder or prefix change or on the first write: a pending fold
        // marker goes to the old file so its count is kept, and folding starts over.
        if (repeatCount_ > 0 && lastFilePath_) {
            appendToFile(*lastFilePath_, repeatLine(stamp.line, repeatCount_));
        }
        repeatCount_ = 0;
        lastMessage_.reset();
        lastFilePath_ = path;
        // The delegate is asked without the state lock: it may read the log's properties.
        lock.unlock();
        QString initial;
        if (auto* delegate = currentDelegate()) {
            initial = delegate->initialLogMessage();
        }
        if (!initial.isEmpty()) {
            // The delegate's opening line goes before the first message with the same stamp, and
            // is escaped like any message.
            line.prepend("\t" + stamp.line + "\t\t" + escapeLineBreaks(initial).toUtf8() + "\r\n");
        }
        // Cleanup starts once per file switch, not per line, and runs on the global thread pool.
        if (canCleanup_) {
            startCleanupInBackground();
        }
        lock.lock();
    }
    // Only the first failure is reported until a folder change through the defaults re-arms the
    // flag; setTechnicalLogFolderPath does not re-arm it.
    if (!appendToFile(path, line) && logIfFailedToBeWritten_) {
        logIfFailedToBeWritten_ = false;
        // Released because reportWriteFailure calls technicalLogFolderPath(), which locks the
        // non-recursive stateMutex_ again.
        lock.unlock();
        reportWriteFailure(show);
    }
}

bool QRVLogController::appendToFile(const QString& path, const QByteArray& bytes) const {
    const QByteArray native = QFile::encodeName(path);
    if (native.size() > maximumPathBytes) {
        // Too long for the system's paths: neither written nor reported.
        return true;
    }
    // The log's folder may be one that others write to: a link at the file's name is never
    // followed, a FIFO cannot stall the writer, and only a file of this user's alone (not
    // another's, not a second name of some other file of the user's) takes the lines.
    const int fd =
        ::open(native.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    // fstat on the descriptor checks the file actually opened, not whatever the name may point to
    // later.
    if (::fstat(fd, &st) != 0 || !qrv::files::isRegularFileOfMineAlone(st)) {
        ::close(fd);
        return false;
    }
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    // Loops because write may take fewer bytes than asked; EINTR retries, and any other error
    // gives up the rest.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        p += n;
        left -= n;
    }
    ::close(fd);
    return true;
}

void QRVLogController::reportWriteFailure(bool show) {
    const QString text =
        QStringLiteral("Error: Failed to write technical logs to '%1'").arg(technicalLogFolderPath());
    writeToConsole(text);
    if (auto* delegate = currentDelegate()) {
        // Sent as a level-0 dictionary straight to the delegate, bypassing logWithInfoDict, so it
        // is neither written to the failing file again nor turned into a notification.
        delegate->displayLogWithInfoDict({
            {QStringLiteral("message"), text},
            {QStringLiteral("origin"), kOrigin},
            {QStringLiteral("identifier"), QString()},
            {QStringLiteral("level"), 0},
            {QStringLiteral("show"), show},
            {QStringLiteral("notifyRemotes"), false},
            {QStringLiteral("sourceUniqueID"), QString()},
        });
    }
}

void QRVLogController::startCleanupInBackground() {
    // Copies let the pool task run without the controller. These fields are changed after
    // construction only by queue tasks, and this runs on that queue.
    const QString folder = folderPath_;
    const QString prefix = logPrefix_;
    const QDateTime at = now();
    const QString current = lastFilePath_.value_or(QString());
    QThreadPool::globalInstance()->start(
        [folder, prefix, at, current] { cleanupFolder(folder, prefix, at, current); }, -1);
}

void QRVLogController::cleanupOldTechnicalLogFiles() {
    // Runs synchronously on the caller's thread, unlike the automatic cleanup, and spares the file
    // last written.
    cleanupFolder(technicalLogFolderPath(), logPrefix(), now(),
                  lastTechnicalLogFilePath().value_or(QString()));
}

void QRVLogController::setCanCleanupOldTechnicalLogFiles(bool value) {
    // canCleanup_ is atomic because it is read on the log's queue but may be set from any thread.
    canCleanup_ = value;
}

void QRVLogController::logSimpleMessage(const QString& text, const QString& name) {
    simpleLogWriterQueue_.async([this, text, name] {
        // Time, folder and prefix are read when the task runs, not at the call. These lines end in
        // LF only, and identical messages are not folded.
        const QDateTime local = now().toLocalTime();
        const QLocale c = QLocale::c();
        QString folder, prefix;
        {
            std::lock_guard lock(stateMutex_);
            folder = folderPath_;
            prefix = logPrefix_;
        }
        if (folder.isEmpty()) {
            return;
        }
        const QString path = joinPath(
            folder,
            QStringLiteral("%1%2_%3.log").arg(prefix, c.toString(local, QStringLiteral("yyyy-MM-dd")), name));
        const QString line = c.toString(local, QStringLiteral("yyyy-MM-dd\tHH:mm:ss\t")) + u'\t' +
                             escapeLineBreaks(text) + u'\n';
        // Uses the same link and ownership checks as the technical log; a failure here is not
        // reported.
        appendToFile(path, line.toUtf8());
    });
}

void QRVLogController::displayNotificationWithTitle(const QString& title, const QString& message,
                                                    const QString& categoryIdentifier) {
    // The flag is false until the authorization answer stores true, so notifications raised right
    // after construction are dropped.
    if (!notificationsAllowed_->load() || !notifier_) {
        return;
    }
    notifier_->addNotificationRequest(
        {QString::fromStdString(qrv::makeUUID()), title, message,
         categoryIdentifier.isEmpty() ? kWarningNotification : categoryIdentifier});
}

void QRVLogController::checkForNotificationAuthorization() {
    if (!notifier_) {
        return;
    }
    // The answer arrives on the main thread later; nothing waits for it.
    auto allowed = notificationsAllowed_;
    // The callbacks capture shared copies of the flag and the centre, not this, so an answer
    // arriving after the controller is gone still writes to a live flag.
    auto notifier = notifier_;
    notifier_->getNotificationSettings([allowed, notifier](NotificationAuthorizationStatus status) {
        switch (status) {
        case NotificationAuthorizationStatus::Authorized:
        case NotificationAuthorizationStatus::Provisional:
            allowed->store(true);
            return;
        case NotificationAuthorizationStatus::Denied:
            allowed->store(false);
            return;
        case NotificationAuthorizationStatus::NotDetermined:
            // NotDetermined asks the user, and the flag follows the answer: false when declined.
            notifier->requestAuthorization([allowed](bool granted) { allowed->store(granted); });
            return;
        }
    });
}

void QRVLogController::flush() {
    // Each sync with an empty task returns once everything queued earlier on that queue has run;
    // the technical queue is drained first.
    technicalLogQueue_.sync([] {});
    simpleLogWriterQueue_.sync([] {});
}

QString QRVLogController::logPrefix() const {
    std::lock_guard lock(stateMutex_);
    return logPrefix_;
}

void QRVLogController::setLogPrefix(const QString& prefix) {
    // A getter called right after a setter may return the old value until the queue reaches this
    // task; lines queued before it still use the old prefix.
    technicalLogQueue_.async([this, prefix] {
        std::lock_guard lock(stateMutex_);
        logPrefix_ = prefix;
    });
}

QString QRVLogController::technicalLogFolderPath() const {
    std::lock_guard lock(stateMutex_);
    return folderPath_;
}

void QRVLogController::setTechnicalLogFolderPath(const QString& path) {
    technicalLogQueue_.async([this, path] {
        std::lock_guard lock(stateMutex_);
        folderPath_ = path;
    });
}

qlonglong QRVLogController::technicalLogLevel() const {
    std::lock_guard lock(stateMutex_);
    return level_;
}

void QRVLogController::setTechnicalLogLevel(qlonglong level) {
    technicalLogQueue_.async([this, level] {
        std::lock_guard lock(stateMutex_);
        level_ = level;
    });
}

std::optional<QString> QRVLogController::lastTechnicalLogFilePath() const {
    std::lock_guard lock(stateMutex_);
    return lastFilePath_;
}

std::optional<QString> QRVLogController::lastTechnicalLogMessage() const {
    std::lock_guard lock(stateMutex_);
    return lastMessage_;
}

void QRVLogController::writeToConsole(const QString& text) {
    // Escaped like file lines, so one message stays one line on standard error too.
    const QByteArray bytes = escapeLineBreaks(text).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}
