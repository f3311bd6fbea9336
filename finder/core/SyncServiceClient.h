#pragma once

#include "finder/core/SyncServiceBus.h"

#include <chrono>
#include <functional>
#include <mutex>

// The extension's own client of the sync service. It runs inside the file
// manager, so it never waits long: readiness is a real answer from the
// service within a short limit, asked again at most once per recheck
// interval, and while the service is not ready every query answers "nothing"
// at once instead of waiting on it.
class SyncServiceClient
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr SyncServiceBus::Limit kReadinessLimit{500};
    static constexpr SyncServiceBus::Limit kQueryLimit{2000};
    static constexpr std::chrono::milliseconds kRecheckInterval{5000};

    SyncServiceClient(SyncServiceBus &bus, Clock clock);

    // The service answered its status within the limit and its start
    // sequence is over.
    bool isReady();

    std::optional<StatusCache::StatusInfo> syncStatus();
    // Empty when there is no answer.
    std::vector<std::string> directoriesNotInSync(const std::string &remoteFolder);
    // 0 when there is no answer.
    std::uint64_t countDirectories(const std::string &remoteFolder);
    std::optional<std::string> linkForSharing(const std::string &remotePath, bool isDir);

private:
    void markSilent();
    template <typename Answer>
    Answer whenAnswered(std::optional<Answer> answer);

    SyncServiceBus &m_bus;
    const Clock m_clock;
    std::mutex m_mutex;
    std::optional<std::chrono::steady_clock::time_point> m_checkedAt;
    bool m_ready = false;
};
