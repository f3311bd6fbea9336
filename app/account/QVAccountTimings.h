#pragma once

#include <chrono>

// The pauses of the account calls: retries, re-polls and repetitions. Tests
// shorten them; the defaults are the product's.
struct QVAccountTimings {
    using Delay = std::chrono::milliseconds;

    Delay accountInfoOfflineRetry{2000};
    Delay accountInfoNoJsonRetry{5000};
    // After an answer other than 200, and after a transport failure.
    Delay accountInfoRetry{10000};
    Delay usedSizeOfflineRetry{30000};
    Delay usedSizeFailureRetry{10000};
    Delay usedSizeRepoll{1200000};
    // While the account's storage is full, so the space comes back sooner.
    Delay usedSizeRepollAtLimit{60000};
    // The least time between two used-size requests asked for by the end of
    // backup sessions, which may come every few seconds.
    Delay usedSizeRefreshSpacing{30000};
    Delay cloudStatusRetry{10000};
    Delay cloudStatusRepoll{60000};
    // Presence asked again after a failed exchange: the first pause, doubled
    // after each failure up to the longest.
    Delay presenceRetryFirst{10000};
    Delay presenceRetryLongest{300000};
    Delay backupInfoInterval{14400000};
    Delay taskListInterval{10000};
};
