#pragma once

#include "Error.h"

#include <QIcon>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

// Long-running background work whose state an interface shows while it runs. Held by a
// std::shared_ptr and used on the main thread; work on other threads publishes its state
// through the three asynchronous setters, which apply the change on the main thread.
//
// Every plain setter notifies on each call, changed or not, so that an observer sees every
// write as the interface expects. Plain setters belong to the main thread.
class QRVBaseTask : public QObject, public std::enable_shared_from_this<QRVBaseTask> {
    Q_OBJECT
    Q_PROPERTY(bool shouldCancel READ shouldCancel WRITE setShouldCancel NOTIFY shouldCancelChanged)
    Q_PROPERTY(int taskStatus READ taskStatus WRITE setTaskStatus NOTIFY taskStatusChanged)
    Q_PROPERTY(QString taskName READ taskName WRITE setTaskName NOTIFY taskNameChanged)
    Q_PROPERTY(QString taskStatusString READ taskStatusString WRITE setTaskStatusString NOTIFY
                   taskStatusStringChanged)
    Q_PROPERTY(bool taskRequiresProgress READ taskRequiresProgress WRITE setTaskRequiresProgress NOTIFY
                   taskRequiresProgressChanged)
    Q_PROPERTY(float taskProgressRatio READ taskProgressRatio WRITE setTaskProgressRatio NOTIFY
                   taskProgressRatioChanged)
    Q_PROPERTY(std::optional<qrv::Error> error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(QIcon statusImage READ statusImage NOTIFY statusImageChanged)
    Q_PROPERTY(QString errorDescription READ errorDescription NOTIFY errorChanged)

public:
    // 0 not started, 1 running, 2 finished, 3 failed or cancelled.
    enum Status : int { notStarted = 0, running = 1, finished = 2, failed = 3 };

    explicit QRVBaseTask(const QString& name);
    ~QRVBaseTask() override;

    // Read from any thread: work in flight polls it.
    bool shouldCancel() const { return shouldCancel_.load(); }
    void setShouldCancel(bool value);
    int taskStatus() const { return taskStatus_; }
    void setTaskStatus(int value);
    QString taskName() const { return taskName_; }
    void setTaskName(const QString& value);
    QString taskStatusString() const { return taskStatusString_; }
    void setTaskStatusString(const QString& value);
    bool taskRequiresProgress() const { return taskRequiresProgress_; }
    void setTaskRequiresProgress(bool value);
    float taskProgressRatio() const { return taskProgressRatio_; }
    void setTaskProgressRatio(float value);
    std::optional<qrv::Error> error() const { return error_; }
    void setError(const std::optional<qrv::Error>& value);

    // From any thread; applied on the main thread in call order, the task kept alive until then.
    void setStatusAsynchronouslyTo(int status, const QString& description);
    void setRequiresProgressAsynchronouslyTo(bool value);
    void setProgressAsynchronouslyTo(float value);

    // ":/images/NewCheckmark.svg" for status 2, ":/images/NewCross.svg" for 3, else a null icon.
    QIcon statusImage() const;
    bool isBusy() const { return taskStatus_ == running; }
    // The error's description, empty without an error.
    QString errorDescription() const;

signals:
    void shouldCancelChanged(bool shouldCancel);
    void taskStatusChanged(int taskStatus);
    void taskNameChanged(const QString& taskName);
    void taskStatusStringChanged(const QString& taskStatusString);
    void taskRequiresProgressChanged(bool taskRequiresProgress);
    void taskProgressRatioChanged(float taskProgressRatio);
    void errorChanged();
    void isBusyChanged(bool isBusy);
    void statusImageChanged();

private:
    template <typename Apply> void onMainThread(Apply apply);

    std::atomic<bool> shouldCancel_{false};
    int taskStatus_ = notStarted;
    QString taskName_;
    QString taskStatusString_;
    bool taskRequiresProgress_ = false;
    float taskProgressRatio_ = 0.0F;
    std::optional<qrv::Error> error_;
};
