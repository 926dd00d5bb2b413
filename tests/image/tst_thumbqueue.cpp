#include "image/thumbqueue.h"

#include <QList>
#include <QTest>

#include <atomic>
#include <mutex>

class TestThumbQueue : public QObject {
    Q_OBJECT

private slots:
    void visibleFirstThenSecondPasses_data();
    void visibleFirstThenSecondPasses();
    void cancelStopsNewJobs();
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
