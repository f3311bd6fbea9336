/*
 * Exercises NotificationCenter: which posts reach which observers, in what order and on which
 * thread, and what holds once an observer is removed. Each test works on a center of its own,
 * except the last, which uses the shared default center and so has to take its observer out again.
 * Observers write into locals of the test through reference captures. Where threads or queues are
 * involved, the test first waits for the delivery with waitUntil, an empty queue.sync or an event
 * loop, and only then reads the results.
 */
#include "platform/dispatch/DispatchQueue.h"
#include "platform/notify/NotificationCenter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace platform;

namespace {

// A ceiling for waits on other threads, not a delay: a passing run goes on as soon as its
// condition holds.
constexpr std::chrono::milliseconds kLongWait{20000};

struct Token {
    int value;
};

// Wraps the address, not the contents, so two tokens match as notification objects only when they
// are the same token.
QVariant pointerVariant(const Token* token)
{
    return QVariant::fromValue(static_cast<const void*>(token));
}

// Polls about once a millisecond and gives up with false after kLongWait. The condition is tested
// before the clock, so one that already holds returns at once. It blocks the calling thread
// without running an event loop, so something on another thread has to make the condition true.
bool waitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kLongWait;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST(NotificationCenter, MatchesByNameAndObject)
{
    Token first{1};
    Token second{2};
    struct Case {
        const char* what;
        QString observedName;
        QVariant observedObject;
        QString postedName;
        QVariant postedObject;
        bool heard;
    };
    // On the observer's side an empty name or an unset object matches anything; on the poster's
    // side an unset object matches only observers that ask for none. So an observer of "n" with
    // "qss" hears "n" posted with "qss", but not "n" posted without an object.
    const Case cases[] = {
        {"same name, any object", "spaceLimitStatusChanged", {}, "spaceLimitStatusChanged", "qss", true},
        {"other name", "spaceLimitStatusChanged", {}, "QuarnRebuildCache", "qss", false},
        {"any name, same object", "", "qss", "QuarnRebuildCache", "qss", true},
        {"same string object", "n", "qss", "n", "qss", true},
        {"other string object", "n", "qss", "n", "other", false},
        {"string object, none posted", "n", "qss", "n", {}, false},
        {"same pointer", "n", pointerVariant(&first), "n", pointerVariant(&first), true},
        {"other pointer", "n", pointerVariant(&first), "n", pointerVariant(&second), false},
        {"any name, any object", "", {}, "whatever", pointerVariant(&second), true},
    };
    for (const Case& c : cases) {
        // A new center for each row, so observers of earlier rows cannot add to the count.
        NotificationCenter center;
        int heard = 0;
        center.addObserver(c.observedName, c.observedObject, [&](const Notification&) { ++heard; });
        center.post(c.postedName, c.postedObject);
        EXPECT_EQ(heard, c.heard ? 1 : 0) << c.what;
    }
}

TEST(NotificationCenter, DeliversSynchronouslyInRegistrationOrder)
{
    NotificationCenter center;
    std::vector<int> order;
    // A default thread id belongs to no running thread, so the comparison below also fails if the
    // first observer was not called.
    std::thread::id thread;
    QVariantMap received;
    center.addObserver("spaceLimitStatusChanged", "qss", [&](const Notification& notification) {
        order.push_back(1);
        thread = std::this_thread::get_id();
        received = notification.userInfo;
    });
    center.addObserver("spaceLimitStatusChanged", {}, [&](const Notification&) { order.push_back(2); });

    // The first observer filters by object and the second does not, yet both hear this post, in
    // the order they were added.
    center.post("spaceLimitStatusChanged", "qss", {{"spaceLimit", true}});
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_EQ(received.value("spaceLimit"), QVariant(true));
}

TEST(NotificationCenter, RemovalDuringDeliveryIsSafe)
{
    NotificationCenter center;
    std::vector<int> order;
    // Declared ahead of the observers and captured by reference, because a token is known only
    // after addObserver returns. Both are set by the time post runs the callback.
    NotificationCenter::ObserverToken self = 0;
    NotificationCenter::ObserverToken later = 0;
    self = center.addObserver("n", {}, [&](const Notification&) {
        order.push_back(1);
        center.removeObserver(self);  // itself: must not wait for itself
        center.removeObserver(later); // one still to be called in this post
        center.addObserver("n", {}, [&](const Notification&) { order.push_back(3); });
    });
    later = center.addObserver("n", {}, [&](const Notification&) { order.push_back(2); });

    center.post("n");
    EXPECT_EQ(order, (std::vector<int>{1})); // the added observer did not hear this post
    // Observers 1 and 2 are gone by now and the one added during the first post remains, so
    // exactly one 3 is appended.
    center.post("n");
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
    center.removeObserver(self); // removing twice is harmless
    center.removeObserver(12345);
}

TEST(NotificationCenter, NoCallbackRunsAfterRemovalFromAnotherThread)
{
    // The race depends on timing, so one round proves little; many rounds give removal the chance
    // to fall at different points of a call.
    constexpr int kRounds = 200;
    NotificationCenter center;
    for (int round = 0; round < kRounds; ++round) {
        // These flags live for one round only, while the callback holds references to them, so the
        // observer must be removed and the poster joined before the round ends.
        std::atomic<bool> removed{false};
        std::atomic<bool> lateCall{false};
        std::atomic<int> calls{0};
        const auto token = center.addObserver("tick", {}, [&](const Notification&) {
            ++calls;
            std::this_thread::yield(); // widen the window in which removal races the call
            if (removed.load())
                lateCall = true;
        });
        std::atomic<bool> stop{false};
        std::thread poster([&] {
            while (!stop)
                center.post("tick");
        });
        // Removal starts only after a first delivery; otherwise it could finish before the poster
        // thread got going, and nothing would be raced.
        ASSERT_TRUE(waitUntil([&] { return calls.load() > 0; }));
        // The flag is raised only after removeObserver has returned. A callback that sees it set
        // was therefore still running after removal, which means removal did not wait for a call
        // in progress on the poster's thread.
        center.removeObserver(token);
        removed = true;
        stop = true;
        poster.join();
        ASSERT_FALSE(lateCall.load()) << "round " << round;
    }
}

TEST(NotificationCenter, QueuedObserverRunsOnItsQueueUnlessRemovedFirst)
{
    NotificationCenter center;
    DispatchQueue queue(QStringLiteral("com.example.observer"));
    std::atomic<int> heard{0};
    QString label;
    center.addObserver("n", {}, [&](const Notification&) {
        label = DispatchQueue::currentLabel();
        ++heard;
    }, &queue);
    center.post("n");
    // An empty block acts as a barrier: the test relies on it running after the delivery queued
    // before it, so heard and label are settled when sync returns.
    queue.sync([] {});
    EXPECT_EQ(heard.load(), 1);
    EXPECT_EQ(label, queue.label());

    // Held back by a busy queue, then removed: the queued delivery is skipped.
    std::atomic<bool> release{false};
    // Adds 100 rather than 1, so a delivery that should have been skipped shows up as 101 and
    // cannot be mistaken for a second call of the first observer.
    const auto token = center.addObserver("m", {}, [&](const Notification&) { heard += 100; }, &queue);
    // Occupies the queue until release is set, so the delivery posted next has to wait behind this
    // block.
    queue.async([&] {
        while (!release)
            std::this_thread::yield();
    });
    center.post("m");
    // Must return while the queue is still blocked: release is set only afterwards, so a removal
    // that waited for the pending delivery would hang here.
    center.removeObserver(token);
    release = true;
    queue.sync([] {});
    EXPECT_EQ(heard.load(), 1);
}

TEST(NotificationCenter, MainQueueObserverRunsOnMainThread)
{
    NotificationCenter center;
    QThread* mainThread = QCoreApplication::instance()->thread();
    std::atomic<bool> onMain{false};
    std::atomic<bool> heard{false};
    center.addObserver("n", {}, [&](const Notification&) {
        // Stored before heard, so whoever sees heard set also sees the final value of onMain.
        onMain = QThread::currentThread() == mainThread;
        heard = true;
    }, &DispatchQueue::main());
    // Posting from another thread shows that delivery moves to the main thread. The main thread
    // sits in join meanwhile, so post has to return without waiting for the observer.
    std::thread poster([&] { center.post("n"); });
    poster.join();

    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (heard)
            loop.quit();
    });
    // Ends the loop if nothing is ever delivered, so a failure shows up in the expectations below
    // rather than as a hang.
    QTimer::singleShot(kLongWait, &loop, &QEventLoop::quit);
    poll.start(1);
    loop.exec();
    EXPECT_TRUE(heard.load());
    EXPECT_TRUE(onMain.load());
}

TEST(NotificationCenter, DefaultCenterIsOneInstance)
{
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    int heard = 0;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        "QVAPIMaintenanceNotification", {}, [&](const Notification&) { ++heard; });
    NotificationCenter::defaultCenter().post("QVAPIMaintenanceNotification");
    // The default center outlives this test and the observer refers to the local heard, so it has
    // to go before the test returns. The post that follows must leave the count at 1.
    NotificationCenter::defaultCenter().removeObserver(token);
    NotificationCenter::defaultCenter().post("QVAPIMaintenanceNotification");
    EXPECT_EQ(heard, 1);
}
