#pragma once

#include "AmazonUploaderProtocol.h"
#include "Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <initializer_list>
#include <optional>
#include <variant>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

// Puts one local file into an S3 bucket with signature version 2: a single PUT, or a multipart
// upload (start, one segment at a time, completion) that can be aborted and resumed from the
// last accepted segment. Lives on the main thread, where replies, progress and delegate calls
// arrive; one transfer runs at a time.
class AmazonUploader : public QObject {
    Q_OBJECT
public:
    explicit AmazonUploader(QObject* parent = nullptr);
    ~AmazonUploader() override;

    // Scheme and host[:port] of the service. https, or http to a loopback address only.
    QString endpoint() const { return endpoint_; }
    void setEndpoint(const QString& endpoint) { endpoint_ = endpoint; }
    QString accessKey() const { return accessKey_; }
    void setAccessKey(const QString& accessKey) { accessKey_ = accessKey; }
    QString secretKey() const { return secretKey_; }
    void setSecretKey(const QString& secretKey) { secretKey_ = secretKey; }
    QString bucketName() const { return bucketName_; }
    void setBucketName(const QString& bucketName) { bucketName_ = bucketName; }
    // Prefix of the object key; it ends with "/" to name a folder.
    QString remotePath() const { return remotePath_; }
    void setRemotePath(const QString& remotePath) { remotePath_ = remotePath; }
    qint64 segmentSize() const { return segmentSize_; }
    void setSegmentSize(qint64 segmentSize) { segmentSize_ = segmentSize; }
    QString currentMultiPartUploadId() const { return currentMultiPartUploadId_; }
    QString currentMultiPartUploadFileName() const { return currentMultiPartUploadFileName_; }
    // ETags of the accepted segments, in segment order.
    QStringList eTags() const { return eTags_; }
    // How long a transfer may go without sending or receiving before it ends as timed out.
    int transferTimeout() const { return transferTimeout_; }
    void setTransferTimeout(int milliseconds) { transferTimeout_ = milliseconds; }

    // Not retained.
    AmazonUploaderProtocol* delegate() const { return delegate_; }
    void setDelegate(AmazonUploaderProtocol* delegate) { delegate_ = delegate; }

    void uploadFileAtURL(const QUrl& fileUrl, bool isUsingMultipartUpload);
    // Single upload of the whole file to remotePath + its name.
    void uploadFileAtURL(const QUrl& fileUrl);
    // Single upload of `data` to the object of the last upload's name.
    void uploadData(const QByteArray& data);
    void uploadFilesUsingMultiPartUpload(const QUrl& fileUrl);
    void resumeFileUpload(bool isUsingMultipartUpload);
    void resumeMultiPartUpload();
    void abortFileUploadAtPath(const QString& fileName, bool isUsingMultipartUpload);
    void abortCurrentSessionDataTask();
    // A signed GET of bucket/key through a one-off connection; the reply is not examined.
    void getFileAtPath(const QString& key, const QString& bucket);

    // The completion document of the accepted segments.
    QByteArray getMultiPartCompletionBodyContent() const;
    static QByteArray getMultiPartCompletionBodyContent(const QStringList& eTags);

    static QByteArray HMACSHA1withKey(const QString& key, const QString& string);
    static QString base64EncodeData(const QByteArray& data);
    // One "name:value\n" line per header, names lower-cased, in case-insensitive name order;
    // none for no headers.
    static std::optional<QString> canonicalizedAmzHeaders(const QMap<QString, QString>& headers);
    // Method, empty content MD5, Content-Type, Date and "/" + path with query, joined by line
    // feeds with none at the end.
    static QString stringToSign(const QByteArray& method, const QNetworkRequest& request,
                                const QString& path);
    static QString signatureForRequest(const QByteArray& method, const QNetworkRequest& request,
                                       const QString& path, const QString& secretKey);
    // The Date header's text for `moment`: "Tue, 27 Mar 2007 19:36:42 +0000".
    static QString dateText(const QDateTime& moment);
    // bucket + "/" + key, percent-encoded with the characters a URL path allows.
    static QByteArray encodedObjectPath(const QString& bucket, const QString& key);

private:
    void uploadFileAtURL();
    void putSingle(QIODevice* body, qint64 size);
    void getMultiPartUploadId();
    void uploadNextMultiPartSegment(qint64 offset);
    void sendMultipartSegment(const QByteArray& data, int segmentNumber, qint64 byteAlreadyWritten);
    void multiPartSegmentUploaded(qint64 offset);
    void multiPartSegmentsUploadSuccessfully();
    void abortMultiPartUpload(const QString& fileName);

    void initiateFinished(QNetworkReply* reply);
    void segmentReadFinished(qint64 offset, const std::variant<QByteArray, qrv::Error>& read);
    void segmentFinished(QNetworkReply* reply, qint64 byteAlreadyWritten, qint64 length);
    void completeFinished(QNetworkReply* reply);
    void singleUploadFinished(QNetworkReply* reply);
    void abortFinished(QNetworkReply* reply);

    QByteArray multipartObjectPath() const;
    QByteArray uploadIdForQuery() const;
    // Whether an upload may start; when not, the delegate hears why, once, after this call.
    bool mayStart();
    // What keeps an upload from starting, naming the setting; none when all are usable.
    std::optional<QString> settingsProblem() const;
    bool endpointAllowed() const;
    QUrl requestAddress(const QByteArray& encodedPath, const QByteArray& query) const;
    QNetworkRequest signedRequest(const QByteArray& method, const QUrl& address,
                                  const QByteArray& contentType) const;
    void startTransfer(QNetworkReply* reply, std::function<void(QNetworkReply*)> handler);
    using Report = void (AmazonUploader::*)(const QString&);
    // Whether the caller goes on with the reply: an abort of ours ends quietly, a failed transfer
    // or an unexpected status is reported through the given member first.
    bool replyAccepted(QNetworkReply* reply, Report onError);
    bool replyAccepted(QNetworkReply* reply, Report onTransportError, Report onStatusError,
                       std::initializer_list<int> acceptedStatuses = {200});
    void trackProgress(QNetworkReply* reply, qint64 alreadyStored);
    void reportLater(Report report, const QString& text);
    void reportFileError(const QString& text);
    void reportSegmentError(const QString& text);
    QString unreadableFileText(const qrv::Error& error) const;

    QNetworkAccessManager* session_;
    QPointer<QNetworkReply> currentTransfer_;
    QString endpoint_;
    QString accessKey_;
    QString secretKey_;
    QString bucketName_;
    QString remotePath_;
    qint64 segmentSize_ = 0;
    QString currentMultiPartUploadId_;
    QUrl currentFileUrl_;
    QString currentMultiPartUploadFileName_;
    qint64 currentFileSize_ = 0;
    bool cancelledByUser_ = false;
    QStringList eTags_;
    AmazonUploaderProtocol* delegate_ = nullptr;
    int transferTimeout_ = 60000;
    // Bumped whenever an upload starts, resumes or is aborted, so a segment read or an abort's
    // answer that comes late is dropped.
    quint64 generation_ = 0;
};
