/*
 * Maps local paths to the sync folders that hold them. The constructor standardizes and filters
 * the entries; membership() and remotePathOf() then standardize the path they are asked about and
 * climb from it towards "/", asking remoteFolderOf() at each level. The first match is therefore
 * the innermost folder. After construction the queries only read the map.
 */
#include "finder/core/SyncFolderTable.h"

#include "finder/core/SyncPath.h"

#include <algorithm>
#include <set>

namespace {

const std::string kRoot = "/";

} // namespace

SyncFolderTable::SyncFolderTable(const RemoteToLocal &remoteToLocal)
{
    for (const auto &[remote, local] : remoteToLocal) {
        const std::string localFolder = SyncPath::standardized(local);
        // An entry without a local folder (or with "/") would put every item in sync.
        if (remote.empty() || localFolder.empty() || localFolder == kRoot)
            continue;
        // Remote paths that become equal share one key and the later entry wins: "/A" and "/A/"
        // both end up as "/A", with the local folder of "/A/".
        m_remoteToLocal[SyncPath::standardized(remote)] = localFolder;
    }
}

std::vector<std::string> SyncFolderTable::localFolders() const
{
    std::set<std::string> folders;
    // The set lists a local folder once even if several remote folders map to it, and its order is
    // what StatusCache needs to compare two lists of roots.
    for (const auto &entry : m_remoteToLocal)
        folders.insert(entry.second);
    return {folders.begin(), folders.end()};
}

SyncFolderTable::Membership SyncFolderTable::membership(const std::string &localPath) const
{
    std::string path = SyncPath::standardized(localPath);
    if (path.empty() || path == kRoot)
        return {};
    Membership result;
    // Holds only if the very first lookup matches; the first step up to a parent clears it.
    result.isBase = true;
    while (path != kRoot) {
        if (remoteFolderOf(path)) {
            result.inSync = true;
            return result;
        }
        result.isBase = false;
        path = SyncPath::parent(path);
    }
    return {};
}

std::optional<std::string> SyncFolderTable::remotePathOf(const std::string &localPath) const
{
    std::string path = SyncPath::standardized(localPath);
    std::vector<std::string> below;
    while (!path.empty() && path != kRoot) {
        if (std::optional<std::string> remote = remoteFolderOf(path)) {
            std::string result = *remote;
            // Components were gathered from the deepest upwards, so they are joined in reverse.
            // With "/Docs" -> "/h/S", "/h/S/a/b" leaves {"b", "a"} and becomes "/Docs/a/b".
            for (auto it = below.rbegin(); it != below.rend(); ++it)
                result = SyncPath::joined(result, *it);
            return result;
        }
        below.push_back(SyncPath::lastComponent(path));
        path = SyncPath::parent(path);
    }
    return std::nullopt;
}

std::optional<std::string> SyncFolderTable::remoteFolderOf(const std::string &localFolder) const
{
    // The map is keyed by remote folder, so finding a local one takes a scan; if two entries share
    // it, the first remote path in key order is returned.
    auto it = std::find_if(m_remoteToLocal.begin(), m_remoteToLocal.end(),
                           [&](const auto &entry) { return entry.second == localFolder; });
    if (it == m_remoteToLocal.end())
        return std::nullopt;
    return it->first;
}
