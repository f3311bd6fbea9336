/*
 * Keeps file changes that were noticed but are still waiting to be dealt with. Noting a change
 * hands out an id from one shared counter, and the caller gives it back later to learn whether its
 * note is still the latest, or how many are pending for the path. Renames are kept in two lists:
 * one translates paths between old and new names until a rename is forgotten, the other is handed
 * over whole.
 */
#include "core/client/QVLocalChangeSettler.h"

#include "core/snapshot/FileAttributeKeys.h"
#include "core/util/StringAdditions.h"

#include <algorithm>
#include <utility>

namespace {

quint64 sizeOf(const QVariantMap& attributes)
{
    return attributes.value(NSFileSize).toULongLong();
}

} // namespace

quint64 QVLocalChangeSettler::noteAddedOrModified(const QString& path, const QVariantMap& attributes)
{
    std::lock_guard lock(m_mutex);
    m_fsEventDelayAddedOrModifiedPaths.insert(path, attributes);
    const quint64 id = m_nextPendingId++;
    // A newer note for the path replaces the id: after ids 5 and 6 for one file, the caller with 5
    // finds itself outdated and only 6 goes on.
    m_addedOrModifiedLatestCheck.insert(path, id);
    return id;
}

std::optional<quint64> QVLocalChangeSettler::recordedSizeIfLatest(quint64 id, const QString& path) const
{
    std::lock_guard lock(m_mutex);
    // A path that is not listed gives 0 here, so a nonzero id does not match once the path has
    // been forgotten.
    if (m_addedOrModifiedLatestCheck.value(path) != id)
        return std::nullopt;
    return sizeOf(m_fsEventDelayAddedOrModifiedPaths.value(path));
}

// Drops the path whatever its latest id is, so callers still holding one find it outdated.
void QVLocalChangeSettler::forgetAddedOrModified(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_fsEventDelayAddedOrModifiedPaths.remove(path);
    m_addedOrModifiedLatestCheck.remove(path);
}

void QVLocalChangeSettler::forgetAddedOrModifiedIfLatest(quint64 id, const QString& path)
{
    std::lock_guard lock(m_mutex);
    // A note made since then has another id and must survive, with its attributes.
    if (m_addedOrModifiedLatestCheck.value(path) == id) {
        m_fsEventDelayAddedOrModifiedPaths.remove(path);
        m_addedOrModifiedLatestCheck.remove(path);
    }
}

quint64 QVLocalChangeSettler::noteDirectoryCreated(const QString& path)
{
    std::lock_guard lock(m_mutex);
    const quint64 id = m_nextPendingId++;
    // The same path may be listed more than once, each time under its own id, which is what
    // takeDirectoryCreated() counts.
    m_fsEventDelayCreatedDir.append({id, path});
    return id;
}

int QVLocalChangeSettler::takeDirectoryCreated(quint64 id, const QString& path)
{
    std::lock_guard lock(m_mutex);
    return countAndTake(m_fsEventDelayCreatedDir, id, path);
}

quint64 QVLocalChangeSettler::noteRemoved(const QString& path)
{
    std::lock_guard lock(m_mutex);
    const bool listed = std::any_of(m_fsEventDelayRemovedPaths.cbegin(), m_fsEventDelayRemovedPaths.cend(),
                                    [&](const PendingEntry& entry) { return entry.path == path; });
    // 0 tells the caller that a removal of this path is already pending and that nothing was
    // added.
    if (listed)
        return 0;
    const quint64 id = m_nextPendingId++;
    m_fsEventDelayRemovedPaths.append({id, path});
    return id;
}

int QVLocalChangeSettler::takeRemoved(quint64 id, const QString& path)
{
    std::lock_guard lock(m_mutex);
    return countAndTake(m_fsEventDelayRemovedPaths, id, path);
}

// The caller must hold m_mutex. Counting goes by path and comes before the removal, which goes by
// id, so the caller's own entry is included: with ids 5 and 6 for one path, taking 5 returns 2 and
// taking 6 then returns 1. An id of 0 removes nothing.
int QVLocalChangeSettler::countAndTake(QList<PendingEntry>& list, quint64 id, const QString& path)
{
    const int count =
        int(std::count_if(list.cbegin(), list.cend(), [&](const PendingEntry& entry) { return entry.path == path; }));
    list.removeIf([&](const PendingEntry& entry) { return id != 0 && entry.id == id; });
    return count;
}

void QVLocalChangeSettler::noteRenameSeen(const QString& oldPath, const QString& newPath)
{
    std::lock_guard lock(m_mutex);
    m_renamesSeen.append({oldPath, newPath});
}

void QVLocalChangeSettler::forgetRenameSeen(const QString& oldPath, const QString& newPath)
{
    std::lock_guard lock(m_mutex);
    // Removes one matching pair only, so a rename noted twice must be forgotten twice.
    m_renamesSeen.removeOne({oldPath, newPath});
}

QString QVLocalChangeSettler::pathBeforeRenamesSeen(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    // Newest first: each rename is undone before the one it followed.
    QString before = path;
    // With /a renamed to /b and then /b to /c, /c/f goes back to /b/f and then to /a/f. Oldest
    // first, the first step would not match and the result would stop at /b/f.
    for (auto it = m_renamesSeen.crbegin(); it != m_renamesSeen.crend(); ++it) {
        if (isChildOfPath(before, it->second))
            before = it->first + before.mid(it->second.size());
    }
    return before;
}

QString QVLocalChangeSettler::pathAfterFolderRenamesSeen(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    // Oldest first: each rename takes the item on from where the one before left it.
    QString after = path;
    for (const auto& [oldPath, newPath] : m_renamesSeen) {
        // Only items below a renamed folder are carried on. A path that is itself the old name
        // stays as it is.
        if (isChildOfPath(after, oldPath) && after != oldPath)
            after = newPath + after.mid(oldPath.size());
    }
    return after;
}

std::optional<QString> QVLocalChangeSettler::renameSeenTo(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    // Finds the newest rename that ended at exactly this path and goes back that one step, without
    // following earlier renames or those of folders above.
    for (auto it = m_renamesSeen.crbegin(); it != m_renamesSeen.crend(); ++it) {
        if (it->second == path)
            return it->first;
    }
    return std::nullopt;
}

void QVLocalChangeSettler::noteRenamed(const QString& oldPath, const QString& newPath)
{
    std::lock_guard lock(m_mutex);
    m_renamedPaths.append({oldPath, newPath});
}

QList<QPair<QString, QString>> QVLocalChangeSettler::takeRenamedPaths()
{
    std::lock_guard lock(m_mutex);
    // Emptying the list under the same lock hands each pair out once, and a rename noted meanwhile
    // waits for the next call.
    return std::exchange(m_renamedPaths, {});
}
