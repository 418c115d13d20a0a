#pragma once

#include "UploadTaskHolder.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "ProgressContainerView.h"

// The progress sheet's content: the collecting face while the holder has no upload, the upload
// face as soon as it has one. Each face's cancel button runs the matching action of the form.
class LogsSubmissionProgressView : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 200;

    LogsSubmissionProgressView(std::shared_ptr<UploadTaskHolder> holder, std::function<void()> onUploadCancel,
                               std::function<void()> onProfilingCancel, bool isZipping,
                               QWidget* parent = nullptr);

    const std::shared_ptr<UploadTaskHolder>& holder() const { return holder_; }
    ProgressContainerView* face() const { return face_; }
    void setZipping(bool isZipping);
    // Runs the cancel action of the face shown, as its button would.
    void cancel();

private:
    void showFace();

    std::shared_ptr<UploadTaskHolder> holder_;
    std::function<void()> onUploadCancel_;
    std::function<void()> onProfilingCancel_;
    bool isZipping_;
    QPointer<ProgressContainerView> face_;
};
