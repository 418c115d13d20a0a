/*
 * Builds and configures the uploader once, chooses single or multipart transfer for each file by
 * comparing its size with the segment size, and passes each uploader callback on to the
 * controller's own delegate when one is set. The controller registers itself as the uploader's
 * delegate on construction and unregisters before aborting on destruction. Abort and resume act on
 * the uploadType_ and currentFileUrl_ left by the last uploadFileToAmazon call.
 */
#include "AmazonUploaderController.h"

#include "AmazonUploader.h"

#include <QFileInfo>

// Takes its account and bucket from S3Settings::fromDefaults.
AmazonUploaderController::AmazonUploaderController(AmazonUploaderControllerDelegateProtocol* delegate)
    : AmazonUploaderController(delegate, S3Settings::fromDefaults()) {}

AmazonUploaderController::AmazonUploaderController(AmazonUploaderControllerDelegateProtocol* delegate,
                                                   const S3Settings& settings)
    // Deleted later: the controller may go away inside one of the uploader's own calls.
    : uploader_(new AmazonUploader, [](AmazonUploader* uploader) { uploader->deleteLater(); }),
      delegate_(delegate) {
    uploader_->setDelegate(this);
    uploader_->setEndpoint(settings.endpoint);
    uploader_->setAccessKey(settings.accessKeyID);
    uploader_->setSecretKey(settings.secretAccessKey);
    uploader_->setBucketName(settings.bucket);
    // The same value is the threshold that uploadFileToAmazon uses to pick the multipart path.
    uploader_->setSegmentSize(kSegmentSize);
}

AmazonUploaderController::~AmazonUploaderController() {
    // Clearing the delegate first keeps the abort from reporting back to a controller that is
    // being destroyed.
    uploader_->setDelegate(nullptr);
    uploader_->abortCurrentSessionDataTask();
}

void AmazonUploaderController::uploadFileToAmazon(const QString& filePath, const QString& remotePath) {
    currentFileUrl_ = QUrl::fromLocalFile(filePath);
    uploader_->setRemotePath(remotePath);
    const QFileInfo info(filePath);
    // A missing path or a directory counts as size 0, so it takes the single-upload path.
    const qint64 size = info.isFile() ? info.size() : 0;
    // Example: with the 10485760-byte segment size, a file of exactly 10485760 bytes goes
    // multipart (type 1) and one of 10485759 bytes goes single (type 0).
    uploadType_ = size >= uploader_->segmentSize() ? 1 : 0;
    uploader_->uploadFileAtURL(currentFileUrl_, uploadType_ == 1);
}

void AmazonUploaderController::abortAmazonUpload() {
    // For a multipart upload the delegate hears of the cancel only through
    // cancelMultipartUploadSuccessfully, relayed when the uploader reports it.
    if (uploadType_ == 1) {
        uploader_->abortFileUploadAtPath(currentFileUrl_.fileName(), true);
        return;
    }
    // For a single upload the delegate hears cancelUpload straight after the abort request,
    // without waiting for any answer.
    uploader_->abortFileUploadAtPath(QString(), false);
    if (delegate_) {
        delegate_->cancelUpload();
    }
}

void AmazonUploaderController::resumeMultiPartUpload() {
    // Uses the type of the last upload started here; before any upload it is 0, a single resume.
    uploader_->resumeFileUpload(uploadType_ == 1);
}

void AmazonUploaderController::amazonFileUploadedSuccessfully(const QString& objectUrl, const QUrl& fileUrl) {
    if (delegate_) {
        // Adds the uploader's bucket name, which the uploader's own call does not carry.
        delegate_->amazonFileUploadedSuccessfully(objectUrl, fileUrl, uploader_->bucketName());
    }
}

void AmazonUploaderController::amazonFileUploadError(const QString& text) {
    if (delegate_) {
        delegate_->amazonFileUploadError(text);
    }
}

void AmazonUploaderController::amazonSegmentFileUploadError(const QString& text) {
    if (delegate_) {
        delegate_->amazonSegmentFileUploadError(text);
    }
}

void AmazonUploaderController::uploadDataReceived(qint64 bytesSent, qint64 totalBytesWritten,
                                                  qint64 totalBytesExpectedToWrite) {
    if (delegate_) {
        delegate_->uploadDataReceived(bytesSent, totalBytesWritten, totalBytesExpectedToWrite);
    }
}

void AmazonUploaderController::cancelMultipartUploadSuccessfully() {
    if (delegate_) {
        delegate_->cancelMultipartUploadSuccessfully();
    }
}
