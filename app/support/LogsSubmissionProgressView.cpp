/*
 * Shows one of two progress faces in a fixed square: a collecting face while the holder has no
 * task, and an upload face once it has one. The face is rebuilt on each taskChanged. The view
 * keeps both cancel actions and the zipping flag, so every new face it builds gets them.
 */
#include "LogsSubmissionProgressView.h"

#include "ProfilingProgressView.h"
#include "UploadProgressView.h"

#include <QVBoxLayout>

LogsSubmissionProgressView::LogsSubmissionProgressView(std::shared_ptr<UploadTaskHolder> holder,
                                                       std::function<void()> onUploadCancel,
                                                       std::function<void()> onProfilingCancel,
                                                       bool isZipping, QWidget* parent)
    : QWidget(parent), holder_(std::move(holder)), onUploadCancel_(std::move(onUploadCancel)),
      onProfilingCancel_(std::move(onProfilingCancel)), isZipping_(isZipping) {
    setObjectName(QStringLiteral("LogsSubmissionProgressView"));
    setFixedSize(side, side);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(holder_.get(), &UploadTaskHolder::taskChanged, this, &LogsSubmissionProgressView::showFace);
    showFace();
}

void LogsSubmissionProgressView::setZipping(bool isZipping) {
    isZipping_ = isZipping;
    // Only the collecting face shows zipping; the flag is still stored, so a collecting face made
    // later starts with it.
    if (auto* profiling = qobject_cast<ProfilingProgressView*>(face_.data())) {
        profiling->setZipping(isZipping);
    }
}

void LogsSubmissionProgressView::cancel() {
    // The choice goes by the holder's task, which is the same test showFace uses to pick the face.
    const auto& action = holder_->task() ? onUploadCancel_ : onProfilingCancel_;
    if (action) {
        action();
    }
}

void LogsSubmissionProgressView::showFace() {
    const bool uploading = holder_->task() != nullptr;
    // Returns only when a collecting face is up and there is still no task; while a task exists,
    // each call builds a new upload face for the current task.
    if (face_ && uploading == (qobject_cast<UploadProgressView*>(face_.data()) != nullptr) && !uploading) {
        return;
    }
    if (face_) {
        // Later: the old face may be the one whose button is being handled.
        face_->hide();
        face_->deleteLater();
    }
    if (uploading) {
        face_ = new UploadProgressView(holder_->task(), onUploadCancel_, this);
    } else {
        face_ = new ProfilingProgressView(onProfilingCancel_, isZipping_, this);
    }
    layout()->addWidget(face_);
}
