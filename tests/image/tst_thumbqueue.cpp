#include "image/thumbqueue.h"

#include <QList>
#include <QTest>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

class TestThumbQueue : public QObject {
    Q_OBJECT

private slots:
    void visibleFirstThenSecondPasses_data();
    void visibleFirstThenSecondPasses();
    void cancelStopsNewJobs();
    void againRunsAFirstPassOnceMore();
    void goingDoesNotWaitForAStuckJob();
    void throwingJobDoesNotStopTheRest();
};

void TestThumbQueue::visibleFirstThenSecondPasses_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QList<int>>("order");  // index * 10 + pass

    // Even indices ask for a second pass; one worker makes the order deterministic.
    // In view a second pass (the photo's own picture for a preview) goes before any first
    // pass out of view.
    QTest::newRow("view in the middle: it, then after it, then before it nearest first")
        << 8 << 3 << 4 << QList<int>{31, 41, 42, 51, 61, 71, 21, 11, 1, 62, 22, 2};
    QTest::newRow("view at the top") << 4 << 0 << 1 << QList<int>{1, 11, 2, 21, 31, 22};
    QTest::newRow("view past the end is clamped") << 3 << 5 << 9 << QList<int>{21, 11, 1, 22, 2};
    QTest::newRow("empty folder runs nothing") << 0 << 0 << 3 << QList<int>{};
}

void TestThumbQueue::visibleFirstThenSecondPasses()
{
    QFETCH(int, count);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QList<int>, order);
    std::mutex mutex;
    QList<int> ran;
    ThumbnailQueue queue(count, [&](int index, int pass) {
        const std::lock_guard lock(mutex);
        ran << index * 10 + pass;
        return index % 2 == 0;
    }, 0);
    queue.setWanted(first, last);
    queue.start(1);
    QVERIFY(QTest::qWaitFor([&] { return queue.idle(); }, 10000));
    queue.join();
    QCOMPARE(ran, order);
}

void TestThumbQueue::cancelStopsNewJobs()
{
    std::atomic<int> ran{0};
    ThumbnailQueue* self = nullptr;
    ThumbnailQueue queue(100, [&](int, int) {
        if (++ran == 5)
            self->cancel();
        return true;
    }, 0);
    self = &queue;
    queue.start(1);
    queue.join();
    QCOMPARE(ran.load(), 5);
    QVERIFY(queue.idle());
}

void TestThumbQueue::againRunsAFirstPassOnceMore()
{
    std::mutex mutex;
    QList<int> ran;
    // Index 0's rerun holds the one worker, so that the asks for index 1 all come before it runs.
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::atomic<bool> holding{false};
    ThumbnailQueue queue(3, [&](int index, int pass) {
        {
            const std::lock_guard lock(mutex);
            ran << index * 10 + pass;
        }
        if (index == 0 && holding.exchange(false))
            open.wait();
        return false;
    }, 1);
    QVERIFY(QTest::qWaitFor([&] { return queue.idle(); }, 10000));
    holding = true;
    queue.again(0);
    QVERIFY(QTest::qWaitFor([&] { return !holding.load(); }, 10000));
    // Asked twice before it runs, it runs once; the worker that had ended comes back for it.
    queue.again(1);
    queue.again(1);
    queue.again(7);  // out of range: nothing
    gate.set_value();
    QVERIFY(QTest::qWaitFor([&] { return queue.idle(); }, 10000));
    queue.join();
    const std::lock_guard lock(mutex);
    QCOMPARE(ran, (QList<int>{1, 11, 21, 1, 11}));
}

void TestThumbQueue::goingDoesNotWaitForAStuckJob()
{
    // A job stuck in a read that never returns (a file that does not answer): destroying the
    // queue returns while the job still hangs, and the job, once it ends, starts nothing more.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<std::atomic<int>>(0);
    // The job holds the only owner of alive: it expires when the last worker lets the
    // queue's state go.
    auto alive = std::make_shared<int>(0);
    const std::weak_ptr<int> workersGone = alive;
    auto* queue = new ThumbnailQueue(10, [release, started, alive = std::move(alive)](int, int) {
        ++*started;
        while (!release->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
    }, 1);
    QVERIFY(QTest::qWaitFor([&] { return started->load() == 1; }, 10000));
    // Destroyed on another thread: should it wait for the job, the job is let go only after
    // the verdict, so the test fails rather than hangs.
    std::atomic<bool> deleted{false};
    std::thread deleter([&] {
        delete queue;
        deleted = true;
    });
    const bool returned = QTest::qWaitFor([&] { return deleted.load(); }, 30000);
    release->store(true);
    deleter.join();
    QVERIFY2(returned, "destroying the queue waited for a job that was still running");
    QVERIFY(QTest::qWaitFor([&] { return workersGone.expired(); }, 30000));
    QCOMPARE(started->load(), 1);
}

void TestThumbQueue::throwingJobDoesNotStopTheRest()
{
    std::atomic<int> ran{0};
    {
        ThumbnailQueue queue(20, [&](int index, int) -> bool {
            ++ran;
            if (index % 3 == 0)
                throw std::runtime_error("damaged");
            return false;
        }, 2);
        QVERIFY(QTest::qWaitFor([&] { return queue.idle(); }, 10000));
    }  // joined here
    QCOMPARE(ran.load(), 20);
}

QTEST_GUILESS_MAIN(TestThumbQueue)
#include "tst_thumbqueue.moc"
