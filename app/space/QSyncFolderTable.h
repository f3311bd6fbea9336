#pragma once

#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <optional>

// The tray application's copy of the sync service's table of sync folders
// (remote folder -> local folder) and the three path questions asked of it.
//
// Paths compare by whole components (/a/b holds /a/b/c, never /a/bc) after
// a trailing "/" is dropped; nested sync folders are answered by the
// innermost one. The root "/" is never a sync folder. A remote path that is
// not plain (an empty, ".", ".." or NUL component) maps to nothing, so a
// path from the server never leads out of its sync folder.
//
// Thread-safe: the table is replaced by a connection's answer, changed by
// the service's notifications and read by any thread.
class QSyncFolderTable {
public:
    // Replaces the whole table (a connection's answer; none clears it).
    void replace(const QVariantMap& table);
    void onSyncPathAdded(const QString& remotePath, const QString& localPath);
    void onSyncPathRemoved(const QString& remotePath);
    // A copy of the table as it stands.
    QVariantMap allPathsInSync() const;

    // Whether the local path is a sync folder or lies inside one;
    // *isBasePathOfSync tells whether it is the sync folder itself.
    bool isPathInSync(const QString& localPath, bool* isBasePathOfSync = nullptr) const;
    std::optional<QString> remotePathOfLocalSyncPath(const QString& localPath) const;
    std::optional<QString> localSyncPathOfRemotePath(const QString& remotePath) const;

    // `path` without a trailing "/" (the root stays "/").
    static QString withoutTrailingSlash(const QString& path);
    // `path` + the part of `below` under `folder`, when `below` is at or below `folder`.
    static std::optional<QString> rebased(const QString& below, const QString& folder, const QString& path);

private:
    // The entry whose side (key or value) holds `path` most closely.
    std::optional<std::pair<QString, QString>> innermost(const QString& path, bool byLocal) const;

    mutable QMutex m_mutex;
    QVariantMap m_table;
};
