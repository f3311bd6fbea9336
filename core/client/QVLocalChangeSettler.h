#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <mutex>
#include <optional>

// The bookkeeping of local changes waiting to settle. Every event arms a
// check that runs after the settle delay; the settler remembers which check
// is the one to act, so a burst of events for a path counts once and a file
// is taken only once it has been quiet (and kept its size) for a whole
// delay. It also records the renames seen, for the next folder pass to pair.
//
// Owns its lock, a leaf: nothing else is taken under it. Every function is
// safe from any thread.
class QVLocalChangeSettler {
public:
    // An item was added or modified, as the event found it; the id of the check that may act.
    quint64 noteAddedOrModified(const QString& path, const QVariantMap& attributes);
    // The size recorded for the path while `id` is its latest check; nothing once a newer event came.
    std::optional<quint64> recordedSizeIfLatest(quint64 id, const QString& path) const;
    void forgetAddedOrModified(const QString& path);
    // Forgets the path unless a newer event keeps its entry for its own check.
    void forgetAddedOrModifiedIfLatest(quint64 id, const QString& path);

    // A folder was created; the id of its check.
    quint64 noteDirectoryCreated(const QString& path);
    // Takes the check's entry; how many creations of the path were waiting, its own included.
    int takeDirectoryCreated(quint64 id, const QString& path);

    // An item was removed; the id of its check, 0 when a removal of the path already waits.
    quint64 noteRemoved(const QString& path);
    // Takes the check's entry; how many removals of the path were waiting, its own included.
    int takeRemoved(quint64 id, const QString& path);

    // A rename seen and not yet checked: until its check has scheduled it,
    // the queue, the remote snapshot and the records of the last transfers
    // know the item under its old path.
    void noteRenameSeen(const QString& oldPath, const QString& newPath);
    void forgetRenameSeen(const QString& oldPath, const QString& newPath);
    // The path an item had before the renames seen and not yet checked.
    QString pathBeforeRenamesSeen(const QString& path) const;
    // Where an item is now after the renames, seen and not yet checked, of folders above it.
    QString pathAfterFolderRenamesSeen(const QString& path) const;
    // The old path of the latest rename seen and not yet checked whose new path is this one.
    std::optional<QString> renameSeenTo(const QString& path) const;

    void noteRenamed(const QString& oldPath, const QString& newPath);
    // Takes every recorded rename (old path, new path) and forgets them.
    QList<QPair<QString, QString>> takeRenamedPaths();

private:
    struct PendingEntry {
        quint64 id = 0;
        QString path;
    };
    static int countAndTake(QList<PendingEntry>& list, quint64 id, const QString& path);

    mutable std::mutex m_mutex;
    // All below guarded by m_mutex.
    QHash<QString, QVariantMap> m_fsEventDelayAddedOrModifiedPaths;
    // The check armed by the latest event of a path; earlier checks leave it to that one.
    QHash<QString, quint64> m_addedOrModifiedLatestCheck;
    QList<PendingEntry> m_fsEventDelayRemovedPaths;
    QList<PendingEntry> m_fsEventDelayCreatedDir;
    quint64 m_nextPendingId = 1;
    QList<QPair<QString, QString>> m_renamedPaths;
    // Oldest first.
    QList<QPair<QString, QString>> m_renamesSeen;
};
