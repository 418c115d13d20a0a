// The observable task: its initial state, what each status shows, and the setters that hop to
// the main thread.
#include "CloudUploadTestSupport.h"
#include "QRVBaseTask.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace {

std::shared_ptr<QRVBaseTask> newTask() {
    return std::make_shared<QRVBaseTask>(QStringLiteral("Upload Task"));
}

// The colour most of an icon's opaque pixels have, or invalid when nothing was painted.
QColor paintedColour(const QIcon& icon) {
    const QImage image = icon.pixmap(32, 32).toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255 && c != Qt::white) {
                return c;
            }
        }
    }
    return {};
}

TEST(CloudBaseTask, StartsNotStartedWithNothingToShow) {
    const auto task = newTask();
    EXPECT_EQ(task->taskName(), "Upload Task");
    EXPECT_EQ(task->taskStatus(), 0);
    EXPECT_TRUE(task->taskStatusString().isEmpty());
    EXPECT_FALSE(task->isBusy());
    EXPECT_TRUE(task->statusImage().isNull());
    EXPECT_EQ(task->taskProgressRatio(), 0.0F);
    EXPECT_FALSE(task->taskRequiresProgress());
    EXPECT_FALSE(task->shouldCancel());
    EXPECT_FALSE(task->error().has_value());
    EXPECT_TRUE(task->errorDescription().isEmpty());
}

struct StatusCase {
    int status;
    bool busy;
    // 'g' green check mark, 'r' red cross, 0 no image.
    char image;
};

class CloudBaseTaskStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(CloudBaseTaskStatus, ShowsBusyAndImageWithOneNotificationEach) {
    const auto c = GetParam();
    const auto task = newTask();
    QSignalSpy status(task.get(), &QRVBaseTask::taskStatusChanged);
    QSignalSpy busy(task.get(), &QRVBaseTask::isBusyChanged);
    QSignalSpy image(task.get(), &QRVBaseTask::statusImageChanged);
    task->setTaskStatus(c.status);
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(busy.count(), 1);
    EXPECT_EQ(image.count(), 1);
    EXPECT_EQ(task->isBusy(), c.busy);
    EXPECT_EQ(task->statusImage().isNull(), c.image == 0);
    if (c.image != 0) {
        const QColor colour = paintedColour(task->statusImage());
        ASSERT_TRUE(colour.isValid()) << "the status image paints nothing";
        EXPECT_EQ(c.image == 'g', colour.green() > colour.red());
    }
}

INSTANTIATE_TEST_SUITE_P(Statuses, CloudBaseTaskStatus,
                         testing::Values(StatusCase{0, false, 0}, StatusCase{1, true, 0},
                                         StatusCase{2, false, 'g'}, StatusCase{3, false, 'r'},
                                         StatusCase{7, false, 0}));

TEST(CloudBaseTask, PlainSettersNotifyOnEveryCall) {
    const auto task = newTask();
    QSignalSpy progress(task.get(), &QRVBaseTask::taskProgressRatioChanged);
    QSignalSpy text(task.get(), &QRVBaseTask::taskStatusStringChanged);
    task->setTaskProgressRatio(0.5F);
    task->setTaskProgressRatio(0.5F);
    task->setTaskStatusString(QStringLiteral("Uploading..."));
    task->setTaskStatusString(QStringLiteral("Uploading..."));
    EXPECT_EQ(progress.count(), 2);
    EXPECT_EQ(text.count(), 2);
}

TEST(CloudBaseTask, AsynchronousSettersFromAnotherThreadApplyOnTheLoopStatusFirst) {
    const auto task = newTask();
    std::vector<std::string> order;
    QObject::connect(task.get(), &QRVBaseTask::taskStatusChanged,
                     [&](int s) { order.push_back("status " + std::to_string(s)); });
    QObject::connect(task.get(), &QRVBaseTask::taskStatusStringChanged,
                     [&](const QString& t) { order.push_back("text " + t.toStdString()); });
    QObject::connect(task.get(), &QRVBaseTask::taskProgressRatioChanged,
                     [&](float) { order.push_back("progress"); });
    std::thread worker([task] {
        task->setStatusAsynchronouslyTo(1, QStringLiteral("Uploading..."));
        task->setRequiresProgressAsynchronouslyTo(true);
        task->setProgressAsynchronouslyTo(0.25F);
    });
    worker.join();
    EXPECT_EQ(task->taskStatus(), 0);
    EXPECT_TRUE(task->taskStatusString().isEmpty());
    EXPECT_TRUE(order.empty());

    ASSERT_TRUE(cloudtest::waitUntil([&] { return task->taskProgressRatio() == 0.25F; }, 5000));
    EXPECT_EQ(order, (std::vector<std::string>{"status 1", "text Uploading...", "progress"}));
    EXPECT_TRUE(task->isBusy());
    EXPECT_TRUE(task->taskRequiresProgress());
}

TEST(CloudBaseTask, ErrorDescriptionIsTheErrorsDescription) {
    const auto task = newTask();
    QSignalSpy changed(task.get(), &QRVBaseTask::errorChanged);
    task->setError(qrv::Error{"com.quorvel.upload", 503, "The operation couldn’t be completed.", {}});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(task->errorDescription(), QStringLiteral("The operation couldn’t be completed."));
}

} // namespace
