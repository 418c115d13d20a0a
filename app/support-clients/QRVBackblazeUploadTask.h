#pragma once

#include "B2Exchange.h"
#include "B2Settings.h"
#include "QRVBackblazeUploadPart.h"
#include "QRVBaseTask.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

// Uploads one file to the B2 bucket of its settings through the native API, version 2: a file
// no larger than the recommended part size in one request, a larger one in parts, each with its
// own upload address and SHA-1, retried on a fresh address, then joined by the service.
//
// Lives on the main thread inside a std::shared_ptr, with one network manager of its own whose
// replies land there (create it with std::make_shared). Files are read and hashed on worker threads. The
// completion runs once, on the main thread, after the status has been published.
class QRVBackblazeUploadTask : public QRVBaseTask {
    Q_OBJECT
    Q_PROPERTY(quint64 fileSize READ fileSize WRITE setFileSize NOTIFY fileSizeChanged)

public:
    using Completion = std::function<void(bool success, std::optional<qrv::Error> error)>;
    using PartURLCompletion =
        std::function<void(bool success, std::optional<qrv::Error> error, std::optional<QString> uploadURL,
                           std::optional<QString> token)>;
    using StartCompletion =
        std::function<void(bool success, std::optional<qrv::Error> error, std::optional<QString> fileID)>;
    using Request = B2Exchange::Request;
    using Part = std::shared_ptr<QRVBackblazeUploadPart>;

    static constexpr const char* contentType = "b2/x-auto";
    // A shorter remainder joins the part before it.
    static constexpr uint64_t smallestLastPart = 5000000;
    // B2 joins no more parts than this into one file.
    static constexpr uint64_t largestPartCount = 10000;
    static constexpr uint64_t retriesPerPart = 3;
    static constexpr int retryDelayMs = 1000;

    QRVBackblazeUploadTask(const QString& name, B2Settings settings);
    ~QRVBackblazeUploadTask() override;

    const B2Settings& settings() const { return settings_; }

    // Starts the whole upload and returns at once.
    void uploadZippedFileAtPath(const QString& path, uint64_t fileSize, Completion completionHandler);
    // One part: a fresh upload address, the bytes read and hashed, the transfer, and its retries.
    void uploadPart(const Part& part, const QString& path, Completion completionHandler);
    // Ends every part's transfer and cancels the large file at the service (once).
    void cancelAllUploadTasksWithCompletionHandler(Completion completionHandler);
    void createUploadPartsWithFileSize(uint64_t fileSize);
    // The part size for a file of `fileSize` bytes: the service's recommendation, raised to
    // smallestLastPart (B2 refuses smaller parts but the last) and as far as needed for the file
    // to fit in largestPartCount parts.
    static uint64_t partSizeWithinLimits(uint64_t recommended, uint64_t fileSize);
    // The parts' digests in part order.
    QStringList SHA1OfUploadedParts();

    Request authorizeAccountRequest() const;
    Request getUploadURLRequest() const;
    Request startLargeFileRequest() const;
    Request getPartUploadURLRequest() const;
    Request finishLargeFileRequest();
    Request cancelLargeFileRequest() const;
    // The request only: the body is the file.
    Request uploadURLRequestWithFileSize(uint64_t fileSize, const QString& SHA1Checksum) const;
    // The request with the part's bytes as body.
    Request uploadPartURLRequestWithPart(const QRVBackblazeUploadPart& part) const;

    void authorizeAccountWithCompletionHandler(Completion completionHandler);
    void getUploadURLWithCompletionHandler(Completion completionHandler);
    void getPartUploadURLWithCompletionHandler(PartURLCompletion completionHandler);
    void startLargeFileWithCompletionHandler(StartCompletion completionHandler);
    void finishLargePartFileWithCompletionHander(Completion completionHandler);
    void cancelLargePartFileWithCompletionHander(Completion completionHandler);

    // "Basic " and the base64 of the credential's UTF-8 bytes, on one line.
    static QString authenticationHeader(const QString& credential);
    // The header of the built-in credential.
    static QString authenticationHeader();
    // What a query may hold unencoded (RFC 3986), without the comma.
    static QByteArray modifiedPercentEncodingCharacterSet();
    // The SHA-1 of a regular file as 40 lower-case hexadecimal digits; none, and a log line,
    // when it cannot be read.
    static std::optional<QString> SHA1OfFileAtPath(const QString& path);

    QString encodedFilename() const { return encodedFilename_; }
    void setEncodedFilename(const QString& value) { encodedFilename_ = value; }
    QString apiURLString() const { return apiURLString_; }
    void setApiURLString(const QString& value) { apiURLString_ = value; }
    QString authorizationToken() const { return authorizationToken_; }
    void setAuthorizationToken(const QString& value) { authorizationToken_ = value; }
    QString uploadURLString() const { return uploadURLString_; }
    void setUploadURLString(const QString& value) { uploadURLString_ = value; }
    QString uploadAuthorizationToken() const { return uploadAuthorizationToken_; }
    void setUploadAuthorizationToken(const QString& value) { uploadAuthorizationToken_ = value; }
    uint64_t recommendedPartSize() const { return recommendedPartSize_; }
    void setRecommendedPartSize(uint64_t value) { recommendedPartSize_ = value; }
    const std::vector<Part>& partsBeingUploaded() const { return partsBeingUploaded_; }
    QString fileID() const { return fileID_; }
    void setFileID(const QString& value) { fileID_ = value; }
    quint64 fileSize() const { return fileSize_; }
    void setFileSize(quint64 value);
    uint64_t totalParts() const { return totalParts_; }
    uint64_t uploadedParts() const { return uploadedParts_; }
    bool isLargeUpload() const { return isLargeUpload_; }
    void setIsLargeUpload(bool value) { isLargeUpload_ = value; }

signals:
    void fileSizeChanged(quint64 fileSize);

private:
    struct PartRead;

    std::weak_ptr<QRVBackblazeUploadTask> weakSelf();
    QNetworkReply* send(const Request& request, QIODevice* device, B2Exchange::Handler handler);
    Request apiRequest(const QString& call, const QJsonObject& body) const;
    void onAuthorized(bool success, const std::optional<qrv::Error>& error);
    void uploadSingle();
    void sendSingleFile(const std::optional<QString>& sha1);
    void onSingleFinished(const B2Exchange::Result& result);
    void uploadLarge();
    void startParts();
    void sendPart(const Part& part, const PartRead& read);
    void onPartFinished(const Part& part, const B2Exchange::Result& result);
    void retryPart(const Part& part, const QString& line);
    void endPart(const Part& part, bool success, const std::optional<qrv::Error>& error);
    void publishLargeProgress();
    void onShouldCancelChanged(bool shouldCancel);
    void abortRequests();
    void finish(int status, const QString& text, bool success, const std::optional<qrv::Error>& error);

    B2Settings settings_;
    // Released with deleteLater, so that a reply still running (the large file's cancel) may
    // keep the manager while the task goes.
    std::shared_ptr<QNetworkAccessManager> manager_;
    QList<QPointer<QNetworkReply>> requests_;
    QString path_;
    Completion completion_;
    bool started_ = false;
    bool finished_ = false;
    bool largeFileCancelled_ = false;

    QString encodedFilename_;
    QString apiURLString_;
    QString authorizationToken_;
    QString uploadURLString_;
    QString uploadAuthorizationToken_;
    uint64_t recommendedPartSize_ = 0;
    std::vector<Part> partsBeingUploaded_;
    QString fileID_;
    quint64 fileSize_ = 0;
    uint64_t totalParts_ = 0;
    uint64_t uploadedParts_ = 0;
    uint64_t failedParts_ = 0;
    bool isLargeUpload_ = false;

    // The large road's scheduling: parts not yet started, parts in flight, the last failure.
    std::size_t nextPart_ = 0;
    std::size_t partsInFlight_ = 0;
    std::optional<qrv::Error> lastPartError_;
    std::map<uint64_t, Completion> partCompletions_;
};
