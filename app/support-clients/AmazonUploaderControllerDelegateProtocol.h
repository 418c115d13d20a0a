#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

// What an AmazonUploaderController tells its delegate, on the main thread. Every call is
// optional: the empty default stands for a delegate that does not respond to it.
class AmazonUploaderControllerDelegateProtocol {
public:
    virtual ~AmazonUploaderControllerDelegateProtocol() = default;

    virtual void amazonFileUploadedSuccessfully(const QString& objectUrl, const QUrl& fileUrl,
                                                const QString& bucketName) {
        Q_UNUSED(objectUrl);
        Q_UNUSED(fileUrl);
        Q_UNUSED(bucketName);
    }
    virtual void amazonFileUploadError(const QString& text) { Q_UNUSED(text); }
    virtual void amazonSegmentFileUploadError(const QString& text) { Q_UNUSED(text); }
    virtual void uploadDataReceived(qint64 bytesSent, qint64 totalBytesWritten,
                                    qint64 totalBytesExpectedToWrite) {
        Q_UNUSED(bytesSent);
        Q_UNUSED(totalBytesWritten);
        Q_UNUSED(totalBytesExpectedToWrite);
    }
    virtual void cancelMultipartUploadSuccessfully() {}
    // A single upload was cancelled at the user's request.
    virtual void cancelUpload() {}
};
