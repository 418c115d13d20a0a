// qrv-s3-upload FILE PREFIX [--abort-after N] [--resume]
// Uploads FILE under PREFIX through AmazonUploaderController to the with-s3rver server (settings
// from QRV_S3_ENDPOINT, QRV_S3_ACCESS_KEY_ID, QRV_S3_SECRET_ACCESS_KEY, QRV_S3_BUCKET) and
// prints each delegate call on a line of its own. --abort-after N aborts once more than N
// segments' worth of bytes went out; --resume resumes after each segment error (at most 5).
// Exits 0 when the object is stored or the abort is confirmed, 1 otherwise.
#include "AmazonUploaderController.h"
#include "AmazonUploaderControllerDelegateProtocol.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

// One delegate both prints every controller callback and steers the test. It turns the terminal
// callbacks into exit codes, requests an abort once enough bytes have been written, and resumes
// after segment errors. main parses the options into the delegate and builds S3Settings from the
// environment. It then gives the controller the delegate and the delegate the controller, before
// the upload starts. Calls back into the controller and the application exit are posted with
// zero-delay timers, so they run after the current callback returns instead of inside it.
class PrintingDelegate : public AmazonUploaderControllerDelegateProtocol {
public:
    // Held in bytes, as N times kSegmentSize. It is cleared on the first trigger, so the abort is
    // requested once.
    std::optional<qint64> abortAfterBytes;
    bool resume = false;
    AmazonUploaderController* controller = nullptr;

    void amazonFileUploadedSuccessfully(const QString& objectUrl, const QUrl& fileUrl,
                                        const QString& bucketName) override {
        print(QStringLiteral("amazonFileUploadedSuccessfully %1 %2 %3")
                  .arg(objectUrl, fileUrl.toLocalFile(), bucketName));
        finish(0);
    }
    void amazonFileUploadError(const QString& text) override {
        print(QStringLiteral("amazonFileUploadError ") + text);
        finish(1);
    }
    void amazonSegmentFileUploadError(const QString& text) override {
        // simplified() collapses whitespace, newlines included, so the error text stays on one
        // output line.
        print(QStringLiteral("amazonSegmentFileUploadError ") + text.simplified());
        // The counter covers the whole run. The sixth segment error ends the run with status 1
        // even with --resume.
        if (resume && resumes_ < 5) {
            ++resumes_;
            print(QStringLiteral("resuming"));
            QTimer::singleShot(0, [this] { controller->resumeMultiPartUpload(); });
            return;
        }
        finish(1);
    }
    void uploadDataReceived(qint64 bytesSent, qint64 totalBytesWritten,
                            qint64 totalBytesExpectedToWrite) override {
        print(QStringLiteral("uploadDataReceived %1 %2 %3")
                  .arg(bytesSent)
                  .arg(totalBytesWritten)
                  .arg(totalBytesExpectedToWrite));
        // The test is strictly greater. With N = 2, the abort fires on the first report where
        // totalBytesWritten exceeds 2 × kSegmentSize, not on a report that equals it.
        if (abortAfterBytes && totalBytesWritten > *abortAfterBytes) {
            abortAfterBytes.reset();
            print(QStringLiteral("aborting"));
            QTimer::singleShot(0, [this] { controller->abortAmazonUpload(); });
        }
    }
    // Both cancellation callbacks count as success, as the expected end of an --abort-after run.
    void cancelMultipartUploadSuccessfully() override {
        print(QStringLiteral("cancelMultipartUploadSuccessfully"));
        finish(0);
    }
    void cancelUpload() override {
        print(QStringLiteral("cancelUpload"));
        finish(0);
    }

private:
    static void print(const QString& line) {
        std::fputs(line.toUtf8().constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    // Exiting is deferred so that the controller's callback finishes before the event loop stops.
    static void finish(int code) {
        QTimer::singleShot(0, [code] { QCoreApplication::exit(code); });
    }
    int resumes_ = 0;
};

int usage() {
    std::fputs("usage: qrv-s3-upload FILE PREFIX [--abort-after N] [--resume]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        return usage();
    }
    const QString file = args.takeFirst();
    const QString prefix = args.takeFirst();
    PrintingDelegate delegate;
    while (!args.isEmpty()) {
        const QString option = args.takeFirst();
        if (option == u"--resume") {
            delegate.resume = true;
        } else if (option == u"--abort-after" && !args.isEmpty()) {
            // toLongLong gives 0 for text that is not a number. "--abort-after x" therefore aborts
            // on the first report with totalBytesWritten above 0.
            delegate.abortAfterBytes = args.takeFirst().toLongLong() * AmazonUploaderController::kSegmentSize;
        } else {
            return usage();
        }
    }
    const S3Settings settings{
        qEnvironmentVariable("QRV_S3_ENDPOINT"), qEnvironmentVariable("QRV_S3_ACCESS_KEY_ID"),
        qEnvironmentVariable("QRV_S3_SECRET_ACCESS_KEY"), qEnvironmentVariable("QRV_S3_BUCKET")};
    // All four values must be non-empty. Otherwise the tool exits with 2, like usage, before a
    // controller exists.
    if (settings.endpoint.isEmpty() || settings.accessKeyID.isEmpty() || settings.secretAccessKey.isEmpty() ||
        settings.bucket.isEmpty()) {
        std::fputs("qrv-s3-upload: QRV_S3_ENDPOINT, QRV_S3_ACCESS_KEY_ID, QRV_S3_SECRET_ACCESS_KEY and "
                   "QRV_S3_BUCKET must be set (run it inside with-s3rver)\n",
                   stderr);
        return 2;
    }
    AmazonUploaderController controller(&delegate, settings);
    // Set before uploadFileToAmazon, so the deferred resume and abort calls always have a
    // controller to reach.
    delegate.controller = &controller;
    controller.uploadFileToAmazon(file, prefix);
    return app.exec();
}
