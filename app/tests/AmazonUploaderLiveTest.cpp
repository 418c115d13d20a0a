// Uploads to s3rver behind our strict signature-v2 check (with-s3rver): every request below
// that is meant to reach the service passes that check.
#include "S3UploadTestSupport.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <vector>

namespace {

using s3test::Peer;
using s3test::RecordingDelegate;
using s3test::waitFor;

// One segment of a multipart upload. The recorded requests show it as 10,485,760 bytes, and a file
// of exactly that size already takes the multipart road.
constexpr qint64 kSegment = AmazonUploaderController::kSegmentSize;

// Runs each case against the local peer reached through Peer. Its fault list shapes the answers,
// its request log is read and drained with takeRequests, and object() returns what was stored
// under a key.
class AmazonUploaderLive : public testing::Test {
protected:
    void SetUp() override {
        if (!Peer::present()) {
            GTEST_SKIP() << "run inside tests/support/with-s3rver";
        }
        // Faults are cleared and the request log drained first, so each case sees only its own
        // requests and answers.
        Peer::setFaults("[]");
        Peer::takeRequests();
        controller_ = std::make_unique<AmazonUploaderController>(&delegate_, Peer::settings());
    }
    // Clears the faults even after a failed case, so the next case does not inherit them.
    void TearDown() override {
        if (Peer::present()) {
            Peer::setFaults("[]");
        }
    }

    QString makeFile(const QString& name, qint64 size) {
        // One word more than size/4, so the buffer covers every byte. Seeding with the size makes
        // equal sizes give equal bytes, as in both "flaky" runs.
        std::vector<quint32> words(size / 4 + 1);
        QRandomGenerator(quint32(size)).fillRange(words.data(), qsizetype(words.size()));
        const QByteArray bytes(reinterpret_cast<const char*>(words.data()), size);
        const QString path = dir_.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        // Kept so that stored objects can be compared with the bytes written, even after the file
        // on disk is resized.
        contents_[path] = bytes;
        return path;
    }
    QByteArray contentOf(const QString& path) const { return contents_.value(path); }

    // Uploads a small file through a controller of its own and waits until it is stored: any
    // late call or request of the case before it has then arrived.
    void barrier() {
        // Uses its own delegate and controller, so its events never mix with the case's. Its
        // ten-byte file takes the single road and appears in the log as "put - 10".
        RecordingDelegate other;
        AmazonUploaderController controller(&other, Peer::settings());
        controller.uploadFileToAmazon(makeFile("barrier", 10), "logs/");
        ASSERT_TRUE(other.waitForEnd());
        ASSERT_EQ(other.events.size(), 1);
        ASSERT_TRUE(other.events.front().startsWith(u"stored "));
    }

    // The delegate's record of a success: "stored", then the object's address (endpoint plus
    // encoded bucket-and-key path), the file name and the bucket.
    QString storedEvent(const QString& key, const QString& fileName) const {
        const S3Settings settings = Peer::settings();
        return "stored " + settings.endpoint + u'/' +
               QString::fromLatin1(AmazonUploader::encodedObjectPath(settings.bucket, key)) + u' ' +
               fileName + u' ' + settings.bucket;
    }

    // Keeps only segment requests, so checks ignore the start, the completion and the barrier's
    // put.
    static QStringList partsOf(const QStringList& requests) {
        QStringList parts;
        for (const QString& request : requests) {
            if (request.startsWith(u"part ")) {
                parts << request;
            }
        }
        return parts;
    }

    QTemporaryDir dir_;
    QMap<QString, QByteArray> contents_;
    RecordingDelegate delegate_;
    std::unique_ptr<AmazonUploaderController> controller_;
};

TEST_F(AmazonUploaderLive, SizesPickTheRoadAndTheSegments) {
    struct Case {
        qint64 size;
        QStringList requests;
    };
    // Below one segment, a single put; from one segment on, a start, segments and a completion.
    // For segments, the last field is the length: 25,000,000 splits into 10,485,760 twice plus
    // 4,028,480, and a file of exactly 10,485,760 bytes ends with a second, empty segment.
    const Case cases[] = {
        {0, {"put - 0"}},
        {3000000, {"put - 3000000"}},
        {10485760, {"initiate - 0", "part 1 10485760", "part 2 0", "complete - 232"}},
        {25000000,
         {"initiate - 0", "part 1 10485760", "part 2 10485760", "part 3 4028480", "complete - 322"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        delegate_.clear();
        const QString name = QStringLiteral("f %1").arg(c.size);
        const QString path = makeFile(name, c.size);
        controller_->uploadFileToAmazon(path, "logs/");
        ASSERT_TRUE(delegate_.waitForEnd());
        EXPECT_EQ(delegate_.events, QStringList{storedEvent("logs/" + name, name)});
        EXPECT_EQ(Peer::takeRequests(), c.requests);
        qint64 previous = 0;
        qint64 sum = 0;
        // Totals never fall, every report carries the full size, the last total reaches it and the
        // sent amounts add up to it. For the empty file, having no report at all also passes.
        for (const auto& report : delegate_.progress) {
            EXPECT_GE(report.total, previous);
            EXPECT_EQ(report.expected, c.size);
            previous = report.total;
            sum += report.sent;
        }
        EXPECT_EQ(previous, c.size);
        EXPECT_EQ(sum, c.size);
        EXPECT_EQ(Peer::object("logs/" + name), contentOf(path));
        // Drains anything that arrived late, so the next size starts with an empty log.
        Peer::takeRequests();
    }
}

// Names with a blank, a comma and an accent must come back under the same key. The last file is a
// full segment, so that name also goes through the multipart road.
TEST_F(AmazonUploaderLive, KeysWithSpaceCommaAndAccentRoundTrip) {
    const std::pair<QString, qint64> files[] = {
        {"a b.txt", 1000}, {"a,b.txt", 1000}, {"é.txt", 1000}, {"a b,cé", kSegment}};
    for (const auto& [name, size] : files) {
        SCOPED_TRACE(name.toStdString());
        delegate_.clear();
        const QString path = makeFile(name, size);
        controller_->uploadFileToAmazon(path, "logs/");
        ASSERT_TRUE(delegate_.waitForEnd());
        EXPECT_EQ(delegate_.events, QStringList{storedEvent("logs/" + name, name)});
        EXPECT_EQ(Peer::object("logs/" + name), contentOf(path));
    }
}

TEST_F(AmazonUploaderLive, ResumeSendsTheFailedSegmentAgainAndCompletes) {
    // Segment 2 fails once with status 500 and is answered normally afterwards, so the resume can
    // succeed.
    Peer::setFaults(R"([{"op": "part", "part": 2, "action": "status:500", "times": 1}])");
    const QString path = makeFile("resumed", 25000000);
    controller_->uploadFileToAmazon(path, "logs/");
    ASSERT_TRUE(delegate_.waitForEnd());
    EXPECT_EQ(delegate_.events, QStringList{"segmentError internal server error"});
    EXPECT_EQ(Peer::takeRequests(), (QStringList{"initiate - 0", "part 1 10485760", "part 2 10485760"}));

    delegate_.clear();
    controller_->resumeMultiPartUpload();
    ASSERT_TRUE(delegate_.waitForEnd());
    EXPECT_EQ(delegate_.events, QStringList{storedEvent("logs/resumed", "resumed")});
    // The resume starts at the failed segment, and segment 1 is not sent again.
    EXPECT_EQ(Peer::takeRequests(), (QStringList{"part 2 10485760", "part 3 4028480", "complete - 322"}));
    ASSERT_FALSE(delegate_.progress.empty());
    // The resume's first progress is already beyond one segment, so counting carries on from what
    // segment 1 delivered rather than from zero.
    EXPECT_GT(delegate_.progress.front().total, kSegment);
    EXPECT_EQ(delegate_.progress.back().total, 25000000);
    EXPECT_EQ(Peer::object("logs/resumed"), contentOf(path));
}

TEST_F(AmazonUploaderLive, AbortInSegmentTwoIsConfirmedAndAResumeFindsNoUpload) {
    // Segment 2 never gets an answer, so it is still in flight when the abort is made.
    Peer::setFaults(R"([{"op": "part", "part": 2, "action": "silent"}])");
    // Fires on the first report above one segment, that is once segment 1 counts as sent. The
    // abort is posted with a zero timer, so it runs after this delegate call has returned.
    delegate_.onProgress = [this](const RecordingDelegate::Progress& report) {
        if (report.total > kSegment) {
            delegate_.onProgress = nullptr;
            QTimer::singleShot(0, [this] { controller_->abortAmazonUpload(); });
        }
    };
    controller_->uploadFileToAmazon(makeFile("aborted", 25000000), "logs/");
    ASSERT_TRUE(delegate_.waitForEnd());
    EXPECT_EQ(delegate_.events, QStringList{"abortConfirmed"});
    // Segment 2 is in flight while the abort goes out, on a connection of its own: the peer may
    // record the two in either order, so only what holds in any order is checked.
    const QStringList requests = Peer::takeRequests();
    EXPECT_EQ(requests.count("initiate - 0"), 1) << requests.join(", ").toStdString();
    EXPECT_EQ(requests.count("part 1 10485760"), 1) << requests.join(", ").toStdString();
    EXPECT_EQ(requests.count("abort - 0"), 1) << requests.join(", ").toStdString();
    for (const QString& request : requests) {
        EXPECT_FALSE(request.startsWith(u"complete")) << request.toStdString();
        EXPECT_FALSE(request.startsWith(u"part 3")) << request.toStdString();
    }
    // No object exists, since no completion was sent.
    EXPECT_FALSE(Peer::object("logs/aborted"));

    delegate_.clear();
    controller_->resumeMultiPartUpload();
    ASSERT_TRUE(delegate_.waitForEnd());
    // After the confirmed abort the multipart upload is gone, so the resume fails with not found
    // instead of sending segments.
    EXPECT_EQ(delegate_.events, QStringList{"segmentError not found"});
    EXPECT_FALSE(Peer::object("logs/aborted"));
}

TEST_F(AmazonUploaderLive, AbortOfASingleUploadOnlyTellsCancelUpload) {
    // The single put never gets an answer, and its first progress report triggers the abort.
    Peer::setFaults(R"([{"op": "put", "action": "silent"}])");
    delegate_.onProgress = [this](const RecordingDelegate::Progress&) {
        delegate_.onProgress = nullptr;
        QTimer::singleShot(0, [this] { controller_->abortAmazonUpload(); });
    };
    controller_->uploadFileToAmazon(makeFile("single", 3000000), "logs/");
    ASSERT_TRUE(waitFor([this] { return delegate_.events.contains("cancelUpload"); }));
    // Faults are cleared so that the barrier's own put is answered. Once it is stored, any late
    // second event for the aborted put would already be in the list checked below.
    Peer::setFaults("[]");
    barrier();
    EXPECT_EQ(delegate_.events, QStringList{"cancelUpload"});
}

// An abort whose answer comes after a new upload has started says nothing: its failure would pass
// for the new upload's. The peer holds the abort until the test lets it answer; without a new
// upload, the same late answer is told.
TEST_F(AmazonUploaderLive, AbortAnsweredAfterANewUploadStartedSaysNothing) {
    for (const bool newUpload : {false, true}) {
        SCOPED_TRACE(newUpload ? "a new upload started" : "no new upload");
        RecordingDelegate delegate;
        AmazonUploaderController controller(&delegate, Peer::settings());
        // A distinct release path for each round, so releasing one round's held abort cannot
        // release the other's.
        const QString release = dir_.filePath(QStringLiteral("release abort %1").arg(newUpload));
        Peer::setFaults(QStringLiteral(R"([{"op": "part", "part": 1, "action": "silent"},
                                           {"op": "abort", "action": "held", "release": "%1"}])")
                            .arg(release)
                            .toUtf8());
        controller.uploadFileToAmazon(makeFile("given up", 25000000), "logs/");
        QStringList requests;
        ASSERT_TRUE(waitFor([&requests] {
            requests += Peer::takeRequests();
            return requests.contains("part 1 10485760");
        }));
        controller.abortAmazonUpload();
        // Waiting until the peer has recorded the abort makes sure it is being held before any new
        // upload starts.
        ASSERT_TRUE(waitFor([&requests] {
            requests += Peer::takeRequests();
            return requests.contains("abort - 0");
        }));
        // Without a new upload, the held abort's answer is reported as this file error once it is
        // released.
        QStringList expected{"fileError internal server error"};
        if (newUpload) {
            controller.uploadFileToAmazon(makeFile("next", 10), "logs/");
            ASSERT_TRUE(delegate.waitForEnd());
            expected = QStringList{storedEvent("logs/next", "next")};
        }
        // The release comes only after the new upload has ended, so the abort's answer is late by
        // construction. The barrier then waits until that answer has been handled.
        ASSERT_TRUE(Peer::releaseHeld(release));
        barrier();
        EXPECT_EQ(delegate.events, expected);
    }
}

TEST_F(AmazonUploaderLive, ControllerGoneInsideACallHearsNothingMoreAndStopsSending) {
    // The controller is destroyed inside its own first progress call. After that, no event or
    // further progress may reach the delegate, and no further segment may be sent.
    delegate_.onProgress = [this](const RecordingDelegate::Progress&) {
        delegate_.onProgress = nullptr;
        controller_.reset();
    };
    controller_->uploadFileToAmazon(makeFile("closed", 25000000), "logs/");
    ASSERT_TRUE(waitFor([this] { return !controller_; }));
    barrier();
    EXPECT_TRUE(delegate_.events.isEmpty());
    EXPECT_EQ(delegate_.progress.size(), 1u);
    // Only segment 1 was sent before the controller went away.
    EXPECT_EQ(partsOf(Peer::takeRequests()), QStringList{"part 1 10485760"});
}

TEST_F(AmazonUploaderLive, AbortDuringTheStartSendsNoSegment) {
    // The start request never gets an answer, so no upload ID exists when the abort comes.
    Peer::setFaults(R"([{"op": "initiate", "action": "silent"}])");
    controller_->uploadFileToAmazon(makeFile("early", 25000000), "logs/");
    QStringList requests;
    ASSERT_TRUE(waitFor([&requests] {
        requests += Peer::takeRequests();
        return requests.contains("initiate - 0");
    }));
    controller_->abortAmazonUpload();
    ASSERT_TRUE(delegate_.waitForEnd());
    barrier();
    EXPECT_EQ(delegate_.events, QStringList{"abortConfirmed"});
    // After the drain in the wait loop, only the barrier's put reaches the peer: neither a segment
    // nor an abort request was sent.
    EXPECT_EQ(Peer::takeRequests(), QStringList{"put - 10"});
}

TEST_F(AmazonUploaderLive, WrongSecretIsForbidden) {
    S3Settings settings = Peer::settings();
    settings.secretAccessKey = "fake-secret-not-the-one";
    AmazonUploaderController controller(&delegate_, settings);
    // One file per road, the second a full segment so it goes multipart; both are refused as
    // forbidden.
    for (const qint64 size : {qint64(1000), kSegment}) {
        delegate_.clear();
        controller.uploadFileToAmazon(makeFile(QStringLiteral("forbidden %1").arg(size), size), "logs/");
        ASSERT_TRUE(delegate_.waitForEnd());
        EXPECT_EQ(delegate_.events, QStringList{"fileError forbidden"});
    }
    // The multipart road stops at its refused start, and no segment follows.
    EXPECT_EQ(Peer::takeRequests(), (QStringList{"put - 1000", "initiate - 0"}));
}

// Every refused start is told once, through the error call, and sends nothing: settings on
// both roads, and paths that are no regular file (a link counts as its target).
TEST_F(AmazonUploaderLive, RefusedStartIsToldOnceAndSendsNothing) {
    struct Case {
        const char* name;
        std::function<void(S3Settings&)> spoil;
        QString path;
        QString event;
    };
    const QString small = makeFile("unsent", 100);
    const QString large = makeFile("unsent large", kSegment);
    const QString fifo = dir_.filePath("fifo.zip");
    // A named pipe, a folder, a dangling link and a link to that folder, all named like archives,
    // supply paths that are no regular file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir_.filePath("folder.zip");
    QDir().mkpath(folder);
    const QString dangling = dir_.filePath("dangling.zip");
    const QString folderLink = dir_.filePath("folder link.zip");
    ASSERT_TRUE(QFile::link(dir_.filePath("nowhere"), dangling));
    ASSERT_TRUE(QFile::link(folder, folderLink));
    const auto keep = [](S3Settings&) {};
    const QString notStarted = QStringLiteral("fileError The upload was not started: ");
    const QString unreadable = QStringLiteral("segmentError The file “%1” could not be read: %2.");
    // Settings cases end in a file error before any request is sent. Path cases end in a segment
    // error carrying the system's reason, for example Invalid argument for a pipe, a device or a
    // kernel file. Prefix checks let the endpoint messages continue past their fixed start.
    const Case cases[] = {
        {"no endpoint",
         [](S3Settings& s) { s.endpoint.clear(); },
         {},
         notStarted + "the object-storage endpoint"},
        {"remote http",
         [](S3Settings& s) { s.endpoint = "http://192.0.2.1:9"; },
         {},
         notStarted + "the object-storage endpoint"},
        {"ftp",
         [](S3Settings& s) { s.endpoint.replace("http://", "ftp://"); },
         {},
         notStarted + "the object-storage endpoint"},
        {"query",
         [](S3Settings& s) { s.endpoint += "/?x=1"; },
         {},
         notStarted + "the object-storage endpoint"},
        {"no bucket",
         [](S3Settings& s) { s.bucket.clear(); },
         {},
         notStarted + "no object-storage bucket is set."},
        {"no key",
         [](S3Settings& s) { s.accessKeyID.clear(); },
         {},
         notStarted + "no object-storage access key ID is set."},
        {"no secret",
         [](S3Settings& s) { s.secretAccessKey.clear(); },
         {},
         notStarted + "no object-storage secret access key is set."},
        {"missing", keep, dir_.filePath("missing.zip"),
         unreadable.arg(dir_.filePath("missing.zip"), "No such file or directory")},
        {"folder", keep, folder, unreadable.arg(folder, "Is a directory")},
        {"fifo", keep, fifo, unreadable.arg(fifo, "Invalid argument")},
        {"device", keep, "/dev/zero", unreadable.arg("/dev/zero", "Invalid argument")},
        {"kernel file", keep, "/proc/cpuinfo", unreadable.arg("/proc/cpuinfo", "Invalid argument")},
        {"dangling link", keep, dangling, unreadable.arg(dangling, "No such file or directory")},
        {"link to a folder", keep, folderLink, unreadable.arg(folderLink, "Is a directory")},
    };
    // Kept to the end, so that a late second call is heard too.
    std::vector<std::unique_ptr<RecordingDelegate>> delegates;
    std::vector<std::unique_ptr<AmazonUploaderController>> controllers;
    for (const Case& c : cases) {
        S3Settings settings = Peer::settings();
        c.spoil(settings);
        // A settings case is tried with a small file and a segment-sized file, a path case with
        // its own path only. Each path goes on both roads, giving four or two controllers per
        // case, in this order.
        const QStringList paths = c.path.isEmpty() ? QStringList{small, large} : QStringList{c.path};
        for (const QString& path : paths) {
            for (const bool multipart : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " " + path.toStdString() +
                             (multipart ? " multipart" : ""));
                delegates.push_back(std::make_unique<RecordingDelegate>());
                controllers.push_back(
                    std::make_unique<AmazonUploaderController>(delegates.back().get(), settings));
                controllers.back()->uploader().setRemotePath("logs/");
                // The uploader is called directly, so the test chooses the road instead of the
                // file size choosing it.
                controllers.back()->uploader().uploadFileAtURL(QUrl::fromLocalFile(path), multipart);
                // The refusal must arrive later from the event loop, not from inside the call.
                EXPECT_TRUE(delegates.back()->events.isEmpty()) << "not inside the call";
                ASSERT_TRUE(delegates.back()->waitForEnd());
            }
        }
    }
    barrier();
    std::size_t i = 0;
    for (const Case& c : cases) {
        // Walks the delegates in the order they were made: four for each settings case, two for
        // each path case.
        for (std::size_t n = c.path.isEmpty() ? 4 : 2; n > 0; --n, ++i) {
            ASSERT_EQ(delegates[i]->events.size(), 1) << c.name;
            EXPECT_TRUE(delegates[i]->events.front().startsWith(c.event))
                << delegates[i]->events.front().toStdString();
        }
    }
    // Only the barrier's put reached the peer; no refused start sent anything.
    EXPECT_EQ(Peer::takeRequests(), QStringList{"put - 10"});
    EXPECT_FALSE(Peer::object("logs/unsent"));
    EXPECT_FALSE(Peer::object("logs/cpuinfo"));
}

// A link is followed for the content, but the object key takes the link's own name.
TEST_F(AmazonUploaderLive, LinkToAFileUploadsTheFile) {
    const QString target = makeFile("target", 1000);
    const QString link = dir_.filePath("linked");
    ASSERT_TRUE(QFile::link(target, link));
    controller_->uploadFileToAmazon(link, "logs/");
    ASSERT_TRUE(delegate_.waitForEnd());
    EXPECT_EQ(delegate_.events, QStringList{storedEvent("logs/linked", "linked")});
    EXPECT_EQ(Peer::object("logs/linked"), contentOf(target));
}

TEST_F(AmazonUploaderLive, FileThatShrinksMidUploadIsNotCompleted) {
    const QString path = makeFile("shrinking", 25000000);
    // Once segment 1 is reported, the file is cut to 15,000,000 bytes, below the 25,000,000 the
    // upload started with.
    delegate_.onProgress = [this, path](const RecordingDelegate::Progress& report) {
        if (report.total > kSegment) {
            delegate_.onProgress = nullptr;
            QFile::resize(path, 15000000);
        }
    };
    controller_->uploadFileToAmazon(path, "logs/");
    ASSERT_TRUE(delegate_.waitForEnd());
    ASSERT_EQ(delegate_.events.size(), 1);
    EXPECT_TRUE(delegate_.events.front().startsWith("segmentError ") &&
                delegate_.events.front().contains(path));
    // Both first segments still go out at full length, but no third segment or completion follows
    // and nothing is stored; the error names the file.
    EXPECT_EQ(partsOf(Peer::takeRequests()), (QStringList{"part 1 10485760", "part 2 10485760"}));
    EXPECT_FALSE(Peer::object("logs/shrinking"));
}

TEST_F(AmazonUploaderLive, CompletionAnsweredWithAnErrorIsNotStored) {
    // The completion is answered with an error body, and the code from that body opens the file
    // error.
    Peer::setFaults(R"([{"op": "complete", "action": "error-body"}])");
    controller_->uploadFileToAmazon(makeFile("error body", kSegment), "logs/");
    ASSERT_TRUE(delegate_.waitForEnd());
    ASSERT_EQ(delegate_.events.size(), 1);
    EXPECT_TRUE(delegate_.events.front().startsWith("fileError InternalError"));
}

TEST_F(AmazonUploaderLive, StartAnswerWithoutUploadIdStops) {
    // The start's answer is no XML, so no upload ID can be read from it.
    Peer::setFaults(R"([{"op": "initiate", "action": "not-xml"}])");
    controller_->uploadFileToAmazon(makeFile("no id", kSegment), "logs/");
    ASSERT_TRUE(delegate_.waitForEnd());
    ASSERT_EQ(delegate_.events.size(), 1);
    EXPECT_TRUE(delegate_.events.front().startsWith("fileError "));
    barrier();
    // No segment follows the failed start; the put is the barrier's.
    EXPECT_EQ(Peer::takeRequests(), (QStringList{"initiate - 0", "put - 10"}));
}

TEST_F(AmazonUploaderLive, SegmentWithoutETagStopsAndIsSentAgainOnResume) {
    // Segment 1 is answered without an ETag, which stops the upload. The resume then sends segment
    // 1 again before segments 2 and 3.
    Peer::setFaults(R"([{"op": "part", "part": 1, "action": "no-etag"}])");
    const QString path = makeFile("no etag", 25000000);
    controller_->uploadFileToAmazon(path, "logs/");
    ASSERT_TRUE(delegate_.waitForEnd());
    ASSERT_EQ(delegate_.events.size(), 1);
    EXPECT_TRUE(delegate_.events.front().startsWith("segmentError "));
    EXPECT_TRUE(delegate_.events.front().contains("Content-Length", Qt::CaseInsensitive));
    barrier();
    EXPECT_EQ(partsOf(Peer::takeRequests()), QStringList{"part 1 10485760"});

    delegate_.clear();
    controller_->resumeMultiPartUpload();
    ASSERT_TRUE(delegate_.waitForEnd());
    EXPECT_EQ(delegate_.events, QStringList{storedEvent("logs/no etag", "no etag")});
    EXPECT_EQ(partsOf(Peer::takeRequests()),
              (QStringList{"part 1 10485760", "part 2 10485760", "part 3 4028480"}));
    EXPECT_EQ(Peer::object("logs/no etag"), contentOf(path));
}

TEST_F(AmazonUploaderLive, SilentOrDroppingPeerGivesOneErrorAndResumeWorks) {
    struct Case {
        const char* faults;
        QString error;
    };
    // The drop is repeated: Qt sends an idempotent PUT again on a fresh connection.
    const Case cases[] = {
        {R"([{"op": "part", "part": 2, "action": "silent"}])", "segmentError The request timed out."},
        {R"([{"op": "part", "part": 2, "action": "drop", "times": 5}])", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        delegate_.clear();
        Peer::setFaults(c.faults);
        // Short only from segment 2 on: the start and segment 1 take what a loaded machine needs.
        delegate_.onProgress = [this](const RecordingDelegate::Progress&) {
            delegate_.onProgress = nullptr;
            controller_->uploader().setTransferTimeout(1000);
        };
        const QString path = makeFile("flaky", 25000000);
        controller_->uploadFileToAmazon(path, "logs/");
        ASSERT_TRUE(delegate_.waitForEnd());
        ASSERT_EQ(delegate_.events.size(), 1);
        EXPECT_TRUE(delegate_.events.front().startsWith("segmentError "));
        // Only the silent case has a fixed message, the request timeout's; the drop case is
        // checked only for being a segment error.
        if (!c.error.isEmpty()) {
            EXPECT_EQ(delegate_.events.front(), c.error);
        }
        // Faults are cleared and the timeout raised back to 60 s before the resume, so the resume
        // runs against a normal peer.
        Peer::setFaults("[]");
        controller_->uploader().setTransferTimeout(60000);
        delegate_.clear();
        controller_->resumeMultiPartUpload();
        ASSERT_TRUE(delegate_.waitForEnd());
        EXPECT_EQ(delegate_.events, QStringList{storedEvent("logs/flaky", "flaky")});
        EXPECT_EQ(Peer::object("logs/flaky"), contentOf(path));
    }
}

TEST_F(AmazonUploaderLive, UploadDataReplacesTheObjectAndGetLeavesProgressAlone) {
    const QString path = makeFile("data", 1000);
    controller_->uploadFileToAmazon(path, "logs/");
    ASSERT_TRUE(delegate_.waitForEnd());
    delegate_.clear();
    // Sends these bytes under the key of the last uploaded file, replacing its content, and
    // reports a store for that same file.
    controller_->uploader().uploadData("other bytes");
    ASSERT_TRUE(delegate_.waitForEnd());
    EXPECT_EQ(delegate_.events, QStringList{storedEvent("logs/data", "data")});
    EXPECT_EQ(Peer::object("logs/data"), QByteArray("other bytes"));

    Peer::takeRequests();
    // A get on the stored key. The following upload's single stored event and its last total of
    // 3,000,000 show the get adds no event or progress of its own.
    controller_->uploader().getFileAtPath("logs/data", Peer::settings().bucket);
    delegate_.clear();
    controller_->uploadFileToAmazon(makeFile("after get", 3000000), "logs/");
    ASSERT_TRUE(delegate_.waitForEnd());
    EXPECT_EQ(delegate_.events, QStringList{storedEvent("logs/after get", "after get")});
    ASSERT_FALSE(delegate_.progress.empty());
    EXPECT_EQ(delegate_.progress.back().total, 3000000);
    // The get did reach the peer.
    EXPECT_TRUE(Peer::takeRequests().contains("get - 0"));
}

} // namespace
