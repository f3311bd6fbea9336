#pragma once

#include "core/net/QVClock.h"

#include <QList>

#include <functional>
#include <mutex>

// A clock that moves only when told to, for tests: sleep() returns at once,
// moving the time on by the pause and remembering it, so a test can check
// which pauses were taken without waiting for them. A hook runs on every
// pause (for example to let the stand-in server recover after the third).
// While the dispatch queues run on manual time (DispatchQueue::setManualTime),
// every move of this clock moves theirs too: one time for the whole test.
class QVManualClock final : public QVClock {
public:
    explicit QVManualClock(double start = 1'000'000'000.0);

    double now() const override;
    bool sleep(double seconds, const QVCancellation& cancellation) override;

    void advance(double seconds);
    // Every pause taken so far, in order.
    QList<double> sleeps() const;
    // Called (outside the clock's lock) after each pause with its index from 0.
    void setSleepHook(std::function<void(int index)> hook);

private:
    static void moveDispatchTime(double seconds);

    mutable std::mutex m_mutex;
    double m_now;
    QList<double> m_sleeps;
    std::function<void(int)> m_hook;
};
