#pragma once

#include <memory>

class QVCancellation;

// The time source of the request layer: the sliding time-out reads it and
// the retry pauses sleep on it. The system clock is real time; tests hand a
// QVManualClock to the managers so minute-long pauses take no time at all.
class QVClock {
public:
    virtual ~QVClock() = default;

    // Seconds since 1970.
    virtual double now() const = 0;
    // Pauses for `seconds` unless `cancellation` fires first; true when the
    // whole pause passed, false when it was cut short by a cancel.
    virtual bool sleep(double seconds, const QVCancellation& cancellation) = 0;

    // The process-wide real-time clock.
    static std::shared_ptr<QVClock> system();
};
