#pragma once

#include "QRVBackblazeUploadTask.h"

#include <QObject>

#include <memory>

// One running upload as views see it: the task's progress ratio republished as a double.
// Two wrappers are the same item exactly when they are the same object.
class QRVBackblazeUploadTaskWrapper : public QObject {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)

public:
    explicit QRVBackblazeUploadTaskWrapper(std::shared_ptr<QRVBackblazeUploadTask> task);
    ~QRVBackblazeUploadTaskWrapper() override;

    double progress() const { return progress_; }
    const std::shared_ptr<QRVBackblazeUploadTask>& task() const { return task_; }
    const QRVBackblazeUploadTaskWrapper* id() const { return this; }

signals:
    void progressChanged(double progress);

private:
    double progress_ = 0.0;
    std::shared_ptr<QRVBackblazeUploadTask> task_;
};
