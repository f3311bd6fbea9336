#include "finder/core/SyncServiceClient.h"

#include "finder/core/FinderContract.h"

namespace {

bool startSequenceOver(const std::string &status)
{
    return !status.empty() && status != findercontract::kStatusNotReady
        && status != findercontract::kStatusBootStrapping;
}

} // namespace

SyncServiceClient::SyncServiceClient(SyncServiceBus &bus, Clock clock)
    : m_bus(bus)
    , m_clock(std::move(clock))
{
}

bool SyncServiceClient::isReady()
{
    std::lock_guard lock(m_mutex);
    const auto now = m_clock();
    if (m_checkedAt && now - *m_checkedAt < kRecheckInterval)
        return m_ready;
    m_checkedAt = now;
    std::optional<StatusCache::StatusInfo> status = m_bus.syncStatus(kReadinessLimit);
    m_ready = status && startSequenceOver(status->status);
    return m_ready;
}

void SyncServiceClient::markSilent()
{
    // A query that ran out of time counts as a failed readiness check, so
    // the next ones do not each wait their full limit on a silent service.
    std::lock_guard lock(m_mutex);
    m_ready = false;
    m_checkedAt = m_clock();
}

template <typename Answer>
Answer SyncServiceClient::whenAnswered(std::optional<Answer> answer)
{
    if (answer)
        return std::move(*answer);
    markSilent();
    return Answer{};
}

std::optional<StatusCache::StatusInfo> SyncServiceClient::syncStatus()
{
    if (!isReady())
        return std::nullopt;
    std::optional<StatusCache::StatusInfo> status = m_bus.syncStatus(kQueryLimit);
    if (!status)
        markSilent();
    return status;
}

std::vector<std::string> SyncServiceClient::directoriesNotInSync(const std::string &remoteFolder)
{
    if (!isReady())
        return {};
    return whenAnswered(m_bus.directoriesNotInSync(remoteFolder, kQueryLimit));
}

std::uint64_t SyncServiceClient::countDirectories(const std::string &remoteFolder)
{
    if (!isReady())
        return 0;
    // The service counts with a signed number; a negative one is no count.
    const std::int64_t count = whenAnswered(m_bus.countDirectories(remoteFolder, kQueryLimit));
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

std::optional<std::string> SyncServiceClient::linkForSharing(const std::string &remotePath, bool isDir)
{
    if (!isReady())
        return std::nullopt;
    std::optional<std::string> link = m_bus.linkForSharing(remotePath, isDir, kQueryLimit);
    if (!link)
        markSilent();
    // The service answers an empty link when the server refused one.
    if (link && link->empty())
        return std::nullopt;
    return link;
}
