#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QPointer>
#include <QString>

#include <cstdint>

// One part of a large upload: which bytes of the file it covers, where it goes and how far its
// current transfer got. Lives on the main thread with its task.
class QRVBackblazeUploadPart {
public:
    struct ByteRange {
        uint64_t location = 0;
        uint64_t length = 0;
        bool operator==(const ByteRange&) const = default;
    };

    QRVBackblazeUploadPart(uint64_t partNumber, ByteRange bytesRange);

    // From 0; the service sees partNumber + 1.
    uint64_t partNumber() const { return partNumber_; }
    ByteRange bytesRange() const { return bytesRange_; }
    QString uploadURLString() const { return uploadURLString_; }
    void setUploadURLString(const QString& value) { uploadURLString_ = value; }
    QString uploadAuthorizationToken() const { return uploadAuthorizationToken_; }
    void setUploadAuthorizationToken(const QString& value) { uploadAuthorizationToken_ = value; }
    // The transfer now sending this part, if any.
    QNetworkReply* uploadTask() const { return uploadTask_; }
    void setUploadTask(QNetworkReply* value) { uploadTask_ = value; }
    uint64_t totalBytesUploaded() const { return totalBytesUploaded_; }
    void setTotalBytesUploaded(uint64_t value) { totalBytesUploaded_ = value; }
    QString SHA1String() const { return SHA1String_; }
    void setSHA1String(const QString& value) { SHA1String_ = value; }
    QByteArray partData() const { return partData_; }
    // Also replaces SHA1String with the digest of the new bytes.
    void setPartData(const QByteArray& value);
    // Sets the bytes with a digest already taken off the main thread.
    void setPartData(const QByteArray& value, const QString& sha1);
    bool done() const { return done_; }
    void setDone(bool value) { done_ = value; }
    uint64_t retryCount() const { return retryCount_; }
    void setRetryCount(uint64_t value) { retryCount_ = value; }

    // SHA-1 as 40 lower-case hexadecimal digits.
    static QString SHA1ChecksumForData(const QByteArray& data);

private:
    uint64_t partNumber_;
    ByteRange bytesRange_;
    QString uploadURLString_;
    QString uploadAuthorizationToken_;
    QPointer<QNetworkReply> uploadTask_;
    uint64_t totalBytesUploaded_ = 0;
    QString SHA1String_;
    QByteArray partData_;
    bool done_ = false;
    uint64_t retryCount_ = 0;
};
