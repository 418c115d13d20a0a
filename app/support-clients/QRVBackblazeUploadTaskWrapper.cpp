#include "QRVBackblazeUploadTaskWrapper.h"

QRVBackblazeUploadTaskWrapper::QRVBackblazeUploadTaskWrapper(std::shared_ptr<QRVBackblazeUploadTask> task)
    : task_(std::move(task)) {
    // The wrapper is the connection's context: once it is gone, progress no longer reaches it.
    connect(task_.get(), &QRVBaseTask::taskProgressRatioChanged, this, [this](float ratio) {
        progress_ = static_cast<double>(ratio);
        emit progressChanged(progress_);
    });
}

QRVBackblazeUploadTaskWrapper::~QRVBackblazeUploadTaskWrapper() = default;
