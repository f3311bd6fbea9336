#pragma once

#include <chrono>
#include <mutex>

namespace platform {

// A lock the owning thread may take again; it is released when every lock()
// has its unlock(). Meets the standard Lockable requirements too (lock,
// unlock, try_lock), so std::unique_lock and std::scoped_lock work with it.
// Unlocking from a thread that does not hold it is undefined, as for any mutex.
class RecursiveLock {
public:
    RecursiveLock() = default;
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool tryLock() { return m_mutex.try_lock(); }
    bool tryLock(std::chrono::milliseconds timeout) { return m_mutex.try_lock_for(timeout); }
    bool try_lock() { return tryLock(); }

    // Holds the lock for its own lifetime.
    class Guard {
    public:
        explicit Guard(RecursiveLock& lock) : m_lock(lock) { m_lock.lock(); }
        ~Guard() { m_lock.unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        RecursiveLock& m_lock;
    };

private:
    std::recursive_timed_mutex m_mutex;
};

} // namespace platform
