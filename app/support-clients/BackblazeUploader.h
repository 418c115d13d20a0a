#pragma once

#include "B2Settings.h"
#include "Error.h"
#include "QRVBackblazeUploadTaskWrapper.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The entry point of cloud uploads for the interface: starts one upload task per file, keeps
// the list of uploads now running, and answers with the file's public download address. Lives
// on the main thread; `activeTasksChanged` is emitted after each change of the list.
class BackblazeUploader : public QObject {
    Q_OBJECT

public:
    using Completion =
        std::function<void(bool success, std::optional<QUrl> downloadURL, std::optional<qrv::Error> error)>;
    using Wrapper = std::shared_ptr<QRVBackblazeUploadTaskWrapper>;

    explicit BackblazeUploader(B2Settings settings, QObject* parent = nullptr);
    ~BackblazeUploader() override;

    // The uploads started and not yet ended, in order of start.
    const std::vector<Wrapper>& activeTasks() const { return activeTasks_; }
    // The bucket's public download address, ending with a slash.
    QString baseDownloadURLString() const { return settings_.downloadBaseURL; }
    const B2Settings& settings() const { return settings_; }

    // Uploads the local file at `fileURL`. A file whose size cannot be read, or that is no
    // regular file, fails at once, on this call; otherwise the completion runs on the main
    // thread when the upload ends, unless the uploader has gone.
    void upload(const QUrl& fileURL, Completion completion);

signals:
    void activeTasksChanged();

private:
    void append(const Wrapper& wrapper);
    void remove(const QRVBackblazeUploadTaskWrapper* wrapper);

    B2Settings settings_;
    std::vector<Wrapper> activeTasks_;
};
