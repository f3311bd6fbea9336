#pragma once

#include "finder/core/BadgeRules.h"
#include "finder/core/SyncFolderTable.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What the extension knows of the sync folders and their state, fed by the
// tray application's heartbeat. The front parses the heartbeat's payload
// into a Heartbeat; file-manager callbacks and heartbeat delivery may run on
// different threads, so every member takes the cache's lock.
class StatusCache
{
public:
    struct StatusInfo
    {
        // "status" of the sync service's status dictionary.
        std::string status;
        // The keys of info -> "syncStatusUploading" -> "paths" (empty when a level is missing).
        std::vector<std::string> uploadingPaths;
    };

    struct Heartbeat
    {
        // "allPathsInSync"; absent means no sync folders.
        std::optional<SyncFolderTable::RemoteToLocal> allPathsInSync;
        // "statusInfo"; absent leaves the badges of items as they are.
        std::optional<StatusInfo> statusInfo;
    };

    explicit StatusCache(BadgeRules rules);

    // Takes in one heartbeat and returns the items whose badges may have
    // changed, for the front to ask badgeFor() again (roots that came or
    // went, and the ancestor walks of items that started or stopped uploading).
    std::vector<std::string> apply(const Heartbeat &heartbeat);

    std::optional<Badge> badgeFor(const std::string &path) const;
    SyncFolderTable::Membership membership(const std::string &localPath) const;
    std::optional<std::string> remotePathOf(const std::string &localPath) const;
    SyncFolderTable table() const;

private:
    std::vector<std::string> changedRoots(const SyncFolderTable &next) const;
    std::vector<std::string> applyStatus(const StatusInfo &info);

    const BadgeRules m_rules;
    mutable std::mutex m_mutex;
    SyncFolderTable m_table;
    std::vector<std::string> m_roots;
    std::vector<std::string> m_uploading;
};
