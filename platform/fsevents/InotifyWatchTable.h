#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

// The inotify watches of one stream: one watch per folder of each watched
// tree, and the path each watch stands for. inotify watches one folder, not a
// tree, so every folder gets its own watch, added when the folder appears
// (scanning it, since it may have been filled before its watch existed) and
// dropped when it goes.
//
// Symbolic links are never followed below a root: a link to a folder is an
// item, not a folder to watch. A root that is itself a link is followed once
// and reported under the root's own path.
//
// Not thread-safe: owned and used by one stream's reader thread.
class InotifyWatchTable {
public:
    enum class ItemKind { File, Directory, Symlink };
    struct Watch {
        QString folder;
        int wd = -1;
    };
    // Called for each item found while scanning a new folder, parents first.
    using FoundItem = std::function<void(const QString& path, ItemKind kind)>;

    explicit InotifyWatchTable(int inotifyFd);

    // Watches `folder` and every folder below it. With `found`, reports each
    // item below `folder` (not the folder itself). Returns the folders that
    // could not be watched because the system ran out of watches; changes below
    // them are only found by rescanning.
    QStringList addTree(const QString& folder, bool isRoot, const FoundItem& found = {});
    // Drops the watches of `folder` and everything below it.
    void removeTree(const QString& folder);
    // A folder moved away from its path, not yet known to have stayed in
    // the trees: its watches (and those below it) leave the table at once,
    // so that another folder made at its path meanwhile gets watches of its
    // own, and records of the moved folder are dropped until it is placed.
    QList<Watch> detachTree(const QString& folder);
    // The detached folder turned up at `newFolder` (a rename within the trees).
    void attachTree(const QList<Watch>& watches, const QString& oldFolder, const QString& newFolder);
    // The detached folder left the trees: its watches end (except one that
    // came back meanwhile under another path).
    void releaseWatches(const QList<Watch>& watches);
    // The kernel already dropped this watch (its folder was deleted or unmounted).
    void forgetWatch(int wd);

    bool hasWatch(int wd) const { return m_pathByWd.contains(wd); }
    QString pathOf(int wd) const { return m_pathByWd.value(wd); }
    bool isWatched(const QString& folder) const { return m_wdByPath.contains(folder); }
    int watchOf(const QString& folder) const { return m_wdByPath.value(folder, -1); }
    int watchCount() const { return int(m_pathByWd.size()); }

    static QString join(const QString& folder, const QString& name);

private:
    enum class AddResult { Added, AlreadyWatched, OutOfWatches, Failed };

    AddResult addWatch(const QString& folder, bool isRoot);
    void listFolder(const QString& folder, bool isRoot, QStringList& subfolders,
                    const FoundItem& found);
    // The watched folders at or below `folder`, found by key range.
    QStringList foldersAtOrBelow(const QString& folder) const;
    void record(int wd, const QString& folder);
    void logOutOfWatchesOnce(const QString& folder);

    int m_fd;
    QHash<int, QString> m_pathByWd;
    QMap<QString, int> m_wdByPath; // ordered, so a subtree is one key range
};

} // namespace platform
