#include "platform/fsevents/InotifyWatchTable.h"

#include "platform/log/Log.h"
#include "platform/paths/PathContainment.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// What a folder watch reports. IN_MODIFY as well as IN_CLOSE_WRITE, so that a
// file kept open and appended to is still seen; the stream coalesces repeats.
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO
    | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// Only folders, and no events for names already unlinked from the folder.
constexpr uint32_t kFolderOptions = IN_ONLYDIR | IN_EXCL_UNLINK;

std::atomic<bool> g_outOfWatchesLogged{false};

bool sameInode(const QString& first, const QString& second)
{
    struct stat a {}, b {};
    return ::stat(QFile::encodeName(first).constData(), &a) == 0
        && ::stat(QFile::encodeName(second).constData(), &b) == 0
        && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

InotifyWatchTable::ItemKind kindOf(const QString& path, unsigned char direntType)
{
    using Kind = InotifyWatchTable::ItemKind;
    if (direntType == DT_UNKNOWN) {
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
            if (S_ISDIR(info.st_mode))
                return Kind::Directory;
            if (S_ISLNK(info.st_mode))
                return Kind::Symlink;
        }
        return Kind::File;
    }
    if (direntType == DT_DIR)
        return Kind::Directory;
    return direntType == DT_LNK ? Kind::Symlink : Kind::File;
}

} // namespace

InotifyWatchTable::InotifyWatchTable(int inotifyFd)
    : m_fd(inotifyFd)
{
}

QString InotifyWatchTable::join(const QString& folder, const QString& name)
{
    if (name.isEmpty())
        return folder;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QStringList InotifyWatchTable::addTree(const QString& folder, bool isRoot, const FoundItem& found)
{
    QStringList unwatched;
    QStringList pending{folder};
    bool first = true;
    while (!pending.isEmpty()) {
        const QString current = pending.takeLast();
        const bool currentIsRoot = first && isRoot;
        first = false;
        const AddResult result = addWatch(current, currentIsRoot);
        if (result == AddResult::OutOfWatches)
            unwatched << current;
        if (result != AddResult::Added)
            continue;
        QStringList subfolders;
        listFolder(current, currentIsRoot, subfolders, found);
        // Reversed, so folders are taken in listing order.
        for (auto it = subfolders.crbegin(); it != subfolders.crend(); ++it)
            pending << *it;
    }
    return unwatched;
}

InotifyWatchTable::AddResult InotifyWatchTable::addWatch(const QString& folder, bool isRoot)
{
    // Below the root a link is an item, never a way into another tree.
    const uint32_t mask = kFolderEvents | kFolderOptions | (isRoot ? 0u : uint32_t(IN_DONT_FOLLOW));
    const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), mask);
    if (wd < 0) {
        const int error = errno;
        if (error == ENOSPC || error == ENOMEM) {
            logOutOfWatchesOnce(folder);
            return AddResult::OutOfWatches;
        }
        // ENOENT/ENOTDIR: the folder went (or became something else) before
        // its watch could be added; its removal is reported by its parent.
        if (error != ENOENT && error != ENOTDIR)
            QV_LOG("Cannot watch %s: %s", qPrintable(folder), std::strerror(error));
        return AddResult::Failed;
    }
    const auto existing = m_pathByWd.constFind(wd);
    if (existing != m_pathByWd.constEnd() && *existing != folder && sameInode(*existing, folder)) {
        // The same folder seen twice (a bind mount inside the tree): watch it
        // under its first path only, which also ends any loop.
        return AddResult::AlreadyWatched;
    }
    record(wd, folder);
    return AddResult::Added;
}

void InotifyWatchTable::listFolder(const QString& folder, bool isRoot, QStringList& subfolders,
                                   const FoundItem& found)
{
    const int dirFd = ::open(QFile::encodeName(folder).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW));
    if (dirFd < 0)
        return;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const QString path = join(folder, QFile::decodeName(entry->d_name));
        const ItemKind kind = kindOf(path, entry->d_type);
        if (found)
            found(path, kind);
        if (kind == ItemKind::Directory)
            subfolders << path;
    }
    ::closedir(dir);
}

QStringList InotifyWatchTable::foldersAtOrBelow(const QString& folder) const
{
    QStringList folders;
    if (m_wdByPath.contains(folder))
        folders << folder;
    // Keys below the folder sort together from "folder/" on.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (auto it = m_wdByPath.lowerBound(prefix); it != m_wdByPath.cend(); ++it) {
        if (!paths::isAtOrBelow(it.key(), folder))
            break;
        folders << it.key();
    }
    return folders;
}

void InotifyWatchTable::removeTree(const QString& folder)
{
    for (const QString& path : foldersAtOrBelow(folder)) {
        const int wd = m_wdByPath.take(path);
        m_pathByWd.remove(wd);
        ::inotify_rm_watch(m_fd, wd);
    }
}

QList<InotifyWatchTable::Watch> InotifyWatchTable::detachTree(const QString& folder)
{
    QList<Watch> watches;
    for (const QString& path : foldersAtOrBelow(folder)) {
        const int wd = m_wdByPath.take(path);
        m_pathByWd.remove(wd);
        watches.append({path, wd});
    }
    return watches;
}

void InotifyWatchTable::attachTree(const QList<Watch>& watches, const QString& oldFolder, const QString& newFolder)
{
    for (const Watch& watch : watches) {
        if (!m_pathByWd.contains(watch.wd))
            record(watch.wd, newFolder + watch.folder.mid(oldFolder.size()));
    }
}

void InotifyWatchTable::releaseWatches(const QList<Watch>& watches)
{
    for (const Watch& watch : watches) {
        if (!m_pathByWd.contains(watch.wd))
            ::inotify_rm_watch(m_fd, watch.wd);
    }
}

void InotifyWatchTable::forgetWatch(int wd)
{
    const QString path = m_pathByWd.take(wd);
    const auto found = m_wdByPath.constFind(path);
    if (found != m_wdByPath.constEnd() && *found == wd)
        m_wdByPath.remove(path);
}

void InotifyWatchTable::record(int wd, const QString& folder)
{
    // A path names one folder at a time: a watch that stood for an earlier
    // folder of this name (deleted, its notice not read yet) is now stale.
    const auto previous = m_wdByPath.constFind(folder);
    if (previous != m_wdByPath.constEnd() && *previous != wd)
        m_pathByWd.remove(*previous);
    const auto oldPath = m_pathByWd.constFind(wd);
    if (oldPath != m_pathByWd.constEnd() && *oldPath != folder)
        m_wdByPath.remove(*oldPath);
    m_pathByWd[wd] = folder;
    m_wdByPath[folder] = wd;
}

void InotifyWatchTable::logOutOfWatchesOnce(const QString& folder)
{
    if (!g_outOfWatchesLogged.exchange(true)) {
        QV_LOG("Out of inotify watches (raise fs.inotify.max_user_watches): %s and other "
               "folders are rescanned instead of watched",
               qPrintable(folder));
    }
}

} // namespace platform
