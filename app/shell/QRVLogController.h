#pragma once

#include "Bundle.h"
#include "SerialQueue.h"
#include "UserNotificationCenter.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class UserDefaults;

// Receives the technical log. Every operation is optional: the defaults say "not implemented".
class QRVLogControllerDelegate {
public:
    virtual ~QRVLogControllerDelegate() = default;
    // Shows a message the caller asked to show; false when not implemented.
    virtual bool displayLogWithInfoDict(const QVariantMap&) { return false; }
    // Used when displayLogWithInfoDict is not implemented; false when not implemented either.
    virtual bool displayLogMessage(const QString&, qlonglong) { return false; }
    // The first line of every new log file; empty for none. Called on the log's queue.
    virtual QString initialLogMessage() { return {}; }
};

// The technical log: tab-separated lines in one file per day ("<prefix>yyyy-MM-dd.log") while a
// delegate is set, repeated messages folded, files older than 30 days deleted. Without a
// delegate, messages go to standard error and into a buffer of the last 20, replayed when a
// delegate arrives. Any thread may log; the files are written on "com.quorvelmedia.technicalLog".
class QRVLogController {
public:
    using Clock = std::function<QDateTime()>;
    static constexpr int bufferCapacity = 20;
    static constexpr qint64 maximumFileAgeSeconds = 2592000;
    static constexpr int maximumPathBytes = 1024;

    // Registers technicalLogLevel = 2, reads the folder and level from defaults, observes both
    // and asks whether notifications may be shown (the answer arrives later).
    QRVLogController(const Bundle& bundle, UserDefaults& defaults,
                     std::shared_ptr<UserNotificationCenter> notifier, Clock clock = {});
    // Finishes every queued write.
    ~QRVLogController();
    QRVLogController(const QRVLogController&) = delete;
    QRVLogController& operator=(const QRVLogController&) = delete;

    // The process's log on the program's bundle, standard defaults and notification centre.
    static QRVLogController& sharedLogController();

    void logMessage(const QString& message, qlonglong level, bool show);
    void logMessage(const QString& message, qlonglong level,
                    const std::optional<QString>& userNotificationTitle,
                    const std::optional<QString>& userNotificationCategory, bool show);
    void logMessageWithLevel(qlonglong level, bool show, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 4, 5)))
#endif
        ;
    void logMessageWithDocumentName(const QString& message, const QString& documentName, qlonglong level,
                                    bool show, bool notifyRemotes = true);
    void logWithInfoDict(const QVariantMap& info);
    // Appends "<date>\t<time>\t\t<text>\n" to "<prefix>yyyy-MM-dd_<name>.log" in the log folder.
    void logSimpleMessage(const QString& text, const QString& name);
    void writeStringToTechnicalLog(const QString& text, bool isProblem, qlonglong level, bool show,
                                   bool logInConsole = true);

    // The delegate must stay alive until it is replaced and flush() has returned.
    void setLogDelegate(QRVLogControllerDelegate* delegate);
    void setCanCleanupOldTechnicalLogFiles(bool value);
    // Deletes the log's own files (regular files named "<prefix>yyyy-MM-dd.log" or
    // "<prefix>yyyy-MM-dd_<name>.log") created more than 30 days before the clock's now.
    void cleanupOldTechnicalLogFiles();

    void displayNotificationWithTitle(const QString& title, const QString& message,
                                      const QString& categoryIdentifier = {});
    void checkForNotificationAuthorization();
    bool canDisplayNotifications() const {
        return notificationsAllowed_->load();
    }

    // Waits until every write queued so far is done. Not from the log's own queues.
    void flush();

    // Setters apply on the log's queue, after the writes already queued.
    QString logPrefix() const;
    void setLogPrefix(const QString& prefix);
    QString technicalLogFolderPath() const;
    void setTechnicalLogFolderPath(const QString& path);
    qlonglong technicalLogLevel() const;
    void setTechnicalLogLevel(qlonglong level);
    std::optional<QString> lastTechnicalLogFilePath() const;
    std::optional<QString> lastTechnicalLogMessage() const;

private:
    struct BufferedEntry {
        QString message;
        qlonglong level;
        bool show;
    };
    struct Stamp {
        qint64 second = std::numeric_limits<qint64>::min();
        QByteArray line; // "yyyy-MM-dd\tHH:mm:ss\tdddd"
        QString day;     // "yyyy-MM-dd"
    };

    QDateTime now() const;
    void writeTechnicalLogLine(const QString& text, bool isProblem, qlonglong level, bool show,
                               const QDateTime& d);
    const Stamp& stampFor(const QDateTime& d);
    bool appendToFile(const QString& path, const QByteArray& bytes) const;
    void reportWriteFailure(bool show);
    void startCleanupInBackground();
    QRVLogControllerDelegate* currentDelegate();
    static void writeToConsole(const QString& text);

    Clock clock_;
    UserDefaults& defaults_;
    std::shared_ptr<UserNotificationCenter> notifier_;
    std::shared_ptr<std::atomic<bool>> notificationsAllowed_ = std::make_shared<std::atomic<bool>>(false);

    std::recursive_mutex delegateMutex_;
    QRVLogControllerDelegate* delegate_ = nullptr;

    std::mutex bufferMutex_;
    std::optional<std::deque<BufferedEntry>> buffer_{std::in_place};

    // Writer state: changed on the technical-log queue, read by the getters.
    mutable std::mutex stateMutex_;
    QString logPrefix_;
    QString folderPath_;
    qlonglong level_ = 2;
    std::optional<QString> lastFilePath_;
    std::optional<QString> lastMessage_;
    quint64 repeatCount_ = 0;
    bool logIfFailedToBeWritten_ = true;
    std::atomic<bool> canCleanup_{true};
    Stamp stamp_;

    QObject defaultsObserver_;
    // Last: destroyed first, so their remaining tasks still find the state above.
    qrv::SerialQueue simpleLogWriterQueue_{"com.quorvelmedia.simpleLogWriterQueue"};
    qrv::SerialQueue technicalLogQueue_{"com.quorvelmedia.technicalLog"};
};
