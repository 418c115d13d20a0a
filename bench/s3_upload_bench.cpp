// s3_upload_bench FILE single|multipart KEY_PREFIX: one upload of FILE through AmazonUploader to
// the with-s3rver server, as a single PUT or as a multipart upload of 10 MiB segments. Exits 0
// when the object is stored.
#include "AmazonUploader.h"
#include "AmazonUploaderController.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstdio>

namespace {

// Turns the uploader's outcome into the exit code that app.exec returns. A stored object exits
// with 0. An upload error, a segment error or a cancellation prints the text and exits with 1.
// Progress reports are ignored.
class ExitingDelegate : public AmazonUploaderProtocol {
public:
    void amazonFileUploadedSuccessfully(const QString&, const QUrl&) override { QCoreApplication::exit(0); }
    void amazonFileUploadError(const QString& text) override { fail(text); }
    void amazonSegmentFileUploadError(const QString& text) override { fail(text); }
    void uploadDataReceived(qint64, qint64, qint64) override {}
    void cancelMultipartUploadSuccessfully() override { fail(QStringLiteral("cancelled")); }

private:
    static void fail(const QString& text) {
        std::fprintf(stderr, "s3_upload_bench: %s\n", text.toUtf8().constData());
        QCoreApplication::exit(1);
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Exactly three arguments are needed; otherwise usage is printed and the status is 2.
    if (argc != 4) {
        std::fputs("usage: s3_upload_bench FILE single|multipart KEY_PREFIX\n", stderr);
        return 2;
    }
    ExitingDelegate delegate;
    AmazonUploader uploader;
    uploader.setDelegate(&delegate);
    // Endpoint, credentials and bucket come from the QRV_S3_* environment variables.
    uploader.setEndpoint(qEnvironmentVariable("QRV_S3_ENDPOINT"));
    uploader.setAccessKey(qEnvironmentVariable("QRV_S3_ACCESS_KEY_ID"));
    uploader.setSecretKey(qEnvironmentVariable("QRV_S3_SECRET_ACCESS_KEY"));
    uploader.setBucketName(qEnvironmentVariable("QRV_S3_BUCKET"));
    // Uses the controller's segment size, so multipart uploads are cut the same way here.
    uploader.setSegmentSize(AmazonUploaderController::kSegmentSize);
    uploader.setRemotePath(QString::fromLocal8Bit(argv[3]));
    // Only the exact text "multipart" selects a multipart upload; any other second argument gives
    // a single PUT.
    uploader.uploadFileAtURL(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])),
                             qstrcmp(argv[2], "multipart") == 0);
    // The event loop runs until the delegate calls exit, and its code becomes the process status.
    return app.exec();
}
