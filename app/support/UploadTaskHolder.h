#pragma once

#include "QRVBackblazeUploadTaskWrapper.h"

#include <QObject>

#include <memory>

// The running upload the progress sheet shows: the first of the uploader's running uploads,
// none while it lists none. The incident form makes a new holder for each build of the sheet.
class UploadTaskHolder : public QObject {
    Q_OBJECT
public:
    using Wrapper = std::shared_ptr<QRVBackblazeUploadTaskWrapper>;

    explicit UploadTaskHolder(QObject* parent = nullptr) : QObject(parent) {}

    const Wrapper& task() const { return task_; }
    void setTask(Wrapper task) {
        task_ = std::move(task);
        emit taskChanged();
    }

signals:
    void taskChanged();

private:
    Wrapper task_;
};
