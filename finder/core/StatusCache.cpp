/*
 * Turns heartbeats into the state that badge and path queries are answered from. apply() replaces
 * the folder table and its list of roots, updates the uploading items, and returns the paths whose
 * badges need asking for again. Queries then read that same state through BadgeRules or
 * SyncFolderTable. One mutex covers table, roots and uploads, so a query never sees a half-applied
 * heartbeat.
 */
#include "finder/core/StatusCache.h"

#include "finder/core/FinderContract.h"
#include "finder/core/SyncPath.h"

#include <algorithm>
#include <set>

namespace {

void appendWalk(std::vector<std::string> &out, const std::string &path)
{
    for (std::string &item : BadgeRules::ancestorWalk(path))
        out.push_back(std::move(item));
}

std::vector<std::string> withoutDuplicates(const std::vector<std::string> &paths)
{
    std::vector<std::string> unique;
    std::set<std::string> seen;
    for (const std::string &path : paths) {
        // insert().second is true only for a path not seen before, which keeps the order of first
        // appearance; returning the set would sort the paths.
        if (seen.insert(path).second)
            unique.push_back(path);
    }
    return unique;
}

} // namespace

StatusCache::StatusCache(BadgeRules rules)
    : m_rules(std::move(rules))
{
}

std::vector<std::string> StatusCache::apply(const Heartbeat &heartbeat)
{
    // Held to the end of the call. changedRoots() and applyStatus() rely on it and must not call
    // the public queries, since std::mutex cannot be locked twice by one thread.
    std::lock_guard lock(m_mutex);
    SyncFolderTable next(heartbeat.allPathsInSync.value_or(SyncFolderTable::RemoteToLocal{}));
    // Must run before m_roots is replaced, because it compares the old roots with the new table.
    std::vector<std::string> changed = changedRoots(next);
    m_table = std::move(next);
    m_roots = m_table.localFolders();
    // Without any roots the status is not looked at, and m_uploading stays as it was.
    if (heartbeat.statusInfo && !m_roots.empty()) {
        for (std::string &path : applyStatus(*heartbeat.statusInfo))
            changed.push_back(std::move(path));
    }
    return withoutDuplicates(changed);
}

std::vector<std::string> StatusCache::changedRoots(const SyncFolderTable &next) const
{
    const std::vector<std::string> nextRoots = next.localFolders();
    std::vector<std::string> changed;
    // Both ranges must be sorted, which localFolders() ensures. Old {"/a", "/b"} against new
    // {"/b", "/c"} gives {"/a", "/c"}: what went and what came, without what stayed.
    std::set_symmetric_difference(m_roots.begin(), m_roots.end(), nextRoots.begin(), nextRoots.end(),
                                  std::back_inserter(changed));
    return changed;
}

std::vector<std::string> StatusCache::applyStatus(const StatusInfo &info)
{
    std::vector<std::string> changed;
    if (info.status == findercontract::kStatusCompleted) {
        // The walks are collected before the list is cleared, since afterwards nothing would tell
        // which badges to refresh.
        for (const std::string &path : m_uploading)
            appendWalk(changed, path);
        m_uploading.clear();
    } else if (info.status == findercontract::kStatusTransfer) {
        std::vector<std::string> next;
        for (const std::string &path : info.uploadingPaths)
            next.push_back(SyncPath::standardized(path));
        // Items that finished go back through the walk too, so their folders
        // lose the upload badge as soon as nothing below them uploads.
        for (const std::string &path : m_uploading) {
            // Plain string comparison is enough because both lists hold standardized paths.
            if (std::find(next.begin(), next.end(), path) == next.end())
                appendWalk(changed, path);
        }
        for (const std::string &path : next)
            appendWalk(changed, path);
        m_uploading = std::move(next);
    }
    // Every other status (scanning, downloading, paused...) leaves the badges as they are.
    return changed;
}

std::optional<Badge> StatusCache::badgeFor(const std::string &path) const
{
    std::lock_guard lock(m_mutex);
    return m_rules.badgeFor(path, m_roots, m_uploading);
}

SyncFolderTable::Membership StatusCache::membership(const std::string &localPath) const
{
    std::lock_guard lock(m_mutex);
    return m_table.membership(localPath);
}

std::optional<std::string> StatusCache::remotePathOf(const std::string &localPath) const
{
    std::lock_guard lock(m_mutex);
    return m_table.remotePathOf(localPath);
}

SyncFolderTable StatusCache::table() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller can go on using it after the lock is released and later
    // heartbeats do not alter it.
    return m_table;
}
