#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// The sync folders as the tray application's heartbeat lists them: remote
// folder (a path in the file space) -> local folder. Both sides are kept
// standardized so that a trailing "/" or "//" in either never hides a folder.
class SyncFolderTable
{
public:
    using RemoteToLocal = std::map<std::string, std::string>;

    struct Membership
    {
        bool inSync = false;
        // The path is the local folder of a sync folder itself.
        bool isBase = false;
    };

    SyncFolderTable() = default;
    explicit SyncFolderTable(const RemoteToLocal &remoteToLocal);

    bool empty() const { return m_remoteToLocal.empty(); }
    const RemoteToLocal &entries() const { return m_remoteToLocal; }
    // The distinct local folders, sorted.
    std::vector<std::string> localFolders() const;

    // "/" is never in sync.
    Membership membership(const std::string &localPath) const;
    // The file-space path of a local item: the innermost sync folder holding
    // it, followed by the item's components below it; none outside every
    // sync folder and for "/".
    std::optional<std::string> remotePathOf(const std::string &localPath) const;

private:
    std::optional<std::string> remoteFolderOf(const std::string &localFolder) const;

    RemoteToLocal m_remoteToLocal;
};
