#pragma once

#include "AmazonUploaderControllerDelegateProtocol.h"
#include "AmazonUploaderProtocol.h"
#include "S3Settings.h"

#include <QString>
#include <QUrl>

#include <memory>

class AmazonUploader;

// Configures an AmazonUploader with the account, bucket and segment size, picks a single or a
// multipart upload by the file's size, and relays the uploader's calls to its own delegate.
// Used on the main thread.
class AmazonUploaderController : public AmazonUploaderProtocol {
public:
    static constexpr qint64 kSegmentSize = 10485760;

    // The delegate is not retained.
    explicit AmazonUploaderController(AmazonUploaderControllerDelegateProtocol* delegate);
    AmazonUploaderController(AmazonUploaderControllerDelegateProtocol* delegate, const S3Settings& settings);
    ~AmazonUploaderController() override;
    AmazonUploaderController(const AmazonUploaderController&) = delete;
    AmazonUploaderController& operator=(const AmazonUploaderController&) = delete;

    AmazonUploaderControllerDelegateProtocol* delegate() const { return delegate_; }
    void setDelegate(AmazonUploaderControllerDelegateProtocol* delegate) { delegate_ = delegate; }
    AmazonUploader& uploader() { return *uploader_; }
    // 1 multipart, 0 single.
    int uploadType() const { return uploadType_; }

    void uploadFileToAmazon(const QString& filePath, const QString& remotePath);
    void abortAmazonUpload();
    void resumeMultiPartUpload();

private:
    void amazonFileUploadedSuccessfully(const QString& objectUrl, const QUrl& fileUrl) override;
    void amazonFileUploadError(const QString& text) override;
    void amazonSegmentFileUploadError(const QString& text) override;
    void uploadDataReceived(qint64 bytesSent, qint64 totalBytesWritten,
                            qint64 totalBytesExpectedToWrite) override;
    void cancelMultipartUploadSuccessfully() override;

    std::shared_ptr<AmazonUploader> uploader_;
    int uploadType_ = 0;
    QUrl currentFileUrl_;
    AmazonUploaderControllerDelegateProtocol* delegate_ = nullptr;
};
