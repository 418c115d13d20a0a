#include "ZipTool.h"

#include "SupportChildProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>

namespace {

constexpr int kUnreadableFilesStatus = 18;

} // namespace

QStringList ZipTool::defaultStoredSuffixes() {
    return {QStringLiteral(".mp4"), QStringLiteral(".mov"), QStringLiteral(".gz"),
            QStringLiteral(".zip"), QStringLiteral(".png"), QStringLiteral(".jpg")};
}

ZipTool::Result ZipTool::zipFolderContents(const QString& folder, const QString& archive,
                                           const Options& options) {
    Result result;
    // zip adds to an existing archive: start from none.
    QFile::remove(archive);
    SupportChildProcess::Options child;
    child.program = options.zipProgram;
    child.arguments = QStringList{QStringLiteral("-r"), QStringLiteral("-y"), QStringLiteral("-q")};
    if (!options.storedSuffixes.isEmpty()) {
        child.arguments << QStringLiteral("-n") << options.storedSuffixes.join(u':');
    }
    // zip builds the archive under a temporary name beside it; a zip that is stopped may leave
    // that file behind, so it goes into a folder of ours that is always removed.
    const QFileInfo target(archive);
    QTemporaryDir scratch(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                          QStringLiteral("-XXXXXX"));
    if (scratch.isValid()) {
        child.arguments << QStringLiteral("-b") << scratch.path();
    }
    child.arguments << target.absoluteFilePath() << QStringLiteral(".");
    child.workingDirectory = folder;
    child.privateFiles = true;
    child.limit = std::chrono::hours(24);
    child.shouldStop = options.shouldStop;
    const auto ran = SupportChildProcess::run(child);
    result.exitStatus = ran.exitStatus;
    result.errorText = ran.errorText;
    const bool present = QFileInfo(archive).isFile();
    if (ran.stopped) {
        result.outcome = Outcome::Stopped;
    } else if (ran.started && present && ran.exitStatus == 0) {
        result.outcome = Outcome::Archived;
    } else if (ran.started && present && ran.exitStatus == kUnreadableFilesStatus) {
        result.outcome = Outcome::ArchivedWithWarnings;
    }
    if (!result.hasArchive()) {
        QFile::remove(archive);
    }
    return result;
}
