// qrv-b2-upload FILE: uploads FILE through BackblazeUploader with the settings of
// QRV_B2_AUTHORIZE_URL, QRV_B2_CREDENTIAL, QRV_B2_BUCKET_ID, QRV_B2_DOWNLOAD_URL (and, for
// benchmarks, QRV_B2_MAX_PARTS_IN_FLIGHT). Prints each status text, then the download link, or
// the error and exits 1.
#include "BackblazeUploader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace {

// A variable that is set but empty counts as unset and yields the fallback.
QString fromEnvironment(const char* name, const QString& fallback) {
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? fallback : QString::fromUtf8(value);
}

// Starts from the built-in settings and overrides only what the environment sets. maxPartsInFlight
// changes only when the variable parses as an integer, so a value like "abc" keeps the built-in
// one.
B2Settings settingsFromEnvironment() {
    B2Settings settings = B2Settings::builtIn();
    settings.authorizeURL = fromEnvironment("QRV_B2_AUTHORIZE_URL", settings.authorizeURL);
    settings.credential = fromEnvironment("QRV_B2_CREDENTIAL", settings.credential);
    settings.bucketID = fromEnvironment("QRV_B2_BUCKET_ID", settings.bucketID);
    settings.downloadBaseURL = fromEnvironment("QRV_B2_DOWNLOAD_URL", settings.downloadBaseURL);
    bool ok = false;
    const int inFlight = qEnvironmentVariableIntValue("QRV_B2_MAX_PARTS_IN_FLIGHT", &ok);
    if (ok) {
        settings.maxPartsInFlight = inFlight;
    }
    return settings;
}

void printLine(const QString& line) {
    // Flushes after each line so that a harness reading the pipe sees every status as soon as it
    // is printed.
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: qrv-b2-upload FILE\n", stderr);
        return 2;
    }
    BackblazeUploader uploader(settingsFromEnvironment());
    // activeTasksChanged can fire many times while listing the same tasks. The qrvWatched property
    // marks wrappers already handled, so each task's current status is printed once and its change
    // signal is connected once. With the wrapper as context, the connection ends when the wrapper
    // is destroyed.
    QObject::connect(&uploader, &BackblazeUploader::activeTasksChanged, &uploader, [&uploader] {
        for (const auto& wrapper : uploader.activeTasks()) {
            if (wrapper->property("qrvWatched").toBool()) {
                continue;
            }
            wrapper->setProperty("qrvWatched", true);
            const auto& task = wrapper->task();
            printLine(task->taskStatusString());
            QObject::connect(task.get(), &QRVBaseTask::taskStatusStringChanged, wrapper.get(), printLine);
        }
    });
    // Remains 1 unless the completion reports success.
    int status = 1;
    bool ended = false;
    uploader.upload(
        QUrl::fromLocalFile(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath()),
        [&status, &ended](bool success, std::optional<QUrl> link, std::optional<qrv::Error> error) {
            if (success) {
                printLine(link ? link->toString() : QStringLiteral("(no link)"));
                status = 0;
            } else {
                printLine(error ? QString::fromStdString(error->description) : QStringLiteral("(no error)"));
            }
            // QCoreApplication::exit does nothing when the event loop is not running. When the
            // callback runs inside upload(), ended lets main return the status instead of entering
            // a loop that nothing would stop.
            ended = true;
            QCoreApplication::exit(status);
        });
    // A file that cannot be uploaded fails before the loop runs.
    return ended ? status : app.exec();
}
