#include "devserver/api/JobRegistry.h"

namespace devserver {

void JobRegistry::submit(std::int64_t accountId, const std::string& name, Job job)
{
    m_jobs[{accountId, name}] = std::move(job);
}

std::optional<Job> JobRegistry::take(std::int64_t accountId, const std::string& name)
{
    const auto found = m_jobs.find({accountId, name});
    if (found == m_jobs.end())
        return std::nullopt;
    Job job = found->second;
    if (job.state == Job::kFinished || job.state == Job::kFailed)
        m_jobs.erase(found);
    return job;
}

} // namespace devserver
