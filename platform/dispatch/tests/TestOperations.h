#pragma once

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/Operation.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::testing {

constexpr std::chrono::milliseconds kLongWait{20000}; // a wait that only fails on a hang
constexpr std::chrono::milliseconds kShortWait{50};   // a wait expected to time out

// Counts the work in flight and remembers the most seen at once.
class InFlightProbe {
public:
    void enter()
    {
        const int now = ++m_current;
        int seen = m_max.load();
        while (now > seen && !m_max.compare_exchange_weak(seen, now)) {
        }
    }
    void leave() { --m_current; }
    int max() const { return m_max.load(); }
    int current() const { return m_current.load(); }

private:
    std::atomic<int> m_current{0};
    std::atomic<int> m_max{0};
};

// Keeps a list of the order in which things happened, from any thread.
class Journal {
public:
    void record(int value)
    {
        std::lock_guard lock(m_mutex);
        m_values.push_back(value);
    }
    std::vector<int> values() const
    {
        std::lock_guard lock(m_mutex);
        return m_values;
    }
    // Position of a value, or -1.
    int indexOf(int value) const
    {
        const std::vector<int> all = values();
        const auto found = std::find(all.begin(), all.end(), value);
        return found == all.end() ? -1 : int(found - all.begin());
    }

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_values;
};

// A synchronous operation running a function that receives the operation.
class FunctionOperation : public Operation {
public:
    using Work = std::function<void(FunctionOperation&)>;
    explicit FunctionOperation(Work work) : m_work(std::move(work)) {}
    static std::shared_ptr<FunctionOperation> create(Work work)
    {
        return std::make_shared<FunctionOperation>(std::move(work));
    }

protected:
    void main() override { m_work(*this); }

private:
    Work m_work;
};

// An asynchronous operation whose main() hands its work to the global queue,
// which finishes the operation from a worker thread once the work is done.
class GlobalQueueOperation : public Operation {
public:
    using Work = std::function<void()>;
    explicit GlobalQueueOperation(Work work) : Operation(Kind::Asynchronous), m_work(std::move(work)) {}
    static std::shared_ptr<GlobalQueueOperation> create(Work work)
    {
        return std::make_shared<GlobalQueueOperation>(std::move(work));
    }

protected:
    void main() override
    {
        auto self = std::static_pointer_cast<GlobalQueueOperation>(shared_from_this());
        DispatchQueue::global().async([self] {
            self->m_work();
            self->finish();
        });
    }

private:
    Work m_work;
};

// An asynchronous operation that finishes only when the test says so.
class ManualOperation : public Operation {
public:
    ManualOperation() : Operation(Kind::Asynchronous) {}
    static std::shared_ptr<ManualOperation> create() { return std::make_shared<ManualOperation>(); }
    void complete() { finish(); }
    int mainCalls() const { return m_mainCalls.load(); }

protected:
    void main() override { ++m_mainCalls; }

private:
    std::atomic<int> m_mainCalls{0};
};

// Spins (yielding) until the condition holds or a long time passed.
inline bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kLongWait;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace platform::testing
