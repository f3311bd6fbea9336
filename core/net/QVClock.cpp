/*
 * Supplies wall-clock time and a pause that a cancellation can cut short, through one shared
 * object.
 */
#include "core/net/QVClock.h"

#include "core/net/QVCancellation.h"

#include <chrono>

namespace {

class SystemClock final : public QVClock {
public:
    double now() const override
    {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }

    bool sleep(double seconds, const QVCancellation& cancellation) override
    {
        // waitFor() returns true on a cancel, hence the negation; even a zero pause returns false
        // once cancelled.
        return !cancellation.waitFor(seconds);
    }
};

} // namespace

std::shared_ptr<QVClock> QVClock::system()
{
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}
