/*
 * Tests the log controller that writes technical log lines to one dated file per day, in the
 * folder named by the "technicalLogFolderPath" default. Each test builds the controller through
 * make(), which passes in a time function backed by FakeClock, a SilentCenter and, unless told not
 * to, the RecordingDelegate. file() flushes before it reads, so lines still waiting to be written
 * are on disk before the bytes are compared. The tests expect repeated messages to be folded, the
 * level filter to apply, buffered messages to be replayed, files not owned by the user alone to be
 * refused, and old files to be cleaned up.
 */
#include "QRVLogController.h"
#include "ShellTestSupport.h"
#include "UserDefaults.h"
#include "support/OtherUser.h"

#include <QDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace shelltest;

namespace {

// Guarded by a mutex because the controller may ask for the time from writer threads and from the
// global thread pool while a test moves the clock. It starts at 2024-03-01 10:00:00 UTC, a Friday,
// which is the stamp kFri spells out.
class FakeClock {
public:
    QDateTime now() const {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void set(const QDateTime& t) {
        std::lock_guard lock(mutex_);
        now_ = t;
    }

private:
    mutable std::mutex mutex_;
    QDateTime now_{QDate(2024, 3, 1), QTime(10, 0, 0), Qt::UTC};
};

// Records every message the controller asks to show and answers true. The mutex is there because
// showing can happen on the controller's writing threads. The initial text, when set, becomes the
// first line of the log.
class RecordingDelegate : public QRVLogControllerDelegate {
public:
    bool displayLogWithInfoDict(const QVariantMap& info) override {
        std::lock_guard lock(mutex);
        shown.push_back(info);
        return true;
    }
    QString initialLogMessage() override { return initial; }
    std::vector<QVariantMap> shownCopy() {
        std::lock_guard lock(mutex);
        return shown;
    }
    QString initial;
    std::mutex mutex;
    std::vector<QVariantMap> shown;
};

class LogTest : public ::testing::Test {
protected:
    // The folder default is stored before make() runs, so a new controller finds the folder from
    // its first write.
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        folder = tmp.filePath("logs");
        QDir().mkpath(folder);
        defaults = std::make_unique<UserDefaults>(tmp.filePath("prefs.ini"));
        defaults->setObject(folder, "technicalLogFolderPath");
    }
    // The controller is destroyed first, then the global pool is drained, so that background
    // cleanup is finished before the fixture's temporary folder is removed.
    void TearDown() override {
        log.reset();
        QThreadPool::globalInstance()->waitForDone();
    }
    // Replaces any earlier controller. The clock lambda captures this, so it reads the fixture's
    // FakeClock. Without a delegate, the controller holds messages back instead of writing them.
    QRVLogController& make(bool withDelegate = true) {
        log = std::make_unique<QRVLogController>(bundleWith(), *defaults, std::make_shared<SilentCenter>(),
                                                 [this] { return clock.now(); });
        if (withDelegate) {
            log->setLogDelegate(&delegate);
        }
        return *log;
    }
    // The day is the yyyy-MM-dd part of the file name "Sendaro <day>.log".
    QByteArray file(const QString& day) {
        log->flush();
        return readAll(folder + "/Sendaro " + day + ".log");
    }

    QTemporaryDir tmp;
    QString folder;
    std::unique_ptr<UserDefaults> defaults;
    FakeClock clock;
    RecordingDelegate delegate;
    std::unique_ptr<QRVLogController> log;
};

// Prefix of every line written at the starting time: a tab, the date, the time and the weekday,
// then two tabs before the text. Going by the expectations below, lines of level 0 and 1 also get
// a leading "!", and level 2 lines do not.
const QByteArray kFri = "\t2024-03-01\t10:00:00\tFriday\t\t";

// Worked example: of the ten "A" messages, the first is written and the other nine become one
// "repeated 9 times" line, written when "B" breaks the run. The second "C" gives the singular "1
// time". The count line carries no "!", even after a level 0 message.
TEST_F(LogTest, FoldsRepeatedMessagesIntoOneCountedLine) {
    delegate.initial = "Sendaro 3.2.1 started";
    auto& l = make();
    l.logMessage("first", 2, false);
    for (int i = 0; i < 10; ++i) {
        l.logMessage("A", 2, false);
    }
    l.logMessage("B", 1, false);
    l.logMessage("C", 0, false);
    l.logMessage("C", 0, false);
    l.logMessage("D", 2, false);
    EXPECT_EQ(file("2024-03-01"), kFri + "Sendaro 3.2.1 started\r\n" + kFri + "first\r\n" + kFri + "A\r\n" +
                                      kFri + "--- last message repeated 9 times ---\r\n!" + kFri + "B\r\n!" +
                                      kFri + "C\r\n" + kFri + "--- last message repeated 1 time ---\r\n" +
                                      kFri + "D\r\n");
    EXPECT_EQ(l.lastTechnicalLogMessage(), QString("D"));
    EXPECT_EQ(l.lastTechnicalLogFilePath(), folder + "/Sendaro 2024-03-01.log");
}

// Four "same" messages in a fresh file: two are written, and the remaining two are counted as
// "repeated 2 times".
TEST_F(LogTest, FirstTwoIdenticalMessagesOfANewFileAreBothWritten) {
    auto& l = make();
    for (int i = 0; i < 4; ++i) {
        l.logMessage("same", 2, false);
    }
    l.logMessage("other", 2, false);
    EXPECT_EQ(file("2024-03-01"), kFri + "same\r\n" + kFri + "same\r\n" + kFri +
                                      "--- last message repeated 2 times ---\r\n" + kFri + "other\r\n");
}

// One "Y" is written and two are counted. When "Z" arrives on the next day, the count line,
// stamped with Saturday's time, is closed into the old day's file before the new file starts. When
// the clock goes back to the 1st, "back" is appended to the old file again.
TEST_F(LogTest, MidnightFlushesTheCountIntoTheOldDayAndClockBackReturnsToIt) {
    auto& l = make();
    clock.set(QDateTime(QDate(2024, 3, 1), QTime(23, 59, 58), Qt::UTC));
    for (const char* m : {"X", "Y", "Y", "Y"}) {
        l.logMessage(m, 2, false);
    }
    clock.set(QDateTime(QDate(2024, 3, 2), QTime(0, 0, 1), Qt::UTC));
    l.logMessage("Z", 2, false);
    clock.set(QDateTime(QDate(2024, 3, 1), QTime(23, 59, 59), Qt::UTC));
    l.logMessage("back", 2, false);
    const QByteArray late = "\t2024-03-01\t23:59:58\tFriday\t\t";
    const QByteArray sat = "\t2024-03-02\t00:00:01\tSaturday\t\t";
    EXPECT_EQ(file("2024-03-01"), late + "X\r\n" + late + "Y\r\n" + sat +
                                      "--- last message repeated 2 times ---\r\n" +
                                      "\t2024-03-01\t23:59:59\tFriday\t\tback\r\n");
    EXPECT_EQ(file("2024-03-02"), sat + "Z\r\n");
}

// At level 1, level 2 messages are dropped before folding. So "b", "filtered", "b" still fold into
// one repeat.
TEST_F(LogTest, LevelFilterNeitherWritesNorFolds) {
    defaults->setObject(1, "technicalLogLevel");
    auto& l = make();
    EXPECT_EQ(l.technicalLogLevel(), 1);
    l.logMessage("a", 1, false);
    l.logMessage("b", 1, false);
    l.logMessage("filtered", 2, false);
    l.logMessage("b", 1, false);
    l.logMessage("c", 0, false);
    EXPECT_EQ(file("2024-03-01"), "!" + kFri + "a\r\n!" + kFri + "b\r\n" + kFri +
                                      "--- last message repeated 1 time ---\r\n!" + kFri + "c\r\n");
    // A new level takes effect in order with the writes.
    defaults->setObject(2, "technicalLogLevel");
    // The level was changed through the defaults, with no call on the controller, and the next
    // write already follows it.
    l.logMessage("now written", 2, false);
    l.flush();
    EXPECT_EQ(l.technicalLogLevel(), 2);
    EXPECT_TRUE(file("2024-03-01").endsWith(kFri + "now written\r\n"));
}

TEST_F(LogTest, UnconvertibleLevelInTheFileReadsAsTheRegisteredDefault) {
    writeFile(tmp.filePath("bad.ini"), "[General]\ntechnicalLogLevel=abc\n");
    UserDefaults bad(tmp.filePath("bad.ini"));
    // Built with no time function and no delegate, so the constructor's own defaults apply. The
    // unparseable "abc" reads as level 2.
    QRVLogController l(bundleWith(), bad, std::make_shared<SilentCenter>());
    EXPECT_EQ(l.technicalLogLevel(), 2);
}

TEST_F(LogTest, TwentyLastMessagesAreReplayedWhenADelegateArrives) {
    auto& l = make(false);
    // Twenty-five messages arrive while no delegate is set. Only the last twenty, m5 to m24, are
    // kept, and they are written once the delegate is set.
    for (int i = 0; i < 25; ++i) {
        l.logMessage(QString("m%1").arg(i), 2, false);
    }
    l.flush();
    EXPECT_FALSE(QFileInfo::exists(folder + "/Sendaro 2024-03-01.log"))
        << "nothing is written without a delegate";
    l.setLogDelegate(&delegate);
    QByteArray expected;
    for (int i = 5; i < 25; ++i) {
        expected += kFri + "m" + QByteArray::number(i) + "\r\n";
    }
    EXPECT_EQ(file("2024-03-01"), expected);

    // Buffering never comes back: without a delegate, messages only reach the console.
    l.setLogDelegate(nullptr);
    // This message goes neither to the buffer nor to the file, so setting the delegate again
    // replays nothing new.
    l.logMessage("console only", 2, false);
    l.setLogDelegate(&delegate);
    EXPECT_EQ(file("2024-03-01"), expected);
}

TEST_F(LogTest, MessagesToShowReachTheDelegate) {
    auto& l = make();
    // The overload with a title, a category and a true show flag sends its info map to the
    // delegate. The plain overload with false does not.
    l.logMessage("shown", 1, QString("Title"), QString("Cat"), true);
    l.logMessage("hidden", 1, false);
    const auto shown = delegate.shownCopy();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].value("message"), "shown");
    EXPECT_EQ(shown[0].value("origin"), 7);
    EXPECT_EQ(shown[0].value("level"), 1);
    EXPECT_EQ(shown[0].value("notifyRemotes"), true);
    EXPECT_EQ(shown[0].value("source_unique_id"), "");
    EXPECT_EQ(shown[0].value("userNotificationTitle"), "Title");
    EXPECT_EQ(shown[0].value("userNotificationCategory"), "Cat");
    // A document name is appended as "(Document: Studio)", and an empty name adds nothing. The
    // format overload fills in printf-style arguments. The endsWith check shows that the empty
    // message added no line.
    l.logMessageWithDocumentName("saved", "Studio", 2, false);
    l.logMessageWithDocumentName("plain", "", 2, false);
    l.logMessageWithLevel(2, false, "%d presets in %s", 3, "folder");
    l.logMessage(QString(), 2, false);
    EXPECT_TRUE(file("2024-03-01")
                    .endsWith(kFri + "saved (Document: Studio)\r\n" + kFri + "plain\r\n" + kFri +
                              "3 presets in folder\r\n"));
}

// Writing fails because a regular file stands where the folder should be. Three lost lines give a
// single level 0 report with notifyRemotes false.
TEST_F(LogTest, UnwritableFolderIsReportedOnceUntilTheFolderChanges) {
    const QString blocked = tmp.filePath("blocked");
    writeFile(blocked, "a regular file where the folder goes");
    defaults->setObject(blocked, "technicalLogFolderPath");
    auto& l = make();
    for (int i = 0; i < 3; ++i) {
        l.logMessage(QString("lost %1").arg(i), 2, false);
    }
    l.flush();
    auto shown = delegate.shownCopy();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].value("message"), "Error: Failed to write technical logs to '" + blocked + "'");
    EXPECT_EQ(shown[0].value("level"), 0);
    EXPECT_EQ(shown[0].value("notifyRemotes"), false);
    EXPECT_EQ(shown[0].value("sourceUniqueID"), "");
    EXPECT_EQ(shown[0].value("identifier"), "");

    const QString blocked2 = tmp.filePath("blocked2");
    writeFile(blocked2, "x");
    // A different unwritable folder counts as a new failure and is reported once more, which makes
    // two reports. Going back to the good folder writes again and adds no report.
    defaults->setObject(blocked2, "technicalLogFolderPath");
    l.logMessage("lost again", 2, false);
    l.logMessage("lost once more", 2, false);
    l.flush();
    EXPECT_EQ(delegate.shownCopy().size(), 2u);

    defaults->setObject(folder, "technicalLogFolderPath");
    l.logMessage("kept", 2, false);
    EXPECT_EQ(file("2024-03-01"), kFri + "kept\r\n");
    EXPECT_EQ(delegate.shownCopy().size(), 2u);
}

// The log's folder may be shared (the folder default can name any folder): whatever another
// user, or a second name, puts at the file's name never takes the lines, and the log says once
// that it could not write. The file of the user's alone is the control: it takes them.
TEST_F(LogTest, OnlyAFileOfTheUsersAloneTakesTheLines) {
    // The parent is made 0755 so the other user can pass through it. The log folder is made
    // world-writable and sticky, so the other user can put entries in it.
    ASSERT_EQ(::chmod(tmp.path().toLocal8Bit().constData(), 0755), 0);
    ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), 01777), 0);
    const QString elsewhere = tmp.filePath("elsewhere");
    QDir().mkpath(elsewhere);
    const QString existing = elsewhere + "/existing";
    const QString created = elsewhere + "/created";
    const QString name = folder + "/Sendaro 2024-03-01.log";
    const std::string at = name.toStdString();
    // Another user plants a link at the log file's name, leading where it likes.
    const auto linkTo = [at](const QString& target) {
        return [at, target = target.toStdString()] {
            EXPECT_EQ(
                qrvtest::asOtherUser([&] { return ::symlink(target.c_str(), at.c_str()) == 0 ? 0 : 1; }), 0);
        };
    };
    // Each row plants one thing at the log file's name. A fresh controller then logs one line.
    // Only the last row expects the line to be written.
    const struct {
        const char* what;
        std::function<void()> plant;
        bool written;
    } rows[] = {
        {"another user's link to a file of the user's", linkTo(existing), false},
        {"another user's link to a name not yet taken", linkTo(created), false},
        {"a second name of another file of the user's",
         [&] { ASSERT_EQ(::link(existing.toLocal8Bit().constData(), at.c_str()), 0); }, false},
        {"another user's file that anyone may write",
         [&] {
             EXPECT_EQ(qrvtest::asOtherUser([&] {
                           ::umask(0);
                           // umask(0) makes the 0666 mode take full effect, so the file is
                           // writable by anyone.
                           const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                           return fd >= 0 && ::close(fd) == 0 ? 0 : 1;
                       }),
                       0);
         },
         false},
        {"a FIFO that nobody reads", [&] { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, false},
        {"a file of the user's alone", [&] { writeFile(name, "earlier\r\n"); }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Reset each round, so that a write through a link or a second name would show up as
        // changed content.
        writeFile(existing, "UNCHANGED");
        row.plant();
        // Cleared before make() so that only this row's report is counted.
        delegate.shown.clear();
        auto& l = make();
        l.logMessage("a line", 2, false);
        l.flush();
        EXPECT_EQ(readAll(existing), "UNCHANGED");
        EXPECT_FALSE(QFileInfo::exists(created));
        const auto shown = delegate.shownCopy();
        if (row.written) {
            EXPECT_EQ(readAll(name), "earlier\r\n" + kFri + "a line\r\n");
            EXPECT_TRUE(shown.empty());
        } else {
            EXPECT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown.empty() ? QVariant() : shown[0].value("message"),
                      "Error: Failed to write technical logs to '" + folder + "'");
        }
        // The controller is dropped before the entry is removed, so the next row starts with
        // nothing at that name.
        log.reset();
        ASSERT_EQ(::unlink(at.c_str()), 0);
    }
}

// A link that another user planted in a shared log folder stops the lines only while it stands:
// the failure is told once, and once its owner takes it away the same log goes on in a file of
// the user's own.
TEST_F(LogTest, TheLogGoesOnOnceALinkAtItsNameIsGone) {
    // Same shared, sticky folder as above, so the other user can plant the link.
    ASSERT_EQ(::chmod(tmp.path().toLocal8Bit().constData(), 0755), 0);
    ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), 01777), 0);
    const QString target = tmp.filePath("elsewhere");
    const std::string at = (folder + "/Sendaro 2024-03-01.log").toStdString();
    ASSERT_EQ(qrvtest::asOtherUser(
                  [&] { return ::symlink(target.toLocal8Bit().constData(), at.c_str()) == 0 ? 0 : 1; }),
              0);
    auto& l = make();
    l.logMessage("refused", 2, false);
    l.logMessage("refused again", 2, false);
    l.flush();
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(delegate.shownCopy().size(), 1u);
    // The link's owner removes it. The next write then makes a new file at that name, and no
    // second failure is reported.
    ASSERT_EQ(qrvtest::asOtherUser([&] { return ::unlink(at.c_str()) == 0 ? 0 : 1; }), 0);
    l.logMessage("kept", 2, false);
    l.flush();
    // lstat looks at the entry itself rather than following it, so the check shows a regular file
    // owned by the effective user.
    struct stat st {};
    ASSERT_EQ(::lstat(at.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(file("2024-03-01"), kFri + "kept\r\n");
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(delegate.shownCopy().size(), 1u);
}

TEST_F(LogTest, OverlongPathIsSkippedSilently) {
    QString deep = folder;
    // Adds 200-character components until the encoded path is longer than 1024 bytes. No file is
    // expected in that folder and no report reaches the delegate.
    while (QFile::encodeName(deep).size() <= 1024) {
        deep += "/" + QString(200, u'd');
    }
    ASSERT_TRUE(QDir().mkpath(deep));
    defaults->setObject(deep, "technicalLogFolderPath");
    auto& l = make();
    l.logMessage("too deep", 2, false);
    l.flush();
    EXPECT_TRUE(QDir(deep).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(delegate.shownCopy().empty());
}

// An embedded CR LF is written as the escaped text \r\n, so it cannot begin a forged line. Across
// the three messages the file holds exactly three line ends. A file larger than the 8 MiB input
// means the big message was kept whole.
TEST_F(LogTest, HostileTextStaysOnOneLine) {
    auto& l = make();
    l.logMessage("forged\r\n!\t2024-03-01\tline", 2, false);
    l.logMessage(QString("lone ") + QChar(0xD800) + "surrogate", 2, false);
    const QByteArray big(8 * 1024 * 1024, 'x');
    l.logMessage(QString::fromLatin1(big), 2, false);
    const auto bytes = file("2024-03-01");
    EXPECT_TRUE(bytes.startsWith(kFri + "forged\\r\\n!\t2024-03-01\tline\r\n" + kFri + "lone "));
    EXPECT_EQ(bytes.count("\r\n"), 3);
    EXPECT_GT(bytes.size(), big.size());
}

// Simple messages go to "Sendaro <day>_<name>.log" even with no delegate set. Their lines are
// date, time, two tabs and the text, ended by a bare LF, with a newline in the text escaped.
TEST_F(LogTest, SimpleLogsGoToTheirOwnFile) {
    auto& l = make(false);
    l.logSimpleMessage("hello", "upload");
    l.logSimpleMessage("two\nlines", "upload");
    l.flush();
    EXPECT_EQ(readAll(folder + "/Sendaro 2024-03-01_upload.log"),
              "2024-03-01\t10:00:00\t\thello\n2024-03-01\t10:00:00\t\ttwo\\nlines\n");
}

// Only names of exactly the log's own form are candidates for removal, with or without an
// underscore suffix. Directories, links and other users' files are kept even when their names fit.
// The dates in the names are long past, yet 29 days keeps the files and 31 removes them, so age is
// measured from the files' modification times relative to realNow.
TEST_F(LogTest, CleanupRemovesOnlyTheLogsOwnOldFiles) {
    const QStringList own = {"Sendaro 2024-01-01.log", "Sendaro 2024-01-01_upload.log"};
    const QStringList others = {"Sendaro notes.txt", "Sendaro 2024-01-01.log.bak", "Other 2024-01-01.log",
                                "Sendaro 2024-1-01.log", "Sendaro2024-01-01.log"};
    for (const auto& name : own + others) {
        writeFile(folder + "/" + name, "x");
    }
    QDir().mkpath(folder + "/Sendaro 2024-01-02.log");
    const QString target = tmp.filePath("user-file.txt");
    writeFile(target, "keep me");
    std::filesystem::create_symlink(target.toStdString(), (folder + "/Sendaro 2024-01-03.log").toStdString());
    // The folder may be shared with other users, not sticky: another user's file under a name of
    // the log's own is theirs, however old.
    ASSERT_EQ(::chmod(tmp.path().toLocal8Bit().constData(), 0755), 0);
    // Not sticky, so the user would be able to delete the other user's file. The test checks that
    // cleanup still leaves it.
    ASSERT_EQ(::chmod(folder.toLocal8Bit().constData(), 0777), 0);
    const std::string theirs = (folder + "/Sendaro 2024-01-04.log").toStdString();
    ASSERT_EQ(qrvtest::asOtherUser([&] {
                  const int fd = ::open(theirs.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                  return fd >= 0 && ::close(fd) == 0 ? 0 : 1;
              }),
              0);

    auto& l = make(false);
    const QDateTime realNow = QDateTime::currentDateTime();
    clock.set(realNow.addDays(29));
    l.cleanupOldTechnicalLogFiles();
    for (const auto& name : own) {
        EXPECT_TRUE(QFileInfo::exists(folder + "/" + name)) << name.toStdString();
    }
    clock.set(realNow.addDays(31));
    l.cleanupOldTechnicalLogFiles();
    for (const auto& name : own) {
        EXPECT_FALSE(QFileInfo::exists(folder + "/" + name)) << name.toStdString();
    }
    for (const auto& name : others) {
        EXPECT_TRUE(QFileInfo::exists(folder + "/" + name)) << name.toStdString();
    }
    EXPECT_TRUE(QFileInfo(folder + "/Sendaro 2024-01-02.log").isDir());
    EXPECT_TRUE(QFileInfo(folder + "/Sendaro 2024-01-03.log").isSymLink());
    EXPECT_EQ(readAll(target), "keep me");
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(theirs))) << "another user's file is never deleted";
}

// Forty days ahead, the first line of a new day's file starts a cleanup on the global thread pool.
// The test waits for the pool before checking the files.
TEST_F(LogTest, ForwardFortyDaysCleansUpWhenANewFileStarts) {
    writeFile(folder + "/Sendaro 2024-01-01.log", "old");
    writeFile(folder + "/Sendaro keep.txt", "user");
    auto& l = make();
    clock.set(QDateTime::currentDateTime().addDays(40));
    l.logMessage("later", 2, false);
    l.flush();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_FALSE(QFileInfo::exists(folder + "/Sendaro 2024-01-01.log"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/Sendaro keep.txt"));
    EXPECT_TRUE(QFileInfo::exists(*l.lastTechnicalLogFilePath()));
}

// Eight threads each log 10000 distinct texts, so nothing folds. Every line must appear once, and
// each thread's numbers must come in order.
TEST_F(LogTest, ConcurrentWritersKeepEveryLineOnceAndInOrder) {
    auto& l = make();
    constexpr int threads = 8;
    constexpr int perThread = 10000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&l, t] {
            for (int i = 0; i < perThread; ++i) {
                l.logMessage(QString("t%1 %2").arg(t).arg(i), 2, false);
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    const auto lines = file("2024-03-01").split('\n');
    std::vector<int> next(threads, 0);
    int count = 0;
    for (const auto& line : lines) {
        if (line.isEmpty()) {
            continue;
        }
        // Splitting on LF leaves a CR at the end of each line, which chopped(1) removes after kFri
        // is skipped. What remains is "t<thread> <index>".
        const auto text = line.mid(kFri.size()).chopped(1).split(' ');
        ASSERT_EQ(text.size(), 2) << line.toStdString();
        const int t = text[0].mid(1).toInt();
        ASSERT_EQ(text[1].toInt(), next[t]) << "thread " << t;
        ++next[t];
        ++count;
    }
    EXPECT_EQ(count, threads * perThread);
}

} // namespace
