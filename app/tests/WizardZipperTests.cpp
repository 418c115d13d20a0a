// The folder zipper against the real zip and unzip.
#include "ShellTestSupport.h"
#include "Zipper.h"

#include "Folders.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Reads an archive's entry names by writing it into a temporary directory and running the system
// unzip with -Z1, which prints one name per line; empty lines are dropped, and the directory and
// its file are removed when dir leaves scope.
QStringList entriesOf(const QByteArray& archive) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.zip"));
    shelltest::writeFile(path, archive);
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), path});
    unzip.waitForFinished();
    return QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Extracts one entry with unzip -p, which writes only that entry's bytes to standard output, so
// the comparison sees the stored content exactly.
QByteArray contentOf(const QByteArray& archive, const QString& entry) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.zip"));
    shelltest::writeFile(path, archive);
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, entry});
    unzip.waitForFinished();
    return unzip.readAllStandardOutput();
}

QString desktop() {
    return QString::fromStdString(qrv::folders::desktopDir());
}

// Data zipped under a name becomes exactly one entry of that name, its space kept, holding the
// bytes unchanged; the returned bytes and the result flag must both report success.
TEST(WizardZipper, DataBecomesOneEntryNamedAfterIt) {
    bool result = false;
    const auto bytes = Zipper::zip(QByteArray("hello\n"), QStringLiteral("zipped data"), &result);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(result);
    EXPECT_EQ(entriesOf(*bytes), QStringList{QStringLiteral("zipped data")});
    EXPECT_EQ(contentOf(*bytes, QStringLiteral("zipped data")), "hello\n");
}

// A root directory holding a file and a subdirectory: every entry must start with the given name
// and a slash, and a name with an accented letter and a space must come back exactly as written.
TEST(WizardZipper, WrapperTreeSitsUnderItsName) {
    FileWrapper tree = FileWrapper::directory();
    tree.addFileWrapper(QStringLiteral("notes.txt"), FileWrapper::regularFile("n"));
    FileWrapper sub = FileWrapper::directory();
    sub.addFileWrapper(QStringLiteral("é x.log"), FileWrapper::regularFile("log"));
    tree.addFileWrapper(QStringLiteral("logs"), sub);
    bool result = false;
    const auto bytes = Zipper::zip(tree, QStringLiteral("Report"), &result);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(result);
    const QStringList entries = entriesOf(*bytes);
    for (const QString& e : entries) {
        EXPECT_TRUE(e.startsWith(QStringLiteral("Report/"))) << e.toStdString();
    }
    EXPECT_TRUE(entries.contains(QStringLiteral("Report/logs/é x.log")));
    EXPECT_EQ(contentOf(*bytes, QStringLiteral("Report/notes.txt")), "n");
}

TEST(WizardZipper, NamesThatLeaveTheFolderAreRefusedAndTheDesktopIsUntouched) {
    // A file of the user's sits on the desktop under the very name a data zip would use; the last
    // two checks show it is neither changed nor joined by anything else.
    QDir().mkpath(desktop());
    shelltest::writeFile(desktop() + QStringLiteral("/zipped data"), "the user's own file");
    const QString names[] = {QString(), QStringLiteral("a/b"), QStringLiteral(".."), QStringLiteral(".")};
    for (const QString& name : names) {
        // result starts true, so a false afterwards can only come from zip itself.
        bool result = true;
        EXPECT_FALSE(Zipper::zip(QByteArray("x"), name, &result)) << name.toStdString();
        EXPECT_FALSE(result) << name.toStdString();
    }
    // A child name that climbs out of the tree is refused even though the top-level name is
    // acceptable.
    FileWrapper escaping = FileWrapper::directory();
    escaping.addFileWrapper(QStringLiteral("../out"), FileWrapper::regularFile("x"));
    bool result = true;
    EXPECT_FALSE(Zipper::zip(escaping, QStringLiteral("ok"), &result));
    EXPECT_FALSE(result);
    EXPECT_EQ(shelltest::readAll(desktop() + QStringLiteral("/zipped data")), "the user's own file");
    EXPECT_EQ(QDir(desktop()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"zipped data"});
}

// An empty directory still gives a valid archive whose only entry is the directory itself with a
// trailing slash, and passing nullptr for the result is accepted.
TEST(WizardZipper, ZipsAnEmptyFolderAndNoResultPointer) {
    const auto bytes = Zipper::zip(FileWrapper::directory(), QStringLiteral("empty"), nullptr);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(entriesOf(*bytes), QStringList{QStringLiteral("empty/")});
}

} // namespace
