#include "core/sync/QVTransferFeed.h"

#include "core/snapshot/DSNode.h"

#include <gtest/gtest.h>

namespace {

QVTransferFeed::Paths paths(int count)
{
    QVTransferFeed::Paths list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("/f%1").arg(i), 0, DSNodeTypeFile);
    return list;
}

void take(QVTransferFeed& feed, int count)
{
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(feed.take().has_value());
}

// The pacing pause's wake-up: it fires once fewer operations than the
// backlog are in flight, whether that holds already or comes with later ends.
TEST(TransferFeedTest, DrainedFiresOnceFewerThanTheBacklogAreInFlight)
{
    struct Case {
        const char* name;
        int taken;
        int endedAfterwards;
        bool fired;
    };
    constexpr std::size_t kBacklog = 100;
    const Case cases[] = {
        {"a whole batch waits", 100, 0, false},
        {"one of the batch ended", 100, 1, true},
        {"fewer than a batch started", 40, 0, true},
        {"a batch is still in flight", 150, 50, false},
        {"the backlog fell below a batch", 150, 51, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVTransferFeed feed(paths(c.taken + 10), 1000);
        take(feed, c.taken);
        const auto drained = feed.drained(kBacklog);
        for (int i = 0; i < c.endedAfterwards; ++i)
            feed.release();
        EXPECT_EQ(drained->isCancelled(), c.fired);
    }
}

// A cancel ends the pause at once, and no later pause waits either.
TEST(TransferFeedTest, CancelWakesThePauseAndLaterPausesDoNotWait)
{
    QVTransferFeed feed(paths(300), 1000);
    take(feed, 200);
    const auto drained = feed.drained(100);
    ASSERT_FALSE(drained->isCancelled());
    EXPECT_TRUE(feed.cancel());
    EXPECT_TRUE(drained->isCancelled());
    EXPECT_TRUE(feed.drained(100)->isCancelled());
    EXPECT_FALSE(feed.take().has_value());
}

} // namespace
