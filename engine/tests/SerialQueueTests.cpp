#include "SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(SerialQueue, TenThousandTasksRunInOrder) {
    std::vector<int> seen;
    {
        qrv::SerialQueue q("com.quorvelmedia.test.order");
        for (int i = 0; i < 10000; ++i) {
            q.async([&seen, i] { seen.push_back(i); });
        }
    }
    ASSERT_EQ(seen.size(), 10000u);
    for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(seen[i], i);
    }
}

TEST(SerialQueue, TasksFromManyThreadsNeverOverlap) {
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> done{0};
    {
        qrv::SerialQueue q("com.quorvelmedia.test.overlap");
        std::vector<std::thread> producers;
        for (int t = 0; t < 4; ++t) {
            producers.emplace_back([&] {
                for (int i = 0; i < 500; ++i) {
                    q.async([&] {
                        if (running.fetch_add(1) != 0) {
                            overlapped = true;
                        }
                        running.fetch_sub(1);
                        ++done;
                    });
                }
            });
        }
        for (auto& p : producers) {
            p.join();
        }
    }
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(done, 2000);
}

TEST(SerialQueue, DestructorRunsWhatIsQueued) {
    std::atomic<int> count{0};
    {
        qrv::SerialQueue q("com.quorvelmedia.test.drain");
        q.async([] { std::this_thread::sleep_for(50ms); });
        for (int i = 0; i < 100; ++i) {
            q.async([&] { ++count; });
        }
    }
    EXPECT_EQ(count, 100);
}

TEST(SerialQueue, SyncWaitsForItsTask) {
    qrv::SerialQueue q("com.quorvelmedia.test.sync");
    int value = 0;
    bool onQueue = false;
    q.async([] { std::this_thread::sleep_for(20ms); });
    q.sync([&] {
        value = 42;
        onQueue = q.isCurrent();
    });
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(q.isCurrent());
    EXPECT_EQ(q.label(), "com.quorvelmedia.test.sync");
}

TEST(SerialQueue, IsCurrentOnlyOnItsOwnQueue) {
    qrv::SerialQueue a("com.quorvelmedia.test.a");
    qrv::SerialQueue b("com.quorvelmedia.test.b");
    bool aOnA = false, bOnA = true;
    a.sync([&] {
        aOnA = a.isCurrent();
        bOnA = b.isCurrent();
    });
    EXPECT_TRUE(aOnA);
    EXPECT_FALSE(bOnA);
}

TEST(SerialQueueDeathTest, SyncOnItsOwnQueueAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            qrv::SerialQueue q("com.quorvelmedia.test.deadlock");
            q.sync([&] { q.sync([] {}); });
        },
        "sync called on its own queue \"com.quorvelmedia.test.deadlock\"");
}

TEST(SerialQueue, AThrowingTaskDoesNotStopTheQueue) {
    qrv::SerialQueue q("com.quorvelmedia.test.throw");
    std::promise<std::string> reported;
    q.setExceptionHandler([&](const std::string& label, std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            reported.set_value(label + ": " + ex.what());
        }
    });
    bool after = false;
    q.async([] { throw std::runtime_error("boom"); });
    q.async([&] { after = true; });
    q.sync([] {});
    EXPECT_TRUE(after);
    EXPECT_EQ(reported.get_future().get(), "com.quorvelmedia.test.throw: boom");
}

TEST(SerialQueue, AThrowingTaskWithoutHandlerIsReportedAndSkipped) {
    qrv::SerialQueue q("com.quorvelmedia.test.default");
    bool after = false;
    q.async([] { throw 7; });
    q.sync([&] { after = true; });
    EXPECT_TRUE(after);
}

TEST(SerialQueue, DelayedTasksRunAfterTheirDelayInDueOrder) {
    qrv::SerialQueue q("com.quorvelmedia.test.after");
    std::mutex m;
    std::vector<int> order;
    std::promise<void> finished;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration firstAt{};
    q.asyncAfter(80ms, [&] {
        std::lock_guard lock(m);
        order.push_back(2);
        finished.set_value();
    });
    q.asyncAfter(30ms, [&] {
        std::lock_guard lock(m);
        order.push_back(1);
        firstAt = std::chrono::steady_clock::now() - start;
    });
    q.async([&] {
        std::lock_guard lock(m);
        order.push_back(0);
    });
    ASSERT_EQ(finished.get_future().wait_for(5s), std::future_status::ready);
    std::lock_guard lock(m);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_GE(firstAt, 30ms);
}

TEST(SerialQueue, DestroyedFromItsOwnTask) {
    std::promise<void> done;
    auto* q = new qrv::SerialQueue("com.quorvelmedia.test.self");
    q->async([q] { delete q; });
    q->async([&] { done.set_value(); });
    EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
}

TEST(SerialQueue, IsAnExecutor) {
    qrv::SerialQueue q("com.quorvelmedia.test.executor");
    qrv::Executor& e = q;
    std::promise<bool> ran;
    e.async([&] { ran.set_value(q.isCurrent()); });
    EXPECT_TRUE(ran.get_future().get());
}

} // namespace
