#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// The two path mappings of the sync folders, over one table of remote folder
// -> local folder (both standardised, as the settings keep them).
//
// A path maps through the deepest sync folder that holds it, comparing whole
// components: "/a/bc" is not inside the sync folder "/a/b". The root "/" is
// never a sync folder of its own. Remote paths are cleaned ("." and ".."
// resolved, repeated slashes dropped) but never tilde-expanded: "~" in the
// file space is a name like any other. Nothing is looked up on disk.
class SyncFolderTable {
public:
    explicit SyncFolderTable(QVariantMap localSyncPaths);

    // The local path of a remote path; nothing when it lies in no sync folder.
    std::optional<QString> localPathOfRemoteSyncPath(const QString& remotePath) const;
    // The remote path of a local path; nothing when it lies in no sync folder.
    // When two sync folders share a local folder, the first remote folder in key order wins.
    std::optional<QString> remotePathOfLocalSyncPath(const QString& localPath) const;
    // The local folder of the sync folder that holds the local path.
    std::optional<QString> localRootOfLocalPath(const QString& localPath) const;

    static QString cleanRemotePath(const QString& remotePath);

private:
    struct Match {
        QString base;      // what the sync folder maps to
        QString root;      // the sync folder's own side of the match
        QString trailing;  // the components below it, with a leading "/" (empty at the root)
    };
    // Walks up from the path until `lookUp` finds its sync folder.
    static std::optional<Match> walkUp(const QString& path, const std::function<std::optional<QString>(const QString&)>& lookUp);
    std::optional<Match> matchLocal(const QString& localPath) const;

    QVariantMap m_localSyncPaths;
};
