#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A few threads that share the heavy parts of a run: reading the attributes
// of a directory's entries while a reader lists it (on a tree of many small
// files the readers' time is almost all attribute calls, which the kernel
// serves in parallel), and copying the subdirectories of a new directory side
// by side. Every caller works on its own job too, so a call always makes
// progress, also when called from inside another job. Owns its threads;
// thread-safe.

namespace qvclone {

class work_pool {
public:
    explicit work_pool(unsigned workers);
    ~work_pool();
    work_pool(const work_pool&) = delete;
    work_pool& operator=(const work_pool&) = delete;

    // Calls work(i) for every i below count, on the workers and the calling
    // thread, and returns once every call returned. Fewer than
    // `sharedMinimum` items are worked on by the caller alone.
    void run(size_t count, const std::function<void(size_t)>& work, size_t sharedMinimum);

private:
    struct job;

    void serve();
    static bool work_on(job& j);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<job>> jobs_;
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

} // namespace qvclone
