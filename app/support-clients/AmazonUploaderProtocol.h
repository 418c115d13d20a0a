#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

// What an AmazonUploader tells its delegate. Every call arrives on the main thread.
class AmazonUploaderProtocol {
public:
    virtual ~AmazonUploaderProtocol() = default;

    // The object is stored: its address and the local file it came from.
    virtual void amazonFileUploadedSuccessfully(const QString& objectUrl, const QUrl& fileUrl) = 0;
    // A whole-file request (single upload, start, completion, abort) failed, or the settings
    // keep an upload from starting (the text names the setting).
    virtual void amazonFileUploadError(const QString& text) = 0;
    // A transfer or a segment failed, or the file is no regular file or cannot be read (the text
    // names the file and the system's reason); a multipart upload can be resumed from here.
    virtual void amazonSegmentFileUploadError(const QString& text) = 0;
    // Progress of the running transfer: bytes just sent, bytes of the file sent so far, file size.
    virtual void uploadDataReceived(qint64 bytesSent, qint64 totalBytesWritten,
                                    qint64 totalBytesExpectedToWrite) = 0;
    // The service confirmed that the multipart upload is aborted.
    virtual void cancelMultipartUploadSuccessfully() = 0;
};
