#include "devserver/api/JobRegistry.h"

namespace devserver {

void JobRegistry::submit(std::int64_t accountId, const std::string& device, const std::string& name, Job job)
{
    m_jobs[{accountId, device, name}] = std::move(job);
}

std::optional<Job> JobRegistry::take(std::int64_t accountId, const std::string& device, const std::string& name)
{
    auto found = m_jobs.find({accountId, device, name});
    // A job submitted without naming its computer (a JSON submit) is the account's.
    if (found == m_jobs.end())
        found = m_jobs.find({accountId, std::string(), name});
    if (found == m_jobs.end())
        return std::nullopt;
    Job job = found->second;
    if (job.state == Job::kFinished || job.state == Job::kFailed)
        m_jobs.erase(found);
    return job;
}

} // namespace devserver
