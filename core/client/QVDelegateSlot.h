#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class QVSyncClientDelegate;

// The sync client's delegate, with the calls into it under way counted. The
// delegate is usually the service that owns the client, and the client can
// outlive it (a worker still holds it while the service ends): detaching
// waits until no call into the old delegate runs, so none reaches it after.
class QVDelegateSlot {
public:
    // Holds the delegate for as long as it lives; false when there is none.
    class Use {
    public:
        explicit Use(const QVDelegateSlot& slot);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

        explicit operator bool() const { return m_delegate != nullptr; }
        QVSyncClientDelegate* operator->() const { return m_delegate; }
        QVSyncClientDelegate* get() const { return m_delegate; }

    private:
        const QVDelegateSlot& m_slot;
        QVSyncClientDelegate* m_delegate;
    };

    Use use() const { return Use(*this); }
    QVSyncClientDelegate* current() const { return m_delegate.load(); }

    // Sets the delegate; with nullptr, waits up to the limit for the calls
    // into the old one to end. Returns false when some still ran at the limit.
    bool set(QVSyncClientDelegate* delegate, std::chrono::milliseconds limit = kDetachWait);

    static constexpr std::chrono::milliseconds kDetachWait{10000};

private:
    void released() const;

    std::atomic<QVSyncClientDelegate*> m_delegate{nullptr};
    mutable std::atomic<int> m_uses{0};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_idle;
};
