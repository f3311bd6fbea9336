#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

namespace devserver {

// A server job as the state call reports it.
struct Job {
    static constexpr int kRunning = 1;
    static constexpr int kFinished = 2;
    static constexpr int kFailed = 3;

    int state = kRunning;
    std::string result;
};

// The jobs submitted per account, device and job name, kept in memory: a job
// is recomputed on demand after a restart. Two computers of one account each
// poll their own job, though both name it alike; a job submitted without a
// device is any of the account's computers' to poll. A finished or failed job is
// handed out once and then forgotten, so the next poll sees fresh work. Used
// under the server's lock.
class JobRegistry {
public:
    void submit(std::int64_t accountId, const std::string& device, const std::string& name, Job job);
    std::optional<Job> take(std::int64_t accountId, const std::string& device, const std::string& name);

private:
    std::map<std::tuple<std::int64_t, std::string, std::string>, Job> m_jobs;
};

} // namespace devserver
