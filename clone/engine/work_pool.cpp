#include "clone/engine/work_pool.h"

#include <algorithm>
#include <atomic>

namespace qvclone {

namespace {

constexpr size_t kItemsPerHelper = 48;

} // namespace

struct work_pool::job {
    const std::function<void(size_t)>* work = nullptr;
    size_t count = 0;
    std::atomic<size_t> next { 0 };
    std::atomic<size_t> finished { 0 };
    std::mutex mutex;
    std::condition_variable all_done;
};

work_pool::work_pool(unsigned workers)
{
    for (unsigned i = 0; i < workers; ++i)
        threads_.emplace_back([this] { serve(); });
}

work_pool::~work_pool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

// Takes indices of the job until none is left; true when this call finished the last one.
bool work_pool::work_on(job& j)
{
    size_t done = 0;
    for (size_t i = j.next.fetch_add(1); i < j.count; i = j.next.fetch_add(1)) {
        (*j.work)(i);
        ++done;
    }
    return done > 0 && j.finished.fetch_add(done) + done == j.count;
}

void work_pool::run(size_t count, const std::function<void(size_t)>& work, size_t sharedMinimum)
{
    if (count < sharedMinimum || count < 2 || threads_.empty()) {
        for (size_t i = 0; i < count; ++i)
            work(i);
        return;
    }
    auto shared = std::make_shared<job>();
    shared->work = &work;
    shared->count = count;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(shared);
    }
    // Waking a thread costs about as much as a few dozen attribute reads:
    // only as many as the job can keep busy, beside its caller.
    size_t helpers = std::min(threads_.size(), (count - 1) / kItemsPerHelper);
    for (size_t i = 0; i < std::max<size_t>(helpers, 1); ++i)
        wake_.notify_one();
    work_on(*shared);
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->all_done.wait(lock, [&] { return shared->finished.load() == shared->count; });
}

void work_pool::serve()
{
    for (;;) {
        std::shared_ptr<job> current;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
            if (ending_)
                return;
            current = jobs_.front();
            if (current->next.load() >= current->count) {
                jobs_.pop_front(); // taken up entirely: the next one
                continue;
            }
        }
        if (work_on(*current)) {
            std::lock_guard<std::mutex> lock(current->mutex);
            current->all_done.notify_all();
        }
    }
}

} // namespace qvclone
