/*
 * Keeps pairs of remote and local folders under one mutex and translates paths between the two
 * sides. Writers store both sides without a trailing slash, and the lookups normalise the asked
 * path before comparing. innermost picks a pair under the lock and returns a copy; rebased then
 * swaps the folder prefix with no lock held, so an answer reflects the table as it stood at that
 * moment.
 */
#include "app/space/QSyncFolderTable.h"

#include "platform/paths/PathContainment.h"

#include <QDir>
#include <QMutexLocker>

namespace {

const QString kRoot = QStringLiteral("/");

// A local path as the file system resolves it: no ".", ".." or doubled "/".
QString standardLocal(const QString& path)
{
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

} // namespace

QString QSyncFolderTable::withoutTrailingSlash(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed;
}

std::optional<QString> QSyncFolderTable::rebased(const QString& below, const QString& folder, const QString& path)
{
    if (!platform::paths::isAtOrBelow(below, folder))
        return std::nullopt;
    // With below /a/b/c, folder /a/b and path /x/, rest is /c and the result /x/c; when below
    // equals folder, rest is empty and the result is /x. The folder must come without a trailing
    // slash, or the separator would be cut off with it.
    const QString rest = below.mid(folder.size());
    return withoutTrailingSlash(path) + rest;
}

void QSyncFolderTable::replace(const QVariantMap& table)
{
    QMutexLocker lock(&m_mutex);
    m_table.clear();
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        const QString local = it.value().toString();
        if (!it.key().isEmpty() && !local.isEmpty())
            m_table.insert(withoutTrailingSlash(it.key()), withoutTrailingSlash(local));
    }
}

void QSyncFolderTable::onSyncPathAdded(const QString& remotePath, const QString& localPath)
{
    if (remotePath.isEmpty() || localPath.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    m_table.insert(withoutTrailingSlash(remotePath), withoutTrailingSlash(localPath));
}

void QSyncFolderTable::onSyncPathRemoved(const QString& remotePath)
{
    QMutexLocker lock(&m_mutex);
    m_table.remove(withoutTrailingSlash(remotePath));
}

QVariantMap QSyncFolderTable::allPathsInSync() const
{
    QMutexLocker lock(&m_mutex);
    return m_table;
}

std::optional<std::pair<QString, QString>> QSyncFolderTable::innermost(const QString& path, bool byLocal) const
{
    QMutexLocker lock(&m_mutex);
    std::optional<std::pair<QString, QString>> best;
    for (auto it = m_table.cbegin(); it != m_table.cend(); ++it) {
        const QString side = byLocal ? it.value().toString() : it.key();
        if (side == kRoot || !side.startsWith(u'/') || !platform::paths::isAtOrBelow(path, side))
            continue;
        const QString bestSide = best ? (byLocal ? best->second : best->first) : QString();
        // Folders that hold the same path are nested in one another, so the longest is the
        // innermost: for /a/b/c, /a/b beats /a. On equal length the first in key order stays, as
        // when two remote folders share one local folder.
        if (!best || side.size() > bestSide.size())
            best = std::make_pair(it.key(), it.value().toString());
    }
    return best;
}

bool QSyncFolderTable::isPathInSync(const QString& localPath, bool* isBasePathOfSync) const
{
    if (isBasePathOfSync)
        *isBasePathOfSync = false;
    const QString path = standardLocal(localPath);
    const auto entry = innermost(path, true);
    if (!entry)
        return false;
    if (isBasePathOfSync)
        *isBasePathOfSync = entry->second == path;
    return true;
}

std::optional<QString> QSyncFolderTable::remotePathOfLocalSyncPath(const QString& localPath) const
{
    const QString path = standardLocal(localPath);
    const auto entry = innermost(path, true);
    if (!entry)
        return std::nullopt;
    return rebased(path, entry->second, entry->first);
}

std::optional<QString> QSyncFolderTable::localSyncPathOfRemotePath(const QString& remotePath) const
{
    // Not cleaned as a local path is: /a/../b is refused by the next check, not resolved to /b.
    const QString path = withoutTrailingSlash(remotePath);
    if (!platform::paths::isPlainAbsolutePath(path))
        return std::nullopt;
    const auto entry = innermost(path, false);
    if (!entry)
        return std::nullopt;
    return rebased(path, entry->first, entry->second);
}
