/*
 * Starts one B2 upload task per file after checking that the path opens as a regular file, keeps
 * each task in a list that observers follow through activeTasksChanged, and reports the outcome
 * with a download link built from the settings' base address and the file's name. Task completions
 * are moved onto this object's thread by queued calls, and a QPointer guard drops a completion
 * that arrives after the uploader is destroyed.
 */
#include "BackblazeUploader.h"

#include "RegularFile.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// The file's size, or why it cannot be uploaded.
std::optional<qrv::Error> readFileSize(const QString& path, uint64_t& size) {
    const auto opened = RegularFile::open(path);
    if (const auto* error = std::get_if<qrv::Error>(&opened)) {
        return *error;
    }
    // The opened file serves only the check and the size; it closes when `opened` leaves scope.
    size = static_cast<uint64_t>(std::get<std::unique_ptr<QFile>>(opened)->size());
    return std::nullopt;
}

template <typename Work> void later(QObject* context, Work work) {
    // Queued, so the work runs on a later event-loop turn on context's thread, never inside the
    // caller's stack, and is dropped if context is destroyed first.
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

} // namespace

BackblazeUploader::BackblazeUploader(B2Settings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {}

BackblazeUploader::~BackblazeUploader() = default;

void BackblazeUploader::upload(const QUrl& fileURL, Completion completion) {
    auto task = std::make_shared<QRVBackblazeUploadTask>(QStringLiteral("Upload Task"), settings_);
    auto wrapper = std::make_shared<QRVBackblazeUploadTaskWrapper>(task);
    const QString path = fileURL.toLocalFile();
    uint64_t size = 0;
    // A file that cannot be opened fails at once, inside upload(), and no task is ever listed.
    if (const auto error = readFileSize(path, size)) {
        if (completion) {
            completion(false, std::nullopt, error);
        }
        return;
    }
    const QString fileName = fileURL.fileName(QUrl::FullyDecoded);
    QPointer<BackblazeUploader> self(this);
    // Only a weak reference goes into the callback, so the callback that the task stores does not
    // keep its own wrapper, and with it the task, alive.
    std::weak_ptr<QRVBackblazeUploadTaskWrapper> weakWrapper = wrapper;
    task->uploadZippedFileAtPath(
        path, size, [self, weakWrapper, fileName, completion](bool success, std::optional<qrv::Error> error) {
            if (!self) {
                return;
            }
            later(self.data(), [self, weakWrapper, fileName, completion, success, error] {
                // If the wrapper is already gone, lock() gives null, remove() finds nothing and no
                // signal is emitted.
                self->remove(weakWrapper.lock().get());
                if (!completion) {
                    return;
                }
                if (!success) {
                    completion(false, std::nullopt, error);
                    return;
                }
                const QUrl link(self->baseDownloadURLString() + fileName, QUrl::StrictMode);
                // A success whose joined address does not parse strictly still reports success,
                // just without a link.
                completion(true, link.isValid() ? std::optional<QUrl>(link) : std::nullopt, std::nullopt);
            });
        });
    // The wrapper joins activeTasks_ on a later event-loop turn, after upload() has returned.
    later(this, [this, wrapper] { append(wrapper); });
}

void BackblazeUploader::append(const Wrapper& wrapper) {
    activeTasks_.push_back(wrapper);
    emit activeTasksChanged();
}

void BackblazeUploader::remove(const QRVBackblazeUploadTaskWrapper* wrapper) {
    const auto before = activeTasks_.size();
    // Matches by address; the signal fires only when an entry was actually removed.
    std::erase_if(activeTasks_, [wrapper](const Wrapper& w) { return w.get() == wrapper; });
    if (activeTasks_.size() != before) {
        emit activeTasksChanged();
    }
}
