/*
 * Runs one file upload to B2. It first authorizes the account, then either sends the whole file
 * with its SHA-1 in one request, or starts a large file and sends it in parts, several at a time,
 * each with its own upload address and retries, before a final finish call. File reads and hashing
 * run on worker threads and come back to the main thread as queued calls that hold a weak pointer,
 * so work for a task already destroyed is dropped. Every request goes through send, which records
 * the reply so cancellation and the destructor can abort it. finish ends the task once, guarded by
 * finished_; every handler checks finished_ first, and the caller's completion is posted to the
 * main thread.
 */
#include "QRVBackblazeUploadTask.h"

#include "B2Replies.h"
#include "QRVUtilities.h"
#include "RegularFile.h"
#include "SystemLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>

namespace {

const QString uploadingText = QStringLiteral("Uploading...");
const QString doneText = QStringLiteral("Done !");
const QString errorText = QStringLiteral("Error !");
const QString partsFailedText = QStringLiteral("Error ! Some parts failed.");
const QString cancelledText = QStringLiteral("Cancelled");

// Always logs at Error priority with a fixed prefix, retry notices included.
void log(const QString& line) {
    qrv::systemLog(qrv::LogPriority::Error, ("BackBlazeUploadTask: Error: " + line).toStdString());
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// The bytes of one part as a worker read them.
struct QRVBackblazeUploadTask::PartRead {
    // True only when exactly the part's length was read; data and sha1 mean something only then.
    bool ok = false;
    QByteArray data;
    QString sha1;
};

QRVBackblazeUploadTask::QRVBackblazeUploadTask(const QString& name, B2Settings settings)
    : QRVBaseTask(name), settings_(std::move(settings)),
      manager_(new QNetworkAccessManager, [](QNetworkAccessManager* manager) { manager->deleteLater(); }) {
    // A redirect comes back as an ordinary reply instead of being followed.
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Replies are not freed by the manager when they finish.
    manager_->setAutoDeleteReplies(false);
    // Cancellation arrives only through the base class signal.
    connect(this, &QRVBaseTask::shouldCancelChanged, this, &QRVBackblazeUploadTask::onShouldCancelChanged);
}

QRVBackblazeUploadTask::~QRVBackblazeUploadTask() {
    // Set first, so any handler reached during teardown returns early and finish does nothing.
    finished_ = true;
    // Replies still running end now, without their handlers.
    for (const auto& reply : std::as_const(requests_)) {
        if (reply) {
            // Disconnecting before the abort keeps the abort's own finished signal from calling
            // back into a task being destroyed.
            QObject::disconnect(reply, nullptr, this, nullptr);
            reply->abort();
        }
    }
}

std::weak_ptr<QRVBackblazeUploadTask> QRVBackblazeUploadTask::weakSelf() {
    // The task must already be owned by a shared_ptr, or shared_from_this throws.
    return std::static_pointer_cast<QRVBackblazeUploadTask>(shared_from_this());
}

void QRVBackblazeUploadTask::setFileSize(quint64 value) {
    fileSize_ = value;
    emit fileSizeChanged(value);
}

// Class operations.

QString QRVBackblazeUploadTask::authenticationHeader(const QString& credential) {
    // The credential's UTF-8 bytes are base64-encoded: "a:b" gives "Basic YTpi".
    return QStringLiteral("Basic ") + QString::fromLatin1(credential.toUtf8().toBase64());
}

QString QRVBackblazeUploadTask::authenticationHeader() {
    // Uses the built-in settings' credential, not this task's settings_.
    return authenticationHeader(B2Settings::builtIn().credential);
}

QByteArray QRVBackblazeUploadTask::modifiedPercentEncodingCharacterSet() {
    return QByteArrayLiteral(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+;=:@/?");
}

std::optional<QString> QRVBackblazeUploadTask::SHA1OfFileAtPath(const QString& path) {
    // Twenty bytes, the size of a SHA-1 digest.
    uint8_t digest[20];
    // The path is converted to the file system's encoding; any non-zero result counts as failure.
    if (qrv::SHA1ForFileAtPath(QFile::encodeName(path).constData(), digest) != 0) {
        log(QStringLiteral("Failed to open file at path: %1").arg(path));
        return std::nullopt;
    }
    // Forty lower-case hexadecimal digits, the same form as the part digests.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), 20).toHex());
}

// Request builders.

QRVBackblazeUploadTask::Request QRVBackblazeUploadTask::authorizeAccountRequest() const {
    Request request;
    request.method = "GET";
    // In strict mode a malformed address gives an invalid URL instead of being repaired.
    request.request.setUrl(QUrl(settings_.authorizeURL, QUrl::StrictMode));
    request.request.setRawHeader("Content-Type", "application/json; charset=utf-8");
    request.request.setRawHeader("Accept", "application/json");
    request.request.setRawHeader("Authorization", authenticationHeader(settings_.credential).toUtf8());
    return request;
}

QRVBackblazeUploadTask::Request QRVBackblazeUploadTask::apiRequest(const QString& call,
                                                                   const QJsonObject& body) const {
    QString base = apiURLString_;
    // Keeps exactly one slash between the API base and the version path: base "X" or "X/" both
    // give "X/b2api/v2/" followed by the call.
    if (!base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    Request request;
    request.request.setUrl(QUrl(base + QStringLiteral("b2api/v2/") + call, QUrl::StrictMode));
    // The account token is sent as it is, without a scheme prefix.
    request.request.setRawHeader("Authorization", authorizationToken_.toUtf8());
    request.body = compact(body);
    return request;
}

QRVBackblazeUploadTask::Request QRVBackblazeUploadTask::getUploadURLRequest() const {
    return apiRequest(QStringLiteral("b2_get_upload_url"), {{"bucketId", settings_.bucketID}});
}

QRVBackblazeUploadTask::Request QRVBackblazeUploadTask::startLargeFileRequest() const {
    // For the large upload, encodedFilename_ is the plain file name, because it travels inside
    // JSON.
    return apiRequest(QStringLiteral("b2_start_large_file"), {{"fileName", encodedFilename_},
                                                              {"bucketId", settings_.bucketID},
                                                              {"contentType", QLatin1String(contentType)}});
}

QRVBackblazeUploadTask::Request QRVBackblazeUploadTask::getPartUploadURLRequest() const {
    return apiRequest(QStringLiteral("b2_get_upload_part_url"), {{"fileId", fileID_}});
}

QRVBackblazeUploadTask::Request QRVBackblazeUploadTask::finishLargeFileRequest() {
    return apiRequest(
        QStringLiteral("b2_finish_large_file"),
        {{"fileId", fileID_}, {"partSha1Array", QJsonArray::fromStringList(SHA1OfUploadedParts())}});
}

QRVBackblazeUploadTask::Request QRVBackblazeUploadTask::cancelLargeFileRequest() const {
    return apiRequest(QStringLiteral("b2_cancel_large_file"), {{"fileId", fileID_}});
}

QRVBackblazeUploadTask::Request
QRVBackblazeUploadTask::uploadURLRequestWithFileSize(uint64_t fileSize, const QString& SHA1Checksum) const {
    Request request;
    // No body is set here: the bytes come from the device that sendSingleFile hands to send.
    request.request.setUrl(QUrl(uploadURLString_, QUrl::StrictMode));
    request.request.setRawHeader("Authorization", uploadAuthorizationToken_.toUtf8());
    request.request.setRawHeader("X-Bz-File-Name", encodedFilename_.toUtf8());
    request.request.setRawHeader("Content-Type", contentType);
    // Must equal the file's size, which sendSingleFile checks against the open file just before
    // sending.
    request.request.setRawHeader("Content-Length", QByteArray::number(static_cast<qulonglong>(fileSize)));
    if (!SHA1Checksum.isEmpty()) {
        request.request.setRawHeader("X-Bz-Content-Sha1", SHA1Checksum.toLatin1());
    }
    return request;
}

QRVBackblazeUploadTask::Request
QRVBackblazeUploadTask::uploadPartURLRequestWithPart(const QRVBackblazeUploadPart& part) const {
    Request request;
    request.request.setUrl(QUrl(part.uploadURLString(), QUrl::StrictMode));
    request.request.setRawHeader("Authorization", part.uploadAuthorizationToken().toUtf8());
    // The service counts parts from 1: part 0 is sent as "1".
    request.request.setRawHeader("X-Bz-Part-Number",
                                 QByteArray::number(static_cast<qulonglong>(part.partNumber() + 1)));
    request.request.setRawHeader("Content-Length",
                                 QByteArray::number(static_cast<qulonglong>(part.bytesRange().length)));
    request.request.setRawHeader("X-Bz-Content-Sha1", part.SHA1String().toLatin1());
    // The part's bytes must be in memory here; sendPart sets them just before it builds this
    // request.
    request.body = part.partData();
    return request;
}

// Request senders.

QNetworkReply* QRVBackblazeUploadTask::send(const Request& request, QIODevice* device,
                                            B2Exchange::Handler handler) {
    QNetworkReply* reply =
        B2Exchange::send(*manager_, request, device, settings_.transferTimeout, this, std::move(handler));
    // Entries that have become null are dropped first, so the list holds only live replies and the
    // new one.
    requests_.removeAll(nullptr);
    requests_.append(reply);
    return reply;
}

void QRVBackblazeUploadTask::authorizeAccountWithCompletionHandler(Completion completionHandler) {
    // The address is checked before the credential is sent. A failure is reported on the next
    // event-loop turn, so the completion never runs inside this call.
    if (!B2Replies::isServiceURL(QUrl(settings_.authorizeURL, QUrl::StrictMode))) {
        QTimer::singleShot(0, this, [completionHandler] {
            completionHandler(false, B2Replies::insecureAddress(QStringLiteral("B2AuthorizeURL")));
        });
        return;
    }
    send(authorizeAccountRequest(), nullptr, [this, completionHandler](const B2Exchange::Result& result) {
        const auto reply = B2Replies::read(result.httpStatus, result.body, result.transportError);
        if (!reply.success) {
            completionHandler(false, reply.error);
            return;
        }
        QUrl api;
        if (const auto problem = B2Replies::readServiceURL(reply.object, QStringLiteral("apiUrl"), api)) {
            completionHandler(false, problem);
            return;
        }
        const auto token = B2Replies::string(reply.object, QStringLiteral("authorizationToken"));
        const auto partSize = B2Replies::integer(reply.object, QStringLiteral("recommendedPartSize"));
        if (!token) {
            completionHandler(false, B2Replies::badReply(QStringLiteral("authorizationToken")));
            return;
        }
        // A part size that is absent or not positive would never end the part table.
        if (!partSize || *partSize <= 0) {
            completionHandler(false, B2Replies::badReply(QStringLiteral("recommendedPartSize")));
            return;
        }
        // The task's state changes only after every field has been validated, so a bad reply
        // leaves the earlier values in place.
        apiURLString_ = api.toString();
        authorizationToken_ = *token;
        recommendedPartSize_ = static_cast<uint64_t>(*partSize);
        completionHandler(true, std::nullopt);
    });
}

void QRVBackblazeUploadTask::getUploadURLWithCompletionHandler(Completion completionHandler) {
    send(getUploadURLRequest(), nullptr, [this, completionHandler](const B2Exchange::Result& result) {
        const auto reply = B2Replies::read(result.httpStatus, result.body, result.transportError);
        if (!reply.success) {
            completionHandler(false, reply.error);
            return;
        }
        QString url;
        QString token;
        if (const auto problem = B2Replies::readUploadAddress(reply.object, url, token)) {
            completionHandler(false, problem);
            return;
        }
        // The single-upload address is kept on the task; parts keep their own addresses.
        uploadURLString_ = url;
        uploadAuthorizationToken_ = token;
        completionHandler(true, std::nullopt);
    });
}

void QRVBackblazeUploadTask::getPartUploadURLWithCompletionHandler(PartURLCompletion completionHandler) {
    // No task state is touched: the address and token go only to the caller's handler.
    send(getPartUploadURLRequest(), nullptr, [completionHandler](const B2Exchange::Result& result) {
        const auto reply = B2Replies::read(result.httpStatus, result.body, result.transportError);
        QString url;
        QString token;
        // When the reply itself failed, its error is the problem and the reply's fields are not
        // read.
        const auto problem =
            reply.success ? B2Replies::readUploadAddress(reply.object, url, token) : reply.error;
        if (!reply.success || problem) {
            completionHandler(false, problem, std::nullopt, std::nullopt);
            return;
        }
        completionHandler(true, std::nullopt, url, token);
    });
}

void QRVBackblazeUploadTask::startLargeFileWithCompletionHandler(StartCompletion completionHandler) {
    send(startLargeFileRequest(), nullptr, [completionHandler](const B2Exchange::Result& result) {
        const auto reply = B2Replies::read(result.httpStatus, result.body, result.transportError);
        if (!reply.success) {
            completionHandler(false, reply.error, std::nullopt);
            return;
        }
        const auto fileId = B2Replies::string(reply.object, QStringLiteral("fileId"));
        if (!fileId) {
            completionHandler(false, B2Replies::badReply(QStringLiteral("fileId")), std::nullopt);
            return;
        }
        completionHandler(true, std::nullopt, fileId);
    });
}

void QRVBackblazeUploadTask::finishLargePartFileWithCompletionHander(Completion completionHandler) {
    send(finishLargeFileRequest(), nullptr, [completionHandler](const B2Exchange::Result& result) {
        const auto reply = B2Replies::read(result.httpStatus, result.body, result.transportError);
        // Success and error come straight from reading the reply; its body is not looked at
        // further.
        completionHandler(reply.success, reply.error);
    });
}

void QRVBackblazeUploadTask::cancelLargePartFileWithCompletionHander(Completion completionHandler) {
    // Not one of the task's requests: it is never aborted, and it keeps the network manager
    // alive after the task has gone.
    B2Exchange::send(*manager_, cancelLargeFileRequest(), nullptr, settings_.transferTimeout, manager_.get(),
                     [manager = manager_, completionHandler](const B2Exchange::Result& result) {
                         const auto reply =
                             B2Replies::read(result.httpStatus, result.body, result.transportError);
                         completionHandler(reply.success, reply.error);
                     });
}

// The upload.

void QRVBackblazeUploadTask::uploadZippedFileAtPath(const QString& path, uint64_t fileSize,
                                                    Completion completionHandler) {
    // Lets onShouldCancelChanged ignore a cancel that comes before any upload has begun.
    started_ = true;
    path_ = path;
    setFileSize(fileSize);
    completion_ = std::move(completionHandler);
    setStatusAsynchronouslyTo(running, uploadingText);
    setRequiresProgressAsynchronouslyTo(true);
    setProgressAsynchronouslyTo(0.0F);
    // The handler captures a raw this; the destructor disconnects and aborts pending replies, so
    // it is not called after the task has gone.
    authorizeAccountWithCompletionHandler(
        [this](bool success, std::optional<qrv::Error> error) { onAuthorized(success, error); });
}

void QRVBackblazeUploadTask::onAuthorized(bool success, const std::optional<qrv::Error>& error) {
    if (finished_) {
        return;
    }
    if (!success) {
        finish(failed, errorText, false, error);
        return;
    }
    // Raises the part size so that the file fits in at most largestPartCount parts and no part is
    // below smallestLastPart. A file larger than largestPartCount times the recommended size gets
    // the rounded-up quotient instead.
    recommendedPartSize_ = partSizeWithinLimits(recommendedPartSize_, fileSize_);
    // A file no larger than one part, an empty one included, goes up in a single request.
    if (fileSize_ <= recommendedPartSize_) {
        uploadSingle();
    } else {
        uploadLarge();
    }
}

void QRVBackblazeUploadTask::uploadSingle() {
    const QString name = QFileInfo(path_).fileName();
    // Only the last path component is used, percent-encoded for the header with these characters
    // kept as they are: "a b.zip" becomes "a%20b.zip".
    encodedFilename_ = QString::fromLatin1(QUrl::toPercentEncoding(name, "!$&'()*+;=:@/?"));
    isLargeUpload_ = false;
    getUploadURLWithCompletionHandler([this](bool success, std::optional<qrv::Error> error) {
        if (finished_) {
            return;
        }
        if (!success) {
            finish(failed, errorText, false, error);
            return;
        }
        (void)QtConcurrent::run([weak = weakSelf(), path = path_] {
            const auto sha1 = SHA1OfFileAtPath(path);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak, sha1] {
                    if (const auto task = weak.lock()) {
                        task->sendSingleFile(sha1);
                    }
                },
                Qt::QueuedConnection);
        });
    });
}

void QRVBackblazeUploadTask::sendSingleFile(const std::optional<QString>& sha1) {
    if (finished_) {
        return;
    }
    // The file is opened again on the main thread after hashing, and that handle is what gets
    // sent.
    auto opened = RegularFile::open(path_);
    if (const auto* error = std::get_if<qrv::Error>(&opened)) {
        finish(failed, errorText, false, *error);
        return;
    }
    auto file = std::move(std::get<std::unique_ptr<QFile>>(opened));
    // B2 refuses a file without its digest; and a file that changed size since it was measured
    // would be stored short or hang the transfer.
    if (!sha1 || static_cast<quint64>(file->size()) != fileSize_) {
        // A missing digest and a changed size are both reported as EIO for this path.
        finish(failed, errorText, false, qrv::posixError(EIO, QFile::encodeName(path_).toStdString()));
        return;
    }
    QNetworkReply* reply = send(uploadURLRequestWithFileSize(fileSize_, *sha1), file.get(),
                                [this](const B2Exchange::Result& result) { onSingleFinished(result); });
    // Qt's network thread may still ask for bytes after an abort: the file goes with the reply.
    file.release()->setParent(reply);
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 expected) {
        // Qt ends every upload with a report that expects nothing.
        if (expected > 0 && !shouldCancel()) {
            setProgressAsynchronouslyTo(static_cast<float>(sent) / static_cast<float>(expected));
        }
    });
}

void QRVBackblazeUploadTask::onSingleFinished(const B2Exchange::Result& result) {
    if (finished_) {
        return;
    }
    // No HTTP status means the transfer itself failed or was aborted; a cancel shows the cancelled
    // text instead of the error text.
    if (!result.httpStatus) {
        finish(failed, shouldCancel() ? cancelledText : errorText, false, std::nullopt);
        return;
    }
    // Success needs both status 200 and a non-empty body.
    if (*result.httpStatus == 200 && !result.body.isEmpty()) {
        finish(finished, doneText, true, std::nullopt);
        return;
    }
    std::optional<qrv::Error> error;
    // A service error is attached only when the body parses as JSON; otherwise the task fails with
    // no error.
    if (B2Replies::compactJSON(result.body)) {
        error = B2Replies::serviceError(*result.httpStatus, result.body);
    }
    finish(failed, errorText, false, error);
}

void QRVBackblazeUploadTask::uploadLarge() {
    // Not percent-encoded, unlike the single upload, because the name goes in a JSON body.
    encodedFilename_ = QFileInfo(path_).fileName();
    isLargeUpload_ = true;
    startLargeFileWithCompletionHandler(
        [this](bool success, std::optional<qrv::Error> error, std::optional<QString> fileId) {
            if (finished_) {
                return;
            }
            if (!success) {
                finish(failed, errorText, false, error);
                return;
            }
            // A successful start always carries a fileId, because
            // startLargeFileWithCompletionHandler checks for it.
            fileID_ = *fileId;
            // The parts must exist before startParts walks them.
            createUploadPartsWithFileSize(fileSize_);
            startParts();
        });
}

void QRVBackblazeUploadTask::createUploadPartsWithFileSize(uint64_t fileSize) {
    partsBeingUploaded_.clear();
    totalParts_ = 0;
    uploadedParts_ = 0;
    failedParts_ = 0;
    // A zero size would never move offset, so the loop below would not end.
    if (recommendedPartSize_ == 0) {
        return;
    }
    uint64_t offset = 0;
    uint64_t number = 0;
    // With part size R and file size 2R + r, this makes parts at 0 and R, each of length R. If r
    // is below smallestLastPart, the second part grows to R + r; otherwise a third part of length
    // r is added. For R + r there is only one full part, so r always becomes a second part.
    while (offset + recommendedPartSize_ <= fileSize) {
        partsBeingUploaded_.push_back(std::make_shared<QRVBackblazeUploadPart>(
            number++, QRVBackblazeUploadPart::ByteRange{offset, recommendedPartSize_}));
        offset += recommendedPartSize_;
    }
    const uint64_t remainder = fileSize - offset;
    // A short remainder joins the part before it, except when that would leave a single part:
    // B2 does not finish a large file of fewer than two.
    if (remainder > 0 && remainder < smallestLastPart && partsBeingUploaded_.size() >= 2) {
        auto& last = partsBeingUploaded_.back();
        last = std::make_shared<QRVBackblazeUploadPart>(
            last->partNumber(), QRVBackblazeUploadPart::ByteRange{last->bytesRange().location,
                                                                  last->bytesRange().length + remainder});
    } else if (remainder > 0) {
        partsBeingUploaded_.push_back(std::make_shared<QRVBackblazeUploadPart>(
            number, QRVBackblazeUploadPart::ByteRange{offset, remainder}));
    }
    // endPart compares finished parts against this count to know when all have ended.
    totalParts_ = partsBeingUploaded_.size();
}

uint64_t QRVBackblazeUploadTask::partSizeWithinLimits(uint64_t recommended, uint64_t fileSize) {
    // Rounded-up division: 10 bytes over at most 3 parts needs 4 bytes per part.
    const uint64_t fewestBytesPerPart = fileSize / largestPartCount + (fileSize % largestPartCount ? 1 : 0);
    return std::max({recommended, smallestLastPart, fewestBytesPerPart});
}

QStringList QRVBackblazeUploadTask::SHA1OfUploadedParts() {
    // The parts are created in number order, so the sort keeps index equal to part number, which
    // the worker's lookup in uploadPart relies on.
    std::sort(partsBeingUploaded_.begin(), partsBeingUploaded_.end(),
              [](const Part& a, const Part& b) { return a->partNumber() < b->partNumber(); });
    QStringList digests;
    for (const auto& part : partsBeingUploaded_) {
        digests.append(part->SHA1String());
    }
    return digests;
}

void QRVBackblazeUploadTask::startParts() {
    // A negative setting counts as 0, and 0 means no limit.
    const auto limit = static_cast<std::size_t>(std::max(settings_.maxPartsInFlight, 0));
    while (!finished_ && nextPart_ < partsBeingUploaded_.size() && (limit == 0 || partsInFlight_ < limit)) {
        ++partsInFlight_;
        // nextPart_ moves past the part as soon as it starts; endPart uses it to count the parts
        // never started.
        const Part part = partsBeingUploaded_[nextPart_++];
        uploadPart(part, path_, [this, part](bool success, std::optional<qrv::Error> error) {
            endPart(part, success, error);
        });
    }
}

void QRVBackblazeUploadTask::uploadPart(const Part& part, const QString& path, Completion completionHandler) {
    // Stored by part number, so a retry reuses the same completion and sendPart can find it.
    partCompletions_[part->partNumber()] = std::move(completionHandler);
    // Every attempt gets an address of its own: B2 wants a new one after any failed transfer.
    getPartUploadURLWithCompletionHandler([this, part, path](bool success, std::optional<qrv::Error> error,
                                                             std::optional<QString> url,
                                                             std::optional<QString> token) {
        if (finished_) {
            return;
        }
        // Failing to get a part address ends the whole upload at once and cancels the large file;
        // this step is not retried.
        if (!success) {
            finish(failed, errorText, false, error);
            cancelAllUploadTasksWithCompletionHandler([](bool, std::optional<qrv::Error>) {});
            return;
        }
        part->setUploadURLString(*url);
        part->setUploadAuthorizationToken(*token);
        (void)QtConcurrent::run(
            [weak = weakSelf(), path, number = part->partNumber(), range = part->bytesRange()] {
                PartRead read;
                auto opened = RegularFile::open(path);
                auto* file = std::get_if<std::unique_ptr<QFile>>(&opened);
                // A failed open or seek leaves ok false, and sendPart reports the part as failed.
                if (file && (*file)->seek(static_cast<qint64>(range.location))) {
                    read.data = (*file)->read(static_cast<qint64>(range.length));
                    // A file that shrank reads short: that part must not go up as it is.
                    read.ok = static_cast<uint64_t>(read.data.size()) == range.length;
                    read.sha1 = read.ok ? QRVBackblazeUploadPart::SHA1ChecksumForData(read.data) : QString();
                }
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [weak, number, read] {
                        const auto task = weak.lock();
                        // Bounds-checked lookup by part number, which equals the index.
                        if (task && number < task->partsBeingUploaded_.size()) {
                            task->sendPart(task->partsBeingUploaded_[number], read);
                        }
                    },
                    Qt::QueuedConnection);
            });
    });
}

void QRVBackblazeUploadTask::sendPart(const Part& part, const PartRead& read) {
    if (finished_) {
        return;
    }
    if (!read.ok) {
        log(QStringLiteral("Failed to read part %1 of file at path: %2").arg(part->partNumber()).arg(path_));
        // A copy, because the completion ends the part and erases the stored entry. A read failure
        // is not retried.
        const auto completion = partCompletions_[part->partNumber()];
        completion(false, std::nullopt);
        return;
    }
    part->setPartData(read.data, read.sha1);
    // The count restarts for this attempt, so a retried part's bytes are not counted twice.
    part->setTotalBytesUploaded(0);
    QNetworkReply* reply =
        send(uploadPartURLRequestWithPart(*part), nullptr,
             [this, part](const B2Exchange::Result& result) { onPartFinished(part, result); });
    // Recorded so that cancelAllUploadTasksWithCompletionHandler can abort this transfer.
    part->setUploadTask(reply);
    connect(reply, &QNetworkReply::uploadProgress, this, [this, part](qint64 sent, qint64 expected) {
        // Qt ends every upload with a report that expects nothing.
        if (expected > 0 && !shouldCancel()) {
            part->setTotalBytesUploaded(static_cast<uint64_t>(sent));
            // Progress is summed over every part's counter each time, not added to incrementally.
            publishLargeProgress();
        }
    });
}

void QRVBackblazeUploadTask::publishLargeProgress() {
    uint64_t sent = 0;
    for (const auto& part : partsBeingUploaded_) {
        sent += part->totalBytesUploaded();
    }
    // An empty file would divide by zero, so no progress is published for it.
    if (fileSize_ > 0) {
        setProgressAsynchronouslyTo(static_cast<float>(sent) / static_cast<float>(fileSize_));
    }
}

void QRVBackblazeUploadTask::onPartFinished(const Part& part, const B2Exchange::Result& result) {
    // Cleared before the finished_ check, so a part never keeps a pointer to a transfer that has
    // ended.
    part->setUploadTask(nullptr);
    if (finished_) {
        return;
    }
    // The bytes are read again for a retry; none are kept while waiting.
    part->setPartData(QByteArray(), part->SHA1String());
    // A copy: the completion ends the part, which drops the stored one.
    const auto completion = partCompletions_[part->partNumber()];
    // Only status 200 counts as success; a finished part then counts at its full length.
    if (result.httpStatus && *result.httpStatus == 200) {
        part->setDone(true);
        part->setTotalBytesUploaded(part->bytesRange().length);
        publishLargeProgress();
        completion(true, std::nullopt);
        return;
    }
    // retryCount starts at 0, so each part gets at most retriesPerPart + 1 attempts.
    const bool retriesLeft = part->retryCount() < retriesPerPart;
    if (result.httpStatus) {
        if (!retriesLeft) {
            // Built from the status and body, logged, and passed on as the part's error.
            const qrv::Error error = B2Replies::serviceError(*result.httpStatus, result.body);
            log(QString::fromStdString(error.failureReason));
            completion(false, error);
            return;
        }
        retryPart(part, QStringLiteral("Retrying upload for part %1, attempt %2"));
        return;
    }
    if (!retriesLeft) {
        // A transfer failure with no retries left passes on the transport error.
        completion(false, result.transportError);
        return;
    }
    retryPart(part, QStringLiteral("Retrying upload for part %1 due to network error, attempt %2"));
}

void QRVBackblazeUploadTask::retryPart(const Part& part, const QString& line) {
    // Incremented before logging, so the first retry logs attempt 1.
    part->setRetryCount(part->retryCount() + 1);
    log(line.arg(part->partNumber()).arg(part->retryCount()));
    // The timer is parented to the task, and the handler checks finished_, so nothing restarts
    // after the task has ended.
    QTimer::singleShot(retryDelayMs, this, [this, part] {
        if (!finished_) {
            // Passing the same stored completion means the part still ends through endPart.
            uploadPart(part, path_, partCompletions_[part->partNumber()]);
        }
    });
}

void QRVBackblazeUploadTask::endPart(const Part& part, bool success, const std::optional<qrv::Error>& error) {
    // Frees a slot, so the startParts call below can send another part.
    --partsInFlight_;
    partCompletions_.erase(part->partNumber());
    if (success) {
        ++uploadedParts_;
    } else {
        // With 5 parts, 2 of them started and one failing: failedParts_ becomes 1 + (5 − 2) = 4
        // and nextPart_ becomes 5. When the other running part ends, the sum reaches 5 and the
        // task ends as failed.
        ++failedParts_;
        lastPartError_ = error;
        // The upload has failed: parts not yet started are not sent any more.
        failedParts_ += partsBeingUploaded_.size() - nextPart_;
        nextPart_ = partsBeingUploaded_.size();
    }
    if (uploadedParts_ + failedParts_ < totalParts_) {
        startParts();
        return;
    }
    // Any failed part ends the task with the last part error recorded, and no finish call is sent.
    if (failedParts_ > 0) {
        finish(failed, partsFailedText, false, lastPartError_);
        return;
    }
    // Reached only when every part has succeeded.
    finishLargePartFileWithCompletionHander([this](bool ok, std::optional<qrv::Error> finishError) {
        finish(ok ? finished : failed, ok ? doneText : errorText, ok, finishError);
    });
}

// Cancelling and ending.

void QRVBackblazeUploadTask::cancelAllUploadTasksWithCompletionHandler(Completion completionHandler) {
    for (const auto& part : partsBeingUploaded_) {
        // Each part's running transfer is aborted; a part with no transfer has a null uploadTask.
        B2Exchange::abort(part->uploadTask());
    }
    // With no large file started, or the cancel already sent, success is reported on the next turn
    // without a request; this keeps the cancel request to at most one.
    if (fileID_.isEmpty() || largeFileCancelled_) {
        QTimer::singleShot(0, this, [completionHandler] { completionHandler(true, std::nullopt); });
        return;
    }
    largeFileCancelled_ = true;
    cancelLargePartFileWithCompletionHander(std::move(completionHandler));
}

void QRVBackblazeUploadTask::onShouldCancelChanged(bool shouldCancel) {
    // Clearing the flag, a cancel before the upload starts, and a cancel after it has ended are
    // all ignored.
    if (!shouldCancel || !started_ || finished_) {
        return;
    }
    // finish comes before the aborts, so the handlers that the aborts reach find finished_ set and
    // return.
    finish(failed, cancelledText, false, std::nullopt);
    abortRequests();
    // A single upload leaves nothing on the service to cancel.
    if (isLargeUpload_) {
        cancelAllUploadTasksWithCompletionHandler([](bool, std::optional<qrv::Error>) {});
    }
}

void QRVBackblazeUploadTask::abortRequests() {
    // Iterates over a copy, since handlers reached during an abort can change requests_.
    const auto requests = requests_;
    for (const auto& reply : requests) {
        B2Exchange::abort(reply);
    }
}

void QRVBackblazeUploadTask::finish(int status, const QString& text, bool success,
                                    const std::optional<qrv::Error>& error) {
    // The first outcome wins, and later calls are dropped.
    if (finished_) {
        return;
    }
    finished_ = true;
    setRequiresProgressAsynchronouslyTo(false);
    setStatusAsynchronouslyTo(status, text);
    if (error) {
        setError(error);
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [completion = std::exchange(completion_, nullptr), success, error] {
            if (completion) {
                completion(success, error);
            }
        },
        Qt::QueuedConnection);
}
