#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// A pointer to an object that may go while other threads read it, with the
// reads under way counted. A reader holds the object through a Use for as
// long as it needs it; whoever ends the object first clears the pointer and
// then waits until no Use is left. So a Use has the object for its whole
// life or has none: a reader never sees it go midway.
//
// The count goes up before the pointer is read, and clearing stores the null
// before the count is read: either a Use sees no object, or the waiter sees
// the Use and waits for it. Safe on any thread.
template <class T>
class QVHeldPointer {
public:
    class Use {
    public:
        explicit Use(const QVHeldPointer& held) : m_held(held)
        {
            m_held.m_uses.fetch_add(1);
            m_object = m_held.m_object.load();
        }
        ~Use() { m_held.released(); }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

        explicit operator bool() const { return m_object != nullptr; }
        T* operator->() const { return m_object; }
        T& operator*() const { return *m_object; }
        T* get() const { return m_object; }

    private:
        const QVHeldPointer& m_held;
        T* m_object = nullptr;
    };

    explicit QVHeldPointer(T* object = nullptr) : m_object(object) {}
    QVHeldPointer(const QVHeldPointer&) = delete;
    QVHeldPointer& operator=(const QVHeldPointer&) = delete;

    Use use() const { return Use(*this); }
    T* current() const { return m_object.load(); }
    // A Use made later gets the new object (none after a null).
    void store(T* object) { m_object.store(object); }
    // Waits up to the limit until no Use is left; false when some still lived at the limit.
    bool waitUntilUnused(std::chrono::milliseconds limit) const
    {
        std::unique_lock lock(m_mutex);
        return m_idle.wait_for(lock, limit, [this] { return m_uses.load() == 0; });
    }

private:
    void released() const
    {
        if (m_uses.fetch_sub(1) != 1)
            return;
        // Under the mutex, so a waiter between its check and its wait cannot miss it.
        std::lock_guard lock(m_mutex);
        m_idle.notify_all();
    }

    std::atomic<T*> m_object;
    mutable std::atomic<int> m_uses{0};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_idle;
};
