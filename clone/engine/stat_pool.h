#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A few threads that read the attributes of a directory's entries side by
// side while a reader lists it: on a tree of many small files the readers'
// time is almost all attribute calls, which the kernel serves in parallel.
// Both readers share one pool; each call's caller works on its own job too,
// so a call always makes progress. Owns its threads; thread-safe.

namespace qvclone {

class stat_pool {
public:
    explicit stat_pool(unsigned workers);
    ~stat_pool();
    stat_pool(const stat_pool&) = delete;
    stat_pool& operator=(const stat_pool&) = delete;

    // Calls work(i) for every i below count, on the workers and the calling
    // thread, and returns once every call returned.
    void run(size_t count, const std::function<void(size_t)>& work);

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
