/*
 * Packs bytes or a FileWrapper tree into ZIP bytes: the input is written as the named entry under
 * an "in" subfolder of a private temporary folder, the zip program archives it from there into a
 * file beside that subfolder, and that file is read back. Each call uses its own folder and waits
 * up to ten minutes for the archiver.
 */
#include "Zipper.h"

#include "PrivateTemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <sys/stat.h>

namespace {

// The archiver gets this long before it is stopped: far beyond any support archive.
constexpr int kArchiverLimitMs = 10 * 60 * 1000;

bool writeInput(const Zipper::Object& object, const QString& path) {
    // Raw bytes are wrapped as one regular file, so both kinds of input take the same write path.
    if (const auto* data = std::get_if<QByteArray>(&object)) {
        return FileWrapper::regularFile(*data).writeToPath(path);
    }
    return std::get<FileWrapper>(object).writeToPath(path);
}

bool runArchiver(const QString& folder, const QString& archive, const QString& item) {
    QProcess zip;
    zip.setWorkingDirectory(folder);
    zip.setStandardInputFile(QProcess::nullDevice());
    zip.setStandardOutputFile(QProcess::nullDevice());
    // The archive holds the user's files: readable by them only.
    zip.setChildProcessModifier([] { ::umask(077); });
    zip.start(Zipper::program(), Zipper::commandArguments(archive, item));
    if (!zip.waitForStarted()) {
        return false;
    }
    if (!zip.waitForFinished(kArchiverLimitMs)) {
        // Past the limit the archiver is killed and waited for again, so it has ended before
        // QProcess goes out of scope.
        zip.kill();
        zip.waitForFinished();
        return false;
    }
    return zip.exitStatus() == QProcess::NormalExit && zip.exitCode() == 0;
}

} // namespace

QString Zipper::program() {
    return QStringLiteral("zip");
}

// -q keeps the archiver quiet; the "./" prefix keeps an item name starting with '-' from being
// read as an option.
QStringList Zipper::commandArguments(const QString& archive, const QString& item) {
    return {
        QStringLiteral("-r"),       QStringLiteral("-X"), QStringLiteral("-y"), QStringLiteral("-q"), archive,
        QStringLiteral("./") + item};
}

std::optional<QByteArray> Zipper::zip(const Object& object, const QString& fileName, bool* result) {
    bool ignored = false;
    // ok stands for the caller's flag or a local one and starts false, so every early return
    // reports failure.
    bool& ok = result ? *result : ignored;
    ok = false;
    if (!FileWrapper::isPlainFileName(fileName)) {
        return std::nullopt;
    }
    const qrv::PrivateTemporaryFolder work;
    const QString workFolder = QString::fromStdString(work.path());
    const QString inputFolder = workFolder + QStringLiteral("/in");
    if (!work.isValid() || !QDir().mkdir(inputFolder)) {
        return std::nullopt;
    }
    ok = writeInput(object, inputFolder + u'/' + fileName);
    if (!ok) {
        return std::nullopt;
    }
    // The archive sits outside the input folder, so the recursive pass never takes it in.
    const QString archive = workFolder + QStringLiteral("/zipped data.zip");
    QFile bytes(archive);
    if (!runArchiver(inputFolder, archive, fileName) || !bytes.open(QIODevice::ReadOnly)) {
        ok = false;
        return std::nullopt;
    }
    return bytes.readAll();
}
