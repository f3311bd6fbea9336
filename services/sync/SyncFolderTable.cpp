/*
 * Translates paths between the remote and local sides of the sync folders, purely on strings. Both
 * directions normalise the path and hand it to one upward walk, which tries the path itself, then
 * each parent, against a lookup for that side. The walk yields the mapped base and the components
 * it climbed past, which are then glued together. The remote side looks up by key; the local side
 * scans the values.
 */
#include "services/sync/SyncFolderTable.h"

#include "core/util/StringAdditions.h"

#include <QDir>

namespace {

const QString kRoot = QStringLiteral("/");

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // A path without a slash comes back unchanged, as "/" does below; walkUp relies on that to
    // stop.
    if (slash < 0)
        return path;
    return slash == 0 ? kRoot : path.left(slash);
}

QString joined(const QString& base, const QString& trailing)
{
    if (trailing.isEmpty())
        return base;
    // A base of "/" already ends in the separator: "/" with "/c" gives "/c", not "//c".
    return base.endsWith(u'/') ? base + trailing.mid(1) : base + trailing;
}

} // namespace

SyncFolderTable::SyncFolderTable(QVariantMap localSyncPaths) : m_localSyncPaths(std::move(localSyncPaths)) {}

QString SyncFolderTable::cleanRemotePath(const QString& remotePath)
{
    return remotePath.isEmpty() ? QString() : QDir::cleanPath(remotePath);
}

std::optional<SyncFolderTable::Match>
SyncFolderTable::walkUp(const QString& path, const std::function<std::optional<QString>(const QString&)>& lookUp)
{
    QString current = path;
    QString trailing;
    for (;;) {
        const QString parent = parentOf(current);
        // The root (or a path that is no absolute path) is never a sync folder.
        if (current.isEmpty() || parent == current)
            return std::nullopt;
        if (const std::optional<QString> base = lookUp(current))
            return Match{*base, current, trailing};
        // "/c" of "/a/b/c", "/a" of "/a".
        trailing.prepend(current.mid(parent == kRoot ? 0 : parent.size()));
        current = parent;
    }
}

std::optional<QString> SyncFolderTable::localPathOfRemoteSyncPath(const QString& remotePath) const
{
    const auto match = walkUp(cleanRemotePath(remotePath), [this](const QString& folder) -> std::optional<QString> {
        // A missing key gives an invalid variant, so it and a non-string value both send the walk
        // on to the parent.
        const QVariant local = m_localSyncPaths.value(folder);
        return local.typeId() == QMetaType::QString ? std::optional<QString>(local.toString()) : std::nullopt;
    });
    return match ? std::optional<QString>(joined(match->base, match->trailing)) : std::nullopt;
}

std::optional<SyncFolderTable::Match> SyncFolderTable::matchLocal(const QString& localPath) const
{
    return walkUp(standardizedPath(localPath), [this](const QString& folder) -> std::optional<QString> {
        for (auto it = m_localSyncPaths.cbegin(); it != m_localSyncPaths.cend(); ++it) {
            if (standardizedPath(it.value().toString()) == folder)
                return it.key();
        }
        return std::nullopt;
    });
}

std::optional<QString> SyncFolderTable::remotePathOfLocalSyncPath(const QString& localPath) const
{
    const auto match = matchLocal(localPath);
    return match ? std::optional<QString>(joined(match->base, match->trailing)) : std::nullopt;
}

std::optional<QString> SyncFolderTable::localRootOfLocalPath(const QString& localPath) const
{
    // The root is the standardised folder the walk stopped at, not the spelling stored in the
    // table.
    const auto match = matchLocal(localPath);
    return match ? std::optional<QString>(match->root) : std::nullopt;
}
