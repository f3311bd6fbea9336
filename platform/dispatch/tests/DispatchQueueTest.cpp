#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/dispatch/tests/TestOperations.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace platform;
using namespace platform::testing;

namespace {

// Collects log lines so a test can check what was reported.
QStringList& capturedLines()
{
    static QStringList lines;
    return lines;
}
std::mutex capturedMutex;

void captureLine(const QString& line)
{
    std::lock_guard lock(capturedMutex);
    capturedLines().append(line);
}

class LogCapture {
public:
    LogCapture() { platform::log::setSink(&captureLine); }
    ~LogCapture()
    {
        platform::log::setSink(nullptr);
        std::lock_guard lock(capturedMutex);
        capturedLines().clear();
    }
    bool contains(const QString& text) const
    {
        std::lock_guard lock(capturedMutex);
        return !capturedLines().filter(text).isEmpty();
    }
};

// Speeds delays up for one test.
class DelayScale {
public:
    explicit DelayScale(double scale) { DispatchQueue::setDelayScale(scale); }
    ~DelayScale() { DispatchQueue::setDelayScale(1.0); }
};

// Runs the Qt event loop until the condition holds (or a long time passed).
bool spinEventLoopUntil(const std::function<bool()>& condition)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer::singleShot(kLongWait, &loop, &QEventLoop::quit);
    poll.start(1);
    if (!condition())
        loop.exec();
    return condition();
}

} // namespace

// Producers queue blocks at once, some of them (every `syncEvery`th) with a
// sync() that may run the block on the producer itself.
TEST(DispatchQueue, SerialQueueKeepsOrderAndRunsOneBlockAtATime)
{
    constexpr int kProducers = 4;
    constexpr int kBlocks = 1000;
    for (const int syncEvery : {0, 3}) {
        SCOPED_TRACE(syncEvery);
        DispatchQueue queue(QStringLiteral("com.example.serial"));
        InFlightProbe probe;
        std::vector<std::vector<int>> seen(kProducers);
        std::vector<std::thread> producers;
        for (int producer = 0; producer < kProducers; ++producer) {
            producers.emplace_back([&, producer] {
                for (int i = 0; i < kBlocks; ++i) {
                    const auto block = [&, producer, i] {
                        probe.enter();
                        seen[producer].push_back(i); // unsynchronised: the queue serialises
                        probe.leave();
                    };
                    if (syncEvery != 0 && i % syncEvery == 0)
                        queue.sync(block);
                    else
                        queue.async(block);
                }
            });
        }
        for (auto& producer : producers)
            producer.join();
        queue.sync([] {});

        EXPECT_EQ(probe.max(), 1);
        for (const auto& blocks : seen) {
            ASSERT_EQ(blocks.size(), size_t(kBlocks));
            for (int i = 0; i < kBlocks; ++i)
                ASSERT_EQ(blocks[i], i);
        }
    }
}

TEST(DispatchQueue, SyncRunsOnTheQueueAndKnowsWhereItIs)
{
    DispatchQueue queue(QStringLiteral("com.example.where"));
    QString label;
    bool current = false;
    std::thread::id thread;
    queue.sync([&] {
        label = DispatchQueue::currentLabel();
        current = queue.isCurrent();
        thread = std::this_thread::get_id();
    });
    EXPECT_EQ(label, QStringLiteral("com.example.where"));
    EXPECT_TRUE(current);
    EXPECT_EQ(thread, std::this_thread::get_id()) << "an idle queue runs a sync() block on its caller";
    EXPECT_FALSE(queue.isCurrent());
}

// A sync() block run on its caller keeps the queue's order both ways: a sync()
// that finds the queue busy waits behind what is queued, and blocks queued
// while a sync() block runs on its caller still run once it is done.
TEST(DispatchQueue, SyncOnTheCallerKeepsTheQueuesOrder)
{
    DispatchQueue queue(QStringLiteral("com.example.turns"));
    std::vector<int> order; // unsynchronised: the queue serialises
    Semaphore started;
    Semaphore release;
    queue.async([&] {
        started.signal();
        ASSERT_TRUE(release.wait(kLongWait));
        order.push_back(1);
    });
    ASSERT_TRUE(started.wait(kLongWait));
    queue.async([&] { order.push_back(2); });
    std::thread busy([&] { queue.sync([&] { order.push_back(3); }); });
    release.signal();
    busy.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3})) << "a busy queue's sync() waits its turn";

    Semaphore queuedRan;
    queue.sync([&] {
        queue.async([&] {
            order.push_back(5);
            queuedRan.signal();
        });
        order.push_back(4);
    });
    ASSERT_TRUE(queuedRan.wait(kLongWait)) << "a block queued during a sync() on its caller was left behind";
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(DispatchQueue, SyncOnOwnQueueIsDetectedAndRunsInline)
{
    LogCapture log;
    DispatchQueue outer(QStringLiteral("com.example.outer"));
    DispatchQueue inner(QStringLiteral("com.example.inner"));
    std::atomic<int> ran{0};
    // outer -> inner -> outer would deadlock if not detected across queues.
    outer.sync([&] {
        outer.sync([&] { ++ran; });
        inner.sync([&] {
            EXPECT_TRUE(outer.isCurrent());
            outer.sync([&] { ++ran; });
        });
    });
    EXPECT_EQ(ran.load(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("com.example.outer")));
}

TEST(DispatchQueue, BlockThatThrowsDoesNotStopTheQueue)
{
    LogCapture log;
    DispatchQueue queue(QStringLiteral("com.example.throws"));
    bool after = false;
    queue.async([] { throw std::runtime_error("boom"); });
    queue.sync([&] { after = true; });
    EXPECT_TRUE(after);
    EXPECT_TRUE(log.contains(QStringLiteral("boom")));
}

TEST(DispatchQueue, AsyncAfterRunsByDueTimeThenSubmissionOrder)
{
    // Scaled due times 100 ms apart: the order is certain as long as making
    // the calls takes less than that, which only a stalled machine exceeds.
    constexpr std::chrono::milliseconds kSmallestGap{100};
    DelayScale fast(0.1);
    Journal journal;
    Semaphore ran;
    DispatchQueue queue(QStringLiteral("com.example.after")); // gone before what its blocks use
    auto record = [&](int value) {
        return [&, value] {
            journal.record(value);
            ran.signal();
        };
    };
    Semaphore warm; // the first delayed block of a process starts the timer thread
    queue.asyncAfter(std::chrono::milliseconds(0), [&] { warm.signal(); });
    ASSERT_TRUE(warm.wait(kLongWait));

    const auto begin = std::chrono::steady_clock::now();
    queue.asyncAfter(std::chrono::milliseconds(5000), record(3));
    queue.asyncAfter(std::chrono::milliseconds(1000), record(1));
    queue.asyncAfter(std::chrono::milliseconds(2000), record(2));
    queue.asyncAfter(std::chrono::milliseconds(2000), record(22));
    queue.async(record(0));
    const auto spent = std::chrono::steady_clock::now() - begin;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(ran.wait(kLongWait));
    if (spent >= kSmallestGap)
        GTEST_SKIP() << "the machine stalled while the blocks were submitted";
    EXPECT_EQ(journal.values(), (std::vector<int>{0, 1, 2, 22, 3}));
}

TEST(DispatchQueue, DelayedBlockCanBeCancelledUntilItStarts)
{
    std::atomic<int> runs{0};
    Semaphore done;
    DispatchQueue queue(QStringLiteral("com.example.cancel"));
    auto cancelled = queue.asyncAfter(std::chrono::milliseconds(50), [&] { runs += 100; });
    EXPECT_TRUE(cancelled.cancel());
    EXPECT_FALSE(cancelled.cancel());

    auto ran = queue.asyncAfter(std::chrono::milliseconds(1), [&] { ++runs; done.signal(); });
    ASSERT_TRUE(done.wait(kLongWait));
    EXPECT_FALSE(ran.cancel());
    // Due after the cancelled block, on the same queue: once it ran, the
    // cancelled one's turn has passed.
    Semaphore marker;
    queue.asyncAfter(std::chrono::milliseconds(100), [&] { marker.signal(); });
    ASSERT_TRUE(marker.wait(kLongWait));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_FALSE(DispatchQueue::Delayed().cancel());
}

TEST(DispatchQueue, ManualTimeRunsDelayedBlocksOnlyAsTheTestMovesIt)
{
    using namespace std::chrono_literals;
    DispatchQueue::setManualTime(true);
    std::atomic<int> runs{0};
    Semaphore ran;
    DispatchQueue queue(QStringLiteral("com.example.manual"));
    queue.asyncAfter(10min, [&] { runs += 1; ran.signal(); });
    queue.asyncAfter(20min, [&] { runs += 10; ran.signal(); });
    DispatchQueue::advanceTime(10min);
    ASSERT_TRUE(ran.wait(kLongWait));
    queue.sync([] {});
    // Time stands between moves: the later block cannot have come due.
    EXPECT_EQ(runs.load(), 1);
    DispatchQueue::advanceTime(10min);
    ASSERT_TRUE(ran.wait(kLongWait));
    EXPECT_EQ(runs.load(), 11);
    DispatchQueue::setManualTime(false);
}

TEST(DispatchQueue, DestroyedQueueDropsPendingAndDelayedBlocks)
{
    LogCapture log;
    std::atomic<int> runs{0};
    std::atomic<bool> inProgress{false};
    std::atomic<bool> release{false};
    std::thread releaser;
    {
        DispatchQueue queue(QStringLiteral("com.example.gone"));
        queue.asyncAfter(std::chrono::milliseconds(30), [&] { ++runs; });
        queue.async([&] {
            inProgress = true;
            while (!release)
                std::this_thread::yield();
            ++runs;
        });
        queue.async([&] { runs += 100; });
        EXPECT_TRUE(eventually([&] { return inProgress.load(); }));
        // Lets the block go once the destructor has dropped the others.
        releaser = std::thread([&] {
            eventually([&] { return log.contains(QStringLiteral("blocks dropped")); });
            release = true;
        });
    } // waits for the block in progress, drops the rest
    EXPECT_EQ(runs.load(), 1);
    releaser.join();
    // Delayed blocks fire in due order: once this later one ran, the dropped
    // queue's block has had its turn.
    Semaphore marker;
    DispatchQueue::global().asyncAfter(std::chrono::milliseconds(60), [&] { marker.signal(); });
    ASSERT_TRUE(marker.wait(kLongWait));
    EXPECT_EQ(runs.load(), 1);
}

TEST(DispatchQueue, GlobalQueueRunsBlocksInParallel)
{
    constexpr int kBlocks = 8;
    // Each block waits until all have started: only parallel blocks finish.
    std::atomic<int> started{0};
    Semaphore finished;
    for (int i = 0; i < kBlocks; ++i) {
        DispatchQueue::global().async([&] {
            ++started;
            eventually([&] { return started.load() == kBlocks; });
            EXPECT_EQ(DispatchQueue::currentLabel(), DispatchQueue::global().label());
            finished.signal();
        });
    }
    for (int i = 0; i < kBlocks; ++i)
        ASSERT_TRUE(finished.wait(kLongWait));
    EXPECT_EQ(started.load(), kBlocks);
}

TEST(DispatchQueue, MainQueueRunsBlocksOnTheMainThread)
{
    ASSERT_TRUE(DispatchQueue::main().isCurrent());
    EXPECT_EQ(DispatchQueue::currentLabel(), DispatchQueue::main().label());
    QThread* mainThread = QCoreApplication::instance()->thread();
    std::atomic<int> onMain{0};
    std::atomic<bool> syncReturned{false};
    std::thread worker([&] {
        EXPECT_FALSE(DispatchQueue::main().isCurrent());
        DispatchQueue::main().async([&] { onMain += QThread::currentThread() == mainThread; });
        DispatchQueue::main().asyncAfter(std::chrono::milliseconds(5),
                                         [&] { onMain += QThread::currentThread() == mainThread; });
        DispatchQueue::main().sync([&] { onMain += QThread::currentThread() == mainThread; });
        syncReturned = true;
    });
    EXPECT_TRUE(spinEventLoopUntil([&] { return onMain.load() == 3 && syncReturned.load(); }));
    worker.join();

    bool inline_ = false;
    DispatchQueue::main().sync([&] { inline_ = true; }); // from the main thread: runs inline
    EXPECT_TRUE(inline_);
}
