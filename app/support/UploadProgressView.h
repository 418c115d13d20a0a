#pragma once

#include "ProgressContainerView.h"
#include "QRVBackblazeUploadTaskWrapper.h"

#include <memory>

class UploadProgressIndicator;

// The upload face: the ring filled to the upload's progress, "Uploading logs..." and the amount
// sent out of the archive's size. It follows every progress the wrapper publishes.
class UploadProgressView : public ProgressContainerView {
    Q_OBJECT
public:
    UploadProgressView(std::shared_ptr<QRVBackblazeUploadTaskWrapper> task,
                       std::function<void()> cancelAction, QWidget* parent = nullptr);

    UploadProgressIndicator* progressIndicator() const;
    // The sub-line for the task now.
    static QString sizeText(const QRVBackblazeUploadTaskWrapper& task);

private:
    void refresh();

    std::shared_ptr<QRVBackblazeUploadTaskWrapper> task_;
};
