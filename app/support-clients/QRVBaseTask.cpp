/*
 * Keeps the task's observable state. Each plain setter checks that it runs on the main thread,
 * stores the value and emits its signal, while the asynchronous setters queue calls to those same
 * setters onto the application object's thread and keep the task alive through shared_from_this
 * until they run.
 */
#include "QRVBaseTask.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// Passes when no application object exists yet, and does nothing at all in builds where Q_ASSERT
// is compiled out.
void assertMainThread() {
    Q_ASSERT(QCoreApplication::instance() == nullptr ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
}

} // namespace

QRVBaseTask::QRVBaseTask(const QString& name) : taskName_(name), taskStatusString_(QStringLiteral("")) {}

QRVBaseTask::~QRVBaseTask() = default;

void QRVBaseTask::setShouldCancel(bool value) {
    assertMainThread();
    shouldCancel_.store(value);
    emit shouldCancelChanged(value);
}

void QRVBaseTask::setTaskStatus(int value) {
    assertMainThread();
    taskStatus_ = value;
    emit taskStatusChanged(value);
    // isBusy and the status image are derived from the status, so they are notified together with
    // it.
    emit isBusyChanged(isBusy());
    emit statusImageChanged();
}

void QRVBaseTask::setTaskName(const QString& value) {
    assertMainThread();
    taskName_ = value;
    emit taskNameChanged(value);
}

void QRVBaseTask::setTaskStatusString(const QString& value) {
    assertMainThread();
    taskStatusString_ = value;
    emit taskStatusStringChanged(value);
}

void QRVBaseTask::setTaskRequiresProgress(bool value) {
    assertMainThread();
    taskRequiresProgress_ = value;
    emit taskRequiresProgressChanged(value);
}

void QRVBaseTask::setTaskProgressRatio(float value) {
    assertMainThread();
    taskProgressRatio_ = value;
    emit taskProgressRatioChanged(value);
}

void QRVBaseTask::setError(const std::optional<qrv::Error>& value) {
    assertMainThread();
    error_ = value;
    emit errorChanged();
}

// shared_from_this needs the task to be owned by a std::shared_ptr already; otherwise it throws
// std::bad_weak_ptr. The lambda runs in the application object's thread, which is the main thread.
template <typename Apply> void QRVBaseTask::onMainThread(Apply apply) {
    // The block holds the task, so a task released meanwhile still takes the change.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [self = shared_from_this(), apply] { apply(*self); },
        Qt::QueuedConnection);
}

void QRVBaseTask::setStatusAsynchronouslyTo(int status, const QString& description) {
    // Both changes happen in one queued call, status first, so no event turn sees the new status
    // with the old text.
    onMainThread([status, description](QRVBaseTask& task) {
        task.setTaskStatus(status);
        task.setTaskStatusString(description);
    });
}

void QRVBaseTask::setRequiresProgressAsynchronouslyTo(bool value) {
    onMainThread([value](QRVBaseTask& task) { task.setTaskRequiresProgress(value); });
}

void QRVBaseTask::setProgressAsynchronouslyTo(float value) {
    onMainThread([value](QRVBaseTask& task) { task.setTaskProgressRatio(value); });
}

QIcon QRVBaseTask::statusImage() const {
    switch (taskStatus_) {
    case finished:
        return QIcon(QStringLiteral(":/images/NewCheckmark.svg"));
    case failed:
        return QIcon(QStringLiteral(":/images/NewCross.svg"));
    default:
        // Not started, running and any other value have no image.
        return {};
    }
}

QString QRVBaseTask::errorDescription() const {
    return error_ ? QString::fromStdString(error_->description) : QString();
}
