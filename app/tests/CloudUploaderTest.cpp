// The observable uploader: its list of running uploads, the download link, immediate
// failures, and the wrapper's progress.
#include "BackblazeUploader.h"
#include "CloudUploadTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using cloudtest::P;
using qrv::test::FakeB2;

struct Answer {
    int calls = 0;
    bool success = false;
    std::optional<QUrl> link;
    std::optional<qrv::Error> error;
};

BackblazeUploader::Completion recorder(const std::shared_ptr<Answer>& answer) {
    return [answer](bool success, std::optional<QUrl> link, std::optional<qrv::Error> error) {
        ++answer->calls;
        answer->success = success;
        answer->link = std::move(link);
        answer->error = std::move(error);
    };
}

class CloudUploader : public testing::Test {
protected:
    void SetUp() override { fake.setRecommendedPartSize(P); }

    FakeB2 fake;
    QTemporaryDir dir;
    // The first test leaves a part unanswered.
    BackblazeUploader uploader{cloudtest::settingsFor(fake, cloudtest::silenceTimeout)};
};

TEST_F(CloudUploader, ListsUploadsInStartOrderAndDropsTheFirstToEnd) {
    // The large file's first part goes unanswered once: it ends by the time-out and a retry,
    // long after the small file.
    fake.scriptPart(1, {qrv::test::B2Script::silence()});
    const QString large = cloudtest::makeFile(dir, QStringLiteral("large.zip"), P + 1);
    const QString small = cloudtest::makeFile(dir, QStringLiteral("small.zip"), 10);
    const auto first = std::make_shared<Answer>();
    const auto second = std::make_shared<Answer>();
    uploader.upload(QUrl::fromLocalFile(large), recorder(first));
    uploader.upload(QUrl::fromLocalFile(small), recorder(second));
    EXPECT_TRUE(uploader.activeTasks().empty());
    ASSERT_TRUE(
        cloudtest::waitUntil([&] { return uploader.activeTasks().size() == 2; }, cloudtest::waitLimitMs));
    const auto firstWrapper = uploader.activeTasks()[0];
    EXPECT_TRUE(firstWrapper->task()->isLargeUpload() || firstWrapper->task()->fileSize() == P + 1);

    ASSERT_TRUE(cloudtest::waitUntil([&] { return second->calls > 0; }, cloudtest::waitLimitMs));
    EXPECT_EQ(first->calls, 0);
    ASSERT_EQ(uploader.activeTasks().size(), 1U);
    EXPECT_EQ(uploader.activeTasks()[0], firstWrapper);

    ASSERT_TRUE(cloudtest::waitUntil([&] { return first->calls > 0; }, cloudtest::waitLimitMs));
    EXPECT_TRUE(first->success);
    EXPECT_TRUE(uploader.activeTasks().empty());
}

struct LinkCase {
    const char* name;
    const char* file;
    bool link;
};

class CloudUploaderLink : public CloudUploader, public testing::WithParamInterface<LinkCase> {};

TEST_P(CloudUploaderLink, LinkIsTheBaseAndTheNameUnchanged) {
    const QString name = QString::fromUtf8(GetParam().file);
    const QString path = cloudtest::makeFile(dir, name, 10);
    const auto answer = std::make_shared<Answer>();
    uploader.upload(QUrl::fromLocalFile(path), recorder(answer));
    ASSERT_TRUE(cloudtest::waitUntil([&] { return answer->calls > 0; }, cloudtest::waitLimitMs));
    EXPECT_TRUE(answer->success);
    EXPECT_FALSE(answer->error.has_value());
    ASSERT_EQ(answer->link.has_value(), GetParam().link);
    if (answer->link) {
        EXPECT_EQ(answer->link->toString(), uploader.baseDownloadURLString() + name);
    }
    EXPECT_TRUE(fake.storedFile(name.toStdString()).has_value());
}

INSTANTIATE_TEST_SUITE_P(Names, CloudUploaderLink,
                         testing::Values(LinkCase{"plain", "220101-1200_host_Sendaro_x1y2.zip", true},
                                         // An address holds no blank: the link is none.
                                         LinkCase{"blank", "a b.zip", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// What is no regular file fails at once (a link counts as its target): a FIFO or a device is
// never opened to wait or read without end, and a kernel file that says 0 bytes and still reads
// is not taken for an empty one.
TEST_F(CloudUploader, WhatIsNoRegularFileFailsAtOnceAndListsNothing) {
    const QString fifo = dir.filePath(QStringLiteral("fifo.zip"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString dangling = dir.filePath(QStringLiteral("dangling.zip"));
    const QString folderLink = dir.filePath(QStringLiteral("folder.zip"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere")), dangling));
    ASSERT_TRUE(QFile::link(dir.path(), folderLink));
    const std::pair<QString, int> cases[] = {
        {dir.filePath(QStringLiteral("missing.zip")), ENOENT},
        {dir.path(), EISDIR},
        {fifo, EINVAL},
        {QStringLiteral("/dev/zero"), EINVAL},
        {QStringLiteral("/proc/cpuinfo"), EINVAL},
        {dangling, ENOENT},
        {folderLink, EISDIR},
    };
    for (const auto& [path, err] : cases) {
        SCOPED_TRACE(path.toStdString());
        const auto answer = std::make_shared<Answer>();
        QSignalSpy changed(&uploader, &BackblazeUploader::activeTasksChanged);
        uploader.upload(QUrl::fromLocalFile(path), recorder(answer));
        EXPECT_EQ(answer->calls, 1) << "answered on the call";
        EXPECT_FALSE(answer->success);
        EXPECT_FALSE(answer->link.has_value());
        ASSERT_TRUE(answer->error.has_value());
        EXPECT_EQ(answer->error->domain, qrv::POSIXErrorDomain);
        EXPECT_EQ(answer->error->code, err);
        cloudtest::pause(50);
        EXPECT_EQ(changed.count(), 0);
        EXPECT_TRUE(uploader.activeTasks().empty());
    }
    EXPECT_TRUE(fake.log().empty());
}

TEST(CloudUploaderWrapper, ProgressFollowsTheTaskUntilTheWrapperGoes) {
    const auto task = cloudtest::newTask(B2Settings{});
    auto wrapper = std::make_shared<QRVBackblazeUploadTaskWrapper>(task);
    EXPECT_EQ(wrapper->progress(), 0.0);
    QObject observer;
    std::vector<double> seen;
    QObject::connect(wrapper.get(), &QRVBackblazeUploadTaskWrapper::progressChanged, &observer,
                     [&](double p) { seen.push_back(p); });
    task->setProgressAsynchronouslyTo(0.25F);
    ASSERT_TRUE(cloudtest::waitUntil([&] { return !seen.empty(); }, 5000));
    EXPECT_EQ(wrapper->progress(), 0.25);
    wrapper.reset();
    task->setProgressAsynchronouslyTo(0.5F);
    ASSERT_TRUE(cloudtest::waitUntil([&] { return task->taskProgressRatio() == 0.5F; }, 5000));
    EXPECT_EQ(seen, std::vector<double>{0.25});
}

} // namespace
