#pragma once

#include "finder/core/StatusCache.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The sync service's calls that the extension makes, as each file manager's
// front carries them over its own bus library. Every call gives up after
// the limit it is handed; no value means no answer in time (service absent,
// busy or broken), never a wait without end.
class SyncServiceBus
{
public:
    using Limit = std::chrono::milliseconds;

    virtual ~SyncServiceBus() = default;

    // getSyncStatus, reduced to what the extension reads.
    virtual std::optional<StatusCache::StatusInfo> syncStatus(Limit limit) = 0;
    virtual std::optional<std::vector<std::string>> directoriesNotInSync(const std::string &remoteFolder,
                                                                         Limit limit) = 0;
    virtual std::optional<std::int64_t> countDirectories(const std::string &remoteFolder, Limit limit) = 0;
    virtual std::optional<std::string> linkForSharing(const std::string &remotePath, bool isDir, Limit limit) = 0;
};
