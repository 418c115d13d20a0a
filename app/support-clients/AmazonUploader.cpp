/*
 * Uploads a local file or in-memory bytes to an object-storage bucket, either as one signed PUT or
 * as a multipart upload. In a multipart upload, a start request yields an upload id, and the file
 * is read off the event thread in segments of segmentSize_ bytes. Each segment is PUT as the next
 * numbered part once the previous part's ETag is in eTags_, and a completion request lists those
 * tags. Every request is signed in signedRequest and run through startTransfer, which tracks it as
 * currentTransfer_ for aborts; handlers vet replies with replyAccepted and report to the delegate.
 * generation_ and cancelledByUser_ drop results of superseded or cancelled work.
 */
#include "AmazonUploader.h"

#include "RegularFile.h"
#include "S3ReplyParser.h"
#include "ServiceAddress.h"
#include "web/QRVQueryHandler.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimeZone>
#include <QtConcurrent>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <variant>

namespace {

// Dynamic property set on a reply that abortCurrentSessionDataTask aborts; replyAccepted and the
// progress handler check it, so our own aborts neither report an error nor move progress.
const char* const kAbortedByUs = "qrvAbortedByUs";
const QByteArray kOctetStream = QByteArrayLiteral("application/octet-stream");

// Size of a regular file at the URL, 0 for anything else; the starts that open the file replace it
// with the opened file's size.
qint64 fileSizeAt(const QUrl& fileUrl) {
    const QFileInfo info(fileUrl.toLocalFile());
    return info.isFile() ? info.size() : 0;
}

// Exactly `length` bytes at `offset`, or why not: a file that shrank or fails to read must not
// pass for a shorter last segment.
std::variant<QByteArray, qrv::Error> readSegment(const QString& path, qint64 offset, qint64 length) {
    auto opened = RegularFile::open(path);
    if (auto* error = std::get_if<qrv::Error>(&opened)) {
        return *error;
    }
    QFile& file = *std::get<std::unique_ptr<QFile>>(opened);
    // A failed seek leaves bytes empty, so it fails the length check below just as a short read
    // does; a length of 0 at the file's end passes with an empty array.
    QByteArray bytes = file.seek(offset) ? file.read(length) : QByteArray();
    if (bytes.size() != length) {
        return qrv::posixError(EIO, QFile::encodeName(path).toStdString());
    }
    return bytes;
}

bool isTransportError(const QNetworkReply* reply) {
    // Qt numbers connection, TLS and proxy failures below 200; HTTP answers come above.
    return reply->error() != QNetworkReply::NoError && reply->error() < 200;
}

bool wasAbortedByUs(const QNetworkReply* reply) {
    return reply->property(kAbortedByUs).toBool();
}

QString transportErrorText(const QNetworkReply* reply) {
    // We record our own aborts, so a cancellation we did not make is the transfer timeout.
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        return QStringLiteral("The request timed out.");
    }
    return reply->errorString();
}

// A reply with no HTTP status yields 0, which no accepted list holds, so it is reported as a
// status error.
int statusOf(const QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QString statusText(int status) {
    return QString::fromStdString(QRVQueryHandler::localizedStringForStatusCode(status));
}

// Every response header as a "Name: value" line; used as the error text when a part's answer
// carries no ETag.
QString headersText(const QNetworkReply* reply) {
    QString text;
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        text += QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromLatin1(value) + u'\n';
    }
    return text;
}

} // namespace

AmazonUploader::AmazonUploader(QObject* parent)
    : QObject(parent), session_(new QNetworkAccessManager(this)) {}

// Clearing the delegate and disconnecting the running transfer before aborting it keeps its
// finished handler from running on this object and keeps reports from reaching the delegate during
// teardown.
AmazonUploader::~AmazonUploader() {
    delegate_ = nullptr;
    if (currentTransfer_) {
        currentTransfer_->disconnect(this);
        currentTransfer_->abort();
    }
}

void AmazonUploader::uploadFileAtURL(const QUrl& fileUrl, bool isUsingMultipartUpload) {
    if (isUsingMultipartUpload) {
        uploadFilesUsingMultiPartUpload(fileUrl);
    } else {
        uploadFileAtURL(fileUrl);
    }
}

// Starts a new single upload under remotePath_ plus the file's name; the generation bump makes
// segment reads of an earlier multipart upload be dropped.
void AmazonUploader::uploadFileAtURL(const QUrl& fileUrl) {
    ++generation_;
    currentFileSize_ = fileSizeAt(fileUrl);
    currentMultiPartUploadFileName_ = remotePath_ + fileUrl.fileName();
    currentFileUrl_ = fileUrl;
    uploadFileAtURL();
}

// Single upload of currentFileUrl_, also used to resume one, which sends the whole file again. The
// opened QFile is released to putSingle, which makes the reply its owner.
void AmazonUploader::uploadFileAtURL() {
    if (!mayStart()) {
        return;
    }
    auto opened = RegularFile::open(currentFileUrl_.toLocalFile());
    if (auto* error = std::get_if<qrv::Error>(&opened)) {
        reportLater(&AmazonUploader::reportSegmentError, unreadableFileText(*error));
        return;
    }
    QFile* file = std::get<std::unique_ptr<QFile>>(opened).release();
    currentFileSize_ = file->size();
    putSingle(file, currentFileSize_);
}

// Sends the bytes under currentMultiPartUploadFileName_ as the last start left it; settingsProblem
// refuses the start when that name is empty.
void AmazonUploader::uploadData(const QByteArray& data) {
    if (!mayStart()) {
        return;
    }
    ++generation_;
    currentFileSize_ = data.size();
    auto* buffer = new QBuffer;
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    putSingle(buffer, data.size());
}

// Body becomes the reply's child, so it lives until the reply is deleted after finishing. Progress
// counts from 0 since nothing is stored yet.
void AmazonUploader::putSingle(QIODevice* body, qint64 size) {
    const QUrl address = requestAddress(encodedObjectPath(bucketName_, currentMultiPartUploadFileName_), {});
    QNetworkRequest request = signedRequest("PUT", address, kOctetStream);
    request.setHeader(QNetworkRequest::ContentLengthHeader, size);
    QNetworkReply* reply = session_->put(request, body);
    body->setParent(reply);
    trackProgress(reply, 0);
    startTransfer(reply, [this](QNetworkReply* finished) { singleUploadFinished(finished); });
}

// The generation bump drops reads still in flight for an earlier upload, and cancelledByUser_ is
// cleared so the new upload's handlers run. The file is opened here only to check it and take its
// size; each segment read reopens it.
void AmazonUploader::uploadFilesUsingMultiPartUpload(const QUrl& fileUrl) {
    currentFileSize_ = fileSizeAt(fileUrl);
    cancelledByUser_ = false;
    ++generation_;
    currentFileUrl_ = fileUrl;
    currentMultiPartUploadFileName_ = fileUrl.fileName();
    if (!mayStart()) {
        return;
    }
    const auto opened = RegularFile::open(fileUrl.toLocalFile());
    if (const auto* error = std::get_if<qrv::Error>(&opened)) {
        reportLater(&AmazonUploader::reportSegmentError, unreadableFileText(*error));
        return;
    }
    currentFileSize_ = std::get<std::unique_ptr<QFile>>(opened)->size();
    getMultiPartUploadId();
}

// Clearing the old id first sends an abort made before the answer down abortMultiPartUpload's
// no-upload-yet path. A null content type leaves Content-Type out of both the request and the
// signed text.
void AmazonUploader::getMultiPartUploadId() {
    currentMultiPartUploadId_.clear();
    const QUrl address = requestAddress(multipartObjectPath(), QByteArrayLiteral("?uploads"));
    const QNetworkRequest request = signedRequest("POST", address, {});
    startTransfer(session_->sendCustomRequest(request, "POST", QByteArray()),
                  [this](QNetworkReply* reply) { initiateFinished(reply); });
}

void AmazonUploader::initiateFinished(QNetworkReply* reply) {
    if (cancelledByUser_ || !replyAccepted(reply, &AmazonUploader::reportFileError)) {
        return;
    }
    const auto uploadId = S3ReplyParser::uploadIdFromReply(reply->readAll());
    if (!uploadId || uploadId->isEmpty()) {
        reportFileError(QStringLiteral("The service's answer to the upload start carried no UploadId."));
        return;
    }
    currentMultiPartUploadId_ = *uploadId;
    // A new upload has no accepted parts, whatever an earlier one left behind.
    eTags_.clear();
    uploadNextMultiPartSegment(0);
}

// expected is segmentSize_ or the remainder: with segmentSize_ 100 and a 250-byte file, offsets 0,
// 100 and 200 give 100, 100 and 50. It is 0 once a file of whole segments has been read, and an
// empty last part then ends the upload. It is negative only when offset has passed the recorded
// size.
void AmazonUploader::uploadNextMultiPartSegment(qint64 offset) {
    if (cancelledByUser_) {
        return;
    }
    const qint64 expected = std::min(segmentSize_, currentFileSize_ - offset);
    if (expected < 0) {
        reportSegmentError(
            unreadableFileText(qrv::posixError(EIO, currentFileUrl_.toLocalFile().toStdString())));
        return;
    }
    auto* watcher = new QFutureWatcher<std::variant<QByteArray, qrv::Error>>(this);
    const quint64 generation = generation_;
    // The watcher deletes itself; its result is dropped when a start, resume or abort has bumped
    // generation_ since the read began.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, offset] {
        watcher->deleteLater();
        if (generation == generation_) {
            segmentReadFinished(offset, watcher->result());
        }
    });
    watcher->setFuture(QtConcurrent::run(readSegment, currentFileUrl_.toLocalFile(), offset, expected));
}

// The part number is one more than the parts already accepted, and offset plus the bytes read is
// where the next segment starts.
void AmazonUploader::segmentReadFinished(qint64 offset, const std::variant<QByteArray, qrv::Error>& read) {
    if (cancelledByUser_) {
        return;
    }
    if (const auto* error = std::get_if<qrv::Error>(&read)) {
        reportSegmentError(unreadableFileText(*error));
        return;
    }
    const QByteArray& bytes = std::get<QByteArray>(read);
    sendMultipartSegment(bytes, int(eTags_.size()) + 1, offset + bytes.size());
}

void AmazonUploader::sendMultipartSegment(const QByteArray& data, int segmentNumber,
                                          qint64 byteAlreadyWritten) {
    const QByteArray query = QByteArrayLiteral("?partNumber=") + QByteArray::number(segmentNumber) +
                             QByteArrayLiteral("&uploadId=") + uploadIdForQuery();
    QNetworkRequest request =
        signedRequest("PUT", requestAddress(multipartObjectPath(), query), kOctetStream);
    request.setRawHeader("Content-Size", QByteArray::number(segmentSize_));
    QNetworkReply* reply = session_->put(request, data);
    // Progress starts after the accepted parts: 200 for the third part of 100-byte segments.
    trackProgress(reply, segmentSize_ * eTags_.size());
    const qint64 length = data.size();
    startTransfer(reply, [this, byteAlreadyWritten, length](QNetworkReply* finished) {
        segmentFinished(finished, byteAlreadyWritten, length);
    });
}

// A part shorter than segmentSize_ is the file's last, so the completion request follows; a full
// one leads to the next read at byteAlreadyWritten.
void AmazonUploader::segmentFinished(QNetworkReply* reply, qint64 byteAlreadyWritten, qint64 length) {
    if (cancelledByUser_ || !replyAccepted(reply, &AmazonUploader::reportSegmentError)) {
        return;
    }
    const QByteArray eTag = reply->rawHeader("ETag");
    if (eTag.isEmpty()) {
        // Going on would send the next segment under this one's number and lose this part.
        reportSegmentError(headersText(reply));
        return;
    }
    eTags_.append(QString::fromLatin1(eTag));
    if (length == segmentSize_) {
        multiPartSegmentUploaded(byteAlreadyWritten);
    } else {
        multiPartSegmentsUploadSuccessfully();
    }
}

void AmazonUploader::multiPartSegmentUploaded(qint64 offset) {
    uploadNextMultiPartSegment(offset);
}

void AmazonUploader::multiPartSegmentsUploadSuccessfully() {
    const QByteArray query = QByteArrayLiteral("?uploadId=") + uploadIdForQuery();
    const QNetworkRequest request = signedRequest("POST", requestAddress(multipartObjectPath(), query), {});
    startTransfer(session_->sendCustomRequest(request, "POST", getMultiPartCompletionBodyContent()),
                  [this](QNetworkReply* reply) { completeFinished(reply); });
}

// An accepted status is not enough: the parsed body decides whether the object was stored, and its
// error text is reported when not. The address reported is the object's, without the upload id
// query.
void AmazonUploader::completeFinished(QNetworkReply* reply) {
    if (cancelledByUser_ || !replyAccepted(reply, &AmazonUploader::reportFileError)) {
        return;
    }
    const auto outcome = S3ReplyParser::completionOutcomeFromReply(reply->readAll());
    if (!outcome.stored) {
        reportFileError(outcome.error);
        return;
    }
    eTags_.clear();
    const QString objectUrl = requestAddress(multipartObjectPath(), {}).toString(QUrl::FullyEncoded);
    if (delegate_) {
        delegate_->amazonFileUploadedSuccessfully(objectUrl, currentFileUrl_);
    }
}

// Transport failures go to the segment error report and status failures to the file error report;
// on success the request's own address is reported.
void AmazonUploader::singleUploadFinished(QNetworkReply* reply) {
    if (!replyAccepted(reply, &AmazonUploader::reportSegmentError, &AmazonUploader::reportFileError)) {
        return;
    }
    if (delegate_) {
        delegate_->amazonFileUploadedSuccessfully(reply->request().url().toString(QUrl::FullyEncoded),
                                                  currentFileUrl_);
    }
}

void AmazonUploader::resumeFileUpload(bool isUsingMultipartUpload) {
    if (isUsingMultipartUpload) {
        resumeMultiPartUpload();
    } else {
        uploadFileAtURL();
    }
}

// Resumes after the last accepted part: with 2 parts of segmentSize_ 100, the read starts at 200
// and becomes part 3. The upload id and eTags_ are kept.
void AmazonUploader::resumeMultiPartUpload() {
    cancelledByUser_ = false;
    ++generation_;
    uploadNextMultiPartSegment(segmentSize_ * eTags_.size());
}

void AmazonUploader::abortFileUploadAtPath(const QString& fileName, bool isUsingMultipartUpload) {
    if (isUsingMultipartUpload) {
        abortMultiPartUpload(fileName);
    } else {
        abortCurrentSessionDataTask();
    }
}

// Only a running transfer is marked and aborted; the mark makes its finished handler return
// silently through replyAccepted.
void AmazonUploader::abortCurrentSessionDataTask() {
    if (currentTransfer_ && currentTransfer_->isRunning()) {
        currentTransfer_->setProperty(kAbortedByUs, true);
        currentTransfer_->abort();
    }
}

// cancelledByUser_ makes each pending handler of the upload return without reporting. The DELETE
// names remotePath_ plus the caller's fileName, not the stored object name.
void AmazonUploader::abortMultiPartUpload(const QString& fileName) {
    cancelledByUser_ = true;
    // The abort's answer belongs to the upload it stops: once a new upload or abort has started,
    // it would be taken for theirs (and would clear a new upload's parts), so it is dropped.
    const quint64 generation = ++generation_;
    if (currentMultiPartUploadId_.isEmpty()) {
        // The start has not been answered: no upload exists at the service to abort.
        abortCurrentSessionDataTask();
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (delegate_ && generation == generation_) {
                    delegate_->cancelMultipartUploadSuccessfully();
                }
            },
            Qt::QueuedConnection);
        return;
    }
    const QByteArray query = QByteArrayLiteral("?uploadId=") + uploadIdForQuery();
    const QUrl address = requestAddress(encodedObjectPath(bucketName_, remotePath_ + fileName), query);
    const QNetworkRequest request = signedRequest("DELETE", address, {});
    // This must come before startTransfer: once the DELETE starts it becomes currentTransfer_, and
    // this call would abort it instead of the running part.
    abortCurrentSessionDataTask();
    startTransfer(session_->deleteResource(request), [this, generation](QNetworkReply* reply) {
        if (generation == generation_) {
            abortFinished(reply);
        }
    });
}

// Both 200 and 204 count as a completed abort; the collected parts are then forgotten.
void AmazonUploader::abortFinished(QNetworkReply* reply) {
    if (!replyAccepted(reply, &AmazonUploader::reportFileError, &AmazonUploader::reportFileError,
                       {200, 204})) {
        return;
    }
    eTags_.clear();
    if (delegate_) {
        delegate_->cancelMultipartUploadSuccessfully();
    }
}

// Checks only the endpoint and keys, since bucket and key are given. The one-off manager is
// deleted when the reply finishes, and the reply, its child, with it.
void AmazonUploader::getFileAtPath(const QString& key, const QString& bucket) {
    if (!endpointAllowed() || accessKey_.isEmpty() || secretKey_.isEmpty()) {
        return;
    }
    // A one-off connection, so that the uploads of this uploader keep their progress reports.
    auto* manager = new QNetworkAccessManager(this);
    const QNetworkRequest request =
        signedRequest("GET", requestAddress(encodedObjectPath(bucket, key), {}), {});
    QNetworkReply* reply = manager->get(request);
    connect(reply, &QNetworkReply::finished, manager, &QObject::deleteLater);
}

QByteArray AmazonUploader::getMultiPartCompletionBodyContent() const {
    return getMultiPartCompletionBodyContent(eTags_);
}

// Part numbers follow list order from 1, and each ETag goes in as the service returned it: two
// tags give Part 1 with the first and Part 2 with the second.
QByteArray AmazonUploader::getMultiPartCompletionBodyContent(const QStringList& eTags) {
    QByteArray body = QByteArrayLiteral("<CompleteMultipartUpload>\n");
    for (qsizetype i = 0; i < eTags.size(); ++i) {
        body += "<Part>\n<PartNumber>" + QByteArray::number(i + 1) + "</PartNumber>\n<ETag>" +
                eTags.at(i).toUtf8() + "</ETag>\n</Part>\n";
    }
    body += "</CompleteMultipartUpload>";
    return body;
}

QByteArray AmazonUploader::HMACSHA1withKey(const QString& key, const QString& string) {
    return QMessageAuthenticationCode::hash(string.toUtf8(), key.toUtf8(), QCryptographicHash::Sha1);
}

// Base64 broken into 64-character lines joined by CRLF; an HMAC-SHA1 digest is 20 bytes, 28
// characters, so a signature stays on one line.
QString AmazonUploader::base64EncodeData(const QByteArray& data) {
    const QByteArray encoded = data.toBase64();
    QStringList lines;
    for (qsizetype at = 0; at < encoded.size(); at += 64) {
        lines << QString::fromLatin1(encoded.mid(at, 64));
    }
    return lines.join(QStringLiteral("\r\n"));
}

// Empty input gives nothing; otherwise one "name:value" line per header, with names lowered and
// ordered regardless of case. {"X-B": "1", "x-a": "2"} gives "x-a:2\nx-b:1\n". The stable sort
// keeps the map's order for names differing only in case.
std::optional<QString> AmazonUploader::canonicalizedAmzHeaders(const QMap<QString, QString>& headers) {
    if (headers.isEmpty()) {
        return std::nullopt;
    }
    QStringList names = headers.keys();
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    QString lines;
    for (const QString& name : names) {
        lines += name.toLower() + u':' + headers.value(name) + u'\n';
    }
    return lines;
}

// The signed text is the method, an empty line, the Content-Type header, the Date header, then a
// slash and the path. Both headers must already be set on request for the signature to match what
// is sent.
QString AmazonUploader::stringToSign(const QByteArray& method, const QNetworkRequest& request,
                                     const QString& path) {
    return QString::fromLatin1(method) + u'\n' + u'\n' +
           QString::fromUtf8(request.rawHeader("Content-Type")) + u'\n' +
           QString::fromLatin1(request.rawHeader("Date")) + u'\n' + u'/' + path;
}

QString AmazonUploader::signatureForRequest(const QByteArray& method, const QNetworkRequest& request,
                                            const QString& path, const QString& secretKey) {
    return base64EncodeData(HMACSHA1withKey(secretKey, stringToSign(method, request, path)));
}

// The C locale keeps day and month names in English whatever the user's locale; converting to UTC
// first makes the fixed +0000 true.
QString AmazonUploader::dateText(const QDateTime& moment) {
    return QLocale::c().toString(moment.toUTC(), QStringLiteral("ddd, d MMM yyyy HH:mm:ss")) +
           QStringLiteral(" +0000");
}

// Bucket and key joined by a slash, with other characters percent-encoded: bucket b and key "a
// b/c" give "b/a%20b/c".
QByteArray AmazonUploader::encodedObjectPath(const QString& bucket, const QString& key) {
    // RFC 3986 path characters: unreserved, sub-delims, ":" and "@", plus the separator "/".
    return QUrl::toPercentEncoding(bucket + u'/' + key, QByteArrayLiteral("!$&'()*+,;=:@/"));
}

QByteArray AmazonUploader::multipartObjectPath() const {
    return encodedObjectPath(bucketName_, remotePath_ + currentMultiPartUploadFileName_);
}

// Percent-encoded so that characters such as + or / in the id survive in the query.
QByteArray AmazonUploader::uploadIdForQuery() const {
    return QUrl::toPercentEncoding(currentMultiPartUploadId_);
}

// A refusal is reported through the event loop, and false tells the caller to send nothing.
bool AmazonUploader::mayStart() {
    const auto problem = settingsProblem();
    if (problem) {
        reportLater(&AmazonUploader::reportFileError, *problem);
    }
    return !problem;
}

// Checks stop at the first problem: the endpoint, then the bucket, the two keys and the object
// name, in that order.
std::optional<QString> AmazonUploader::settingsProblem() const {
    if (!endpointAllowed()) {
        return QStringLiteral("The upload was not started: the object-storage endpoint must be an https "
                              "address, or a plain http address of this machine, with no path, query or "
                              "user name.");
    }
    const std::pair<const QString&, const char*> required[] = {
        {bucketName_, "bucket"},
        {accessKey_, "access key ID"},
        {secretKey_, "secret access key"},
        {currentMultiPartUploadFileName_, "object name"},
    };
    for (const auto& [value, name] : required) {
        if (value.isEmpty()) {
            return QStringLiteral("The upload was not started: no object-storage %1 is set.")
                .arg(QLatin1String(name));
        }
    }
    return std::nullopt;
}

// The endpoint must parse strictly as a bare host address, with at most "/" as path;
// ServiceAddress::mayCarrySecrets then has the last word.
bool AmazonUploader::endpointAllowed() const {
    const QUrl url(endpoint_, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !(url.path().isEmpty() || url.path() == u"/") ||
        url.hasQuery() || !url.userInfo().isEmpty()) {
        return false;
    }
    return ServiceAddress::mayCarrySecrets(url);
}

QUrl AmazonUploader::requestAddress(const QByteArray& encodedPath, const QByteArray& query) const {
    QByteArray base = endpoint_.toUtf8();
    while (base.endsWith('/')) {
        base.chop(1);
    }
    return QUrl::fromEncoded(base + '/' + encodedPath + query, QUrl::StrictMode);
}

QNetworkRequest AmazonUploader::signedRequest(const QByteArray& method, const QUrl& address,
                                              const QByteArray& contentType) const {
    QNetworkRequest request(address);
    // Redirects are not followed: a 3xx answer reaches the handler as is and, not being an
    // accepted status, is reported.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(transferTimeout_);
    if (!contentType.isNull()) {
        request.setRawHeader("Content-Type", contentType);
    }
    request.setRawHeader("Date", dateText(QDateTime::currentDateTimeUtc()).toLatin1());
    // What is signed is what goes out: the path and query exactly as Qt will send them.
    const QString path =
        QString::fromLatin1(address.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1));
    const QString signature = signatureForRequest(method, request, path, secretKey_);
    request.setRawHeader("Authorization", ("AWS " + accessKey_ + u':' + signature).toUtf8());
    return request;
}

// The reply becomes the transfer an abort acts on. When it finishes, it is scheduled for deletion
// but stays readable for the handler, and currentTransfer_ is cleared only if no later transfer
// has replaced it.
void AmazonUploader::startTransfer(QNetworkReply* reply, std::function<void(QNetworkReply*)> handler) {
    currentTransfer_ = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, handler = std::move(handler)] {
        reply->deleteLater();
        if (currentTransfer_ == reply) {
            currentTransfer_ = nullptr;
        }
        handler(reply);
    });
}

bool AmazonUploader::replyAccepted(QNetworkReply* reply, Report onError) {
    return replyAccepted(reply, onError, onError);
}

// Order matters: our own abort ends silently, a transport failure is reported with its text, and
// only a reply that reached the service is judged by status, reported as localized status text
// when not listed.
bool AmazonUploader::replyAccepted(QNetworkReply* reply, Report onTransportError, Report onStatusError,
                                   std::initializer_list<int> acceptedStatuses) {
    if (wasAbortedByUs(reply)) {
        return false;
    }
    if (isTransportError(reply)) {
        (this->*onTransportError)(transportErrorText(reply));
        return false;
    }
    const int status = statusOf(reply);
    if (std::find(acceptedStatuses.begin(), acceptedStatuses.end(), status) == acceptedStatuses.end()) {
        (this->*onStatusError)(statusText(status));
        return false;
    }
    return true;
}

// Each report gives the bytes since the last one, the total stored so far and the file size. For
// the third part of 100-byte segments, sent 40 then 70 reports 40 and 240, then 30 and 270.
void AmazonUploader::trackProgress(QNetworkReply* reply, qint64 alreadyStored) {
    // Qt reports the running total and ends every upload with (0, 0): only growth is progress.
    connect(reply, &QNetworkReply::uploadProgress, this,
            [this, reply, alreadyStored, last = qint64{0}](qint64 sent, qint64 total) mutable {
                if (total <= 0 || sent <= last || wasAbortedByUs(reply)) {
                    return;
                }
                const qint64 justSent = sent - last;
                last = sent;
                if (delegate_) {
                    delegate_->uploadDataReceived(justSent, alreadyStored + sent, currentFileSize_);
                }
            });
}

void AmazonUploader::reportLater(Report report, const QString& text) {
    // The caller hears of a refused start after its own call has returned, as of any other end.
    QMetaObject::invokeMethod(
        this, [this, report, text] { (this->*report)(text); }, Qt::QueuedConnection);
}

void AmazonUploader::reportFileError(const QString& text) {
    if (delegate_) {
        delegate_->amazonFileUploadError(text);
    }
}

void AmazonUploader::reportSegmentError(const QString& text) {
    if (delegate_) {
        delegate_->amazonSegmentFileUploadError(text);
    }
}

// Names the current file; used for read failures of single and multipart uploads alike.
QString AmazonUploader::unreadableFileText(const qrv::Error& error) const {
    return QStringLiteral("The file “%1” could not be read: %2.")
        .arg(currentFileUrl_.toLocalFile(), RegularFile::reason(error));
}
