/*
 * Shows one upload task's state. The constructor hands the base container a new ring and the first
 * size line. After that, refresh copies the wrapper's progress into the ring and recomputes the
 * size line whenever the wrapper reports progress or the task reports a new file size.
 */
#include "UploadProgressView.h"

#include "SupportTexts.h"
#include "UploadProgressIndicator.h"

UploadProgressView::UploadProgressView(std::shared_ptr<QRVBackblazeUploadTaskWrapper> task,
                                       std::function<void()> cancelAction, QWidget* parent)
    : ProgressContainerView(new UploadProgressIndicator, QStringLiteral("Uploading logs..."), sizeText(*task),
                            std::move(cancelAction), parent),
      task_(std::move(task)) {
    setObjectName(QStringLiteral("UploadProgressView"));
    connect(task_.get(), &QRVBackblazeUploadTaskWrapper::progressChanged, this, &UploadProgressView::refresh);
    connect(task_->task().get(), &QRVBackblazeUploadTask::fileSizeChanged, this,
            &UploadProgressView::refresh);
    refresh();
}

UploadProgressIndicator* UploadProgressView::progressIndicator() const {
    // The cast holds because the constructor gave the container an UploadProgressIndicator as its
    // indicator.
    return static_cast<UploadProgressIndicator*>(indicator());
}

QString UploadProgressView::sizeText(const QRVBackblazeUploadTaskWrapper& task) {
    return support::sizeText(task.task()->fileSize(), task.progress());
}

void UploadProgressView::refresh() {
    progressIndicator()->setProgress(task_->progress());
    setSubText(sizeText(*task_));
}
