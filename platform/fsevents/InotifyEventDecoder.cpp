/*
 * Turns buffers of raw inotify records into an ordered queue of events while keeping the watch
 * table in step with the folders on disk. decode() cuts the buffer into records and decodeRecord()
 * routes each by its mask; most events enter m_slots through add(), while the first half of a
 * rename reserves an incomplete slot that finishMove() or expirePendingMoves() fills later.
 * takeBatch() hands out the complete slots at the front, so one waiting half holds back what
 * follows it until its pair arrives or it is expired. Slots are known by running numbers, which
 * stay valid while the front is popped. retry() has to be called repeatedly, since it alone picks
 * up missing roots and folders left without a watch.
 */
#include "platform/fsevents/InotifyEventDecoder.h"

#include "platform/fsevents/OwnWriteMarks.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cstring>

#include <sys/inotify.h>
#include <sys/stat.h>

namespace platform {

namespace {

using Event = FileSystemEvent;

// Shared by every decoder in the process, so an overflow is logged once however many streams run.
std::atomic<bool> g_overflowLogged{false};

// Gives nullopt for any failure, not only for a missing path.
std::optional<struct stat> statOf(const QString& path, bool followLink)
{
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    const int result = followLink ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info);
    if (result != 0)
        return std::nullopt;
    return info;
}

// The kind of an item as it is on disk now; when it is gone, what inotify said.
Event::Flags kindOf(const QString& path, bool isDirectoryHint)
{
    // lstat, so a link to a folder counts as a symlink and itemCreated() does not walk into it.
    if (const auto info = statOf(path, false)) {
        if (S_ISDIR(info->st_mode))
            return Event::IsDirectory;
        if (S_ISLNK(info->st_mode))
            return Event::IsSymlink;
        return Event::IsFile;
    }
    // The hint only tells folders from other items, so a link that is already gone is reported as
    // a file.
    return isDirectoryHint ? Event::IsDirectory : Event::IsFile;
}

Event::Flags kindFlag(InotifyWatchTable::ItemKind kind)
{
    switch (kind) {
    case InotifyWatchTable::ItemKind::Directory:
        return Event::IsDirectory;
    case InotifyWatchTable::ItemKind::Symlink:
        return Event::IsSymlink;
    case InotifyWatchTable::ItemKind::File:
        break;
    }
    return Event::IsFile;
}

// Does not look at the disk, because the path may already name a new item.
Event removalOf(const QString& path, bool isDirectory)
{
    return {path, {}, Event::Removed | (isDirectory ? Event::IsDirectory : Event::IsFile)};
}

// Follows links, unlike kindOf(): a link to a folder counts as a folder here.
bool isFolder(const QString& path)
{
    const auto info = statOf(path, true);
    return info && S_ISDIR(info->st_mode);
}

} // namespace

InotifyEventDecoder::InotifyEventDecoder(int inotifyFd, const QStringList& roots,
                                         std::shared_ptr<OwnWriteMarks> ownWrites)
    : m_table(inotifyFd)
    , m_ownWrites(std::move(ownWrites))
{
    // Roots are compared as text with the paths in the watch table, so each is kept in one
    // spelling: "/a/b/" and "/a/./b" both become "/a/b" and give a single root.
    for (const QString& root : roots) {
        const QString clean = QDir::cleanPath(root);
        if (!m_roots.contains(clean))
            m_roots << clean;
    }
}

// What the roots already hold is not reported, as it is no change; retry() does report the
// contents of a root that appears later.
void InotifyEventDecoder::watchRoots()
{
    for (const QString& root : std::as_const(m_roots)) {
        if (!watchRoot(root, false))
            QV_LOG("Waiting for %s to appear before watching it", qPrintable(root));
    }
}

QStringList InotifyEventDecoder::missingRoots() const
{
    QStringList missing;
    for (const QString& root : m_roots) {
        if (!m_watchedRoots.contains(root))
            missing << root;
    }
    return missing;
}

bool InotifyEventDecoder::watchRoot(const QString& root, bool reportContents)
{
    const auto info = statOf(root, true);
    if (!info || !S_ISDIR(info->st_mode))
        return false;
    // The identity is what retry() compares later to notice that the path names another folder.
    // The root counts as watched from here on, even if the walk runs out of watches.
    m_watchedRoots.insert(root, RootIdentity{info->st_dev, info->st_ino});
    watchTree(root, true, reportContents);
    return true;
}

void InotifyEventDecoder::decode(const char* data, size_t size, Clock::time_point now)
{
    size_t offset = 0;
    // A header takes 16 bytes, so a record with a 16-byte name field spans 32 and the next one
    // starts at offset 32.
    while (offset + sizeof(inotify_event) <= size) {
        inotify_event record;
        // Copied out because nothing here guarantees that `data` is aligned for the struct.
        std::memcpy(&record, data + offset, sizeof record);
        const size_t next = offset + sizeof record + record.len;
        if (next > size)
            break; // a cut record: the kernel never writes one
        // The name is NUL-padded to its record length.
        const char* name = data + offset + sizeof record;
        const QString decodedName =
            record.len ? QFile::decodeName(QByteArray(name, int(strnlen(name, record.len)))) : QString();
        decodeRecord(record.wd, record.mask, record.cookie, decodedName, now);
        offset = next;
    }
}

void InotifyEventDecoder::decodeRecord(int wd, uint32_t mask, uint32_t cookie, const QString& name,
                                       Clock::time_point now)
{
    // Tested before the watch lookup: an overflow record carries wd -1, which the lookup below
    // would discard as stale.
    if (mask & IN_Q_OVERFLOW) {
        queueOverflowed();
        return;
    }
    // A watch dropped here: its last records are stale.
    if (!m_table.hasWatch(wd))
        return;
    const QString folder = m_table.pathOf(wd);
    if (name.isEmpty()) {
        folderEvent(wd, folder, mask);
        return;
    }
    const QString path = InotifyWatchTable::join(folder, name);
    const bool isDirectory = mask & IN_ISDIR;
    if (mask & IN_MOVED_FROM)
        beginMove(cookie, path, isDirectory, now);
    else if (mask & IN_MOVED_TO)
        finishMove(cookie, path, isDirectory);
    else if (mask & IN_CREATE)
        itemCreated(path, isDirectory);
    else if (mask & IN_DELETE)
        itemRemoved(path, isDirectory);
    else if (mask & (IN_MODIFY | IN_CLOSE_WRITE))
        add({path, {}, Event::Modified | kindOf(path, isDirectory)});
    else if (mask & IN_ATTRIB)
        add({path, {}, Event::AttributeChanged | kindOf(path, isDirectory)});
}

// A record about the watched folder itself rather than an item in it. Its
// changes as an item are reported by its parent's watch, except for a root.
void InotifyEventDecoder::folderEvent(int wd, const QString& folder, uint32_t mask)
{
    const bool root = isRoot(folder);
    if (mask & IN_DELETE_SELF) {
        // With the watch forgotten, the IN_IGNORED record that follows a deletion is skipped as
        // stale and does not reach watchLost().
        m_table.forgetWatch(wd);
        if (root)
            rootLost(folder, true);
    } else if (mask & IN_MOVE_SELF) {
        if (root)
            rootLost(folder, false);
    } else if (mask & (IN_UNMOUNT | IN_IGNORED)) {
        // The kernel dropped a watch this stream still counted on.
        watchLost(wd, folder);
    } else if (root && (mask & IN_ATTRIB)) {
        add({folder, {}, Event::AttributeChanged | Event::IsDirectory});
    }
}

// The slot number is taken before the push: with m_firstSlot at 10 and three slots queued, the
// reserved slot is 13.
void InotifyEventDecoder::beginMove(uint32_t cookie, const QString& path, bool isDirectory,
                                    Clock::time_point now)
{
    // Hold this event's place until its partner is known.
    const quint64 slot = m_firstSlot + m_slots.size();
    m_slots.push_back(Slot{{}, false});
    PendingMove move{slot, path, isDirectory, now + kRenamePairingWait, {}, isOwnWrite(removalOf(path, isDirectory))};
    if (isDirectory)
        move.watches = m_table.detachTree(path);
    m_pendingMoves.insert(cookie, move);
}

void InotifyEventDecoder::finishMove(uint32_t cookie, const QString& path, bool isDirectory)
{
    const auto found = m_pendingMoves.find(cookie);
    if (found == m_pendingMoves.end()) {
        // Moved in from outside the watched trees.
        itemCreated(path, isDirectory);
        return;
    }
    // Copied, because erasing the entry would leave a reference to it dangling.
    const PendingMove move = *found;
    m_pendingMoves.erase(found);
    const Event::Flags kind = kindOf(path, isDirectory);
    // Has to precede the isWatched() test below; otherwise a folder that kept its watches would be
    // walked again and its contents reported as created.
    if (move.isDirectory)
        m_table.attachTree(move.watches, move.path, path);
    Event event{path, move.path, Event::Renamed | kind};
    Slot* slot = slotAt(move.slot);
    // Set for own writes too: the slot then stays without flags and takeBatch() discards it,
    // whereas an incomplete slot would block the queue.
    slot->complete = true;
    if (!isOwnWrite(event))
        slot->event = event;
    // A folder renamed before the record of its creation was read could not
    // be watched then: it is now, and what it holds is reported after the rename.
    if ((kind & Event::IsDirectory) && !m_table.isWatched(path))
        watchTree(path, false, true);
}

// A half read at 0 ms has its deadline at 50 ms: a call at 49 ms keeps it, one at 50 ms turns it
// into a removal.
void InotifyEventDecoder::expirePendingMoves(Clock::time_point now)
{
    for (auto it = m_pendingMoves.begin(); it != m_pendingMoves.end();) {
        if (it->deadline > now) {
            ++it;
            continue;
        }
        // Moved out of the watched trees: gone from here.
        if (it->isDirectory)
            m_table.releaseWatches(it->watches);
        // The hash is visited in no particular order, but each removal lands in its reserved slot,
        // so the event order holds.
        Slot* slot = slotAt(it->slot);
        slot->complete = true;
        if (!it->ownRemoval)
            slot->event = removalOf(it->path, it->isDirectory);
        it = m_pendingMoves.erase(it);
    }
}

// The earliest deadline among the waiting halves, or nullopt when none waits.
std::optional<InotifyEventDecoder::Clock::time_point> InotifyEventDecoder::nextPairingDeadline() const
{
    std::optional<Clock::time_point> next;
    for (const PendingMove& move : m_pendingMoves) {
        if (!next || move.deadline < *next)
            next = move.deadline;
    }
    return next;
}

void InotifyEventDecoder::itemCreated(const QString& path, bool isDirectory)
{
    const Event::Flags kind = kindOf(path, isDirectory);
    // Queued before the walk, so a folder's creation precedes that of its contents.
    add({path, {}, Event::Created | kind});
    if (kind & Event::IsDirectory)
        watchTree(path, false, true);
}

void InotifyEventDecoder::itemRemoved(const QString& path, bool isDirectory)
{
    add({path, {}, Event::Removed | (isDirectory ? Event::IsDirectory : Event::IsFile)});
    if (isDirectory)
        m_table.removeTree(path);
}

void InotifyEventDecoder::watchTree(const QString& folder, bool isRoot, bool reportContents)
{
    InotifyWatchTable::FoundItem report;
    if (reportContents) {
        report = [this](const QString& path, InotifyWatchTable::ItemKind kind) {
            add({path, {}, Event::Created | kindFlag(kind)});
        };
    }
    // Each folder is watched before it is listed, so an item made in between is both found here
    // and announced by a record. add() drops the second Created if it equals the last event still
    // queued for that path.
    noteUnwatched(m_table.addTree(folder, isRoot, report));
}

void InotifyEventDecoder::noteUnwatched(const QStringList& folders)
{
    for (const QString& folder : folders) {
        m_unwatched.insert(folder);
        addNotice(Event::MustScanSubDirs, folder);
    }
}

void InotifyEventDecoder::queueOverflowed()
{
    if (!g_overflowLogged.exchange(true)) {
        QV_LOG("The inotify event queue overflowed (raise fs.inotify.max_queued_events); "
               "the watched folders are rescanned");
    }
    // Folders made while events were lost have no watch yet: walk the trees
    // again (known folders keep their watches).
    for (auto it = m_watchedRoots.cbegin(); it != m_watchedRoots.cend(); ++it) {
        // This walk reports no items; the notice for the root stands for them.
        noteUnwatched(m_table.addTree(it.key(), true));
        addNotice(Event::MustScanSubDirs, it.key());
    }
}

void InotifyEventDecoder::watchLost(int wd, const QString& folder)
{
    m_table.forgetWatch(wd);
    // A lost root is not watched again here; retry() does that once its path names a folder.
    if (isRoot(folder)) {
        rootLost(folder, false);
        return;
    }
    addNotice(Event::MustScanSubDirs, folder);
    // An unmounted file system leaves the folder it was mounted on: watch that.
    if (isFolder(folder))
        noteUnwatched(m_table.addTree(folder, false));
}

void InotifyEventDecoder::rootLost(const QString& root, bool deleted)
{
    // The removal doubles as a guard: several signs of the same loss give one report, and the root
    // counts as missing until retry() finds it.
    if (!m_watchedRoots.remove(root))
        return;
    m_table.removeTree(root);
    if (deleted)
        add({root, {}, Event::Removed | Event::IsDirectory});
    addNotice(Event::RootChanged, root);
    QV_LOG("Watched folder %s went away; waiting for it to return", qPrintable(root));
}

void InotifyEventDecoder::retry()
{
    for (const QString& root : std::as_const(m_roots)) {
        const auto watched = m_watchedRoots.constFind(root);
        if (watched != m_watchedRoots.constEnd()) {
            // A parent renamed or a file system unmounted under the root gives
            // the root no record of its own: compare what the path names now.
            const auto info = statOf(root, true);
            // If the root is replaced by a new folder of the same name, the path still resolves
            // but the inode differs, so the old watches are dropped.
            if (!info || info->st_dev != watched->device || info->st_ino != watched->inode)
                rootLost(root, false);
            // rootLost() may have removed the entry behind `watched`, so it must not be used any
            // more. A replaced root is picked up by the next retry().
            continue;
        }
        if (watchRoot(root, true)) {
            QV_LOG("Watched folder %s is back", qPrintable(root));
            // Comes after the Created events, which the walk in watchRoot() has already queued.
            addNotice(Event::RootChanged, root);
        }
    }
    // The set is copied and emptied first, because folders that fail again are put back during the
    // loop. Those that are gone or already watched drop out.
    const QStringList unwatched(m_unwatched.cbegin(), m_unwatched.cend());
    m_unwatched.clear();
    for (const QString& folder : unwatched) {
        if (!isFolder(folder) || m_table.isWatched(folder))
            continue;
        // A folder may succeed while one below it fails: the upper one gets a rescan notice, and
        // the lower one waits for the next retry.
        const QStringList stillUnwatched = m_table.addTree(folder, false);
        for (const QString& failed : stillUnwatched)
            m_unwatched.insert(failed);
        // Whatever changed while it was not watched is found by a rescan.
        if (!stillUnwatched.contains(folder))
            addNotice(Event::MustScanSubDirs, folder);
    }
}

void InotifyEventDecoder::add(FileSystemEvent event)
{
    if (isOwnWrite(event))
        return;
    const auto last = m_lastSlotOf.constFind(event.path);
    // A number below m_firstSlot belongs to an event already taken: with 5 stored and m_firstSlot
    // at 8, the new event must be queued.
    if (last != m_lastSlotOf.constEnd() && *last >= m_firstSlot) {
        const Slot* previous = slotAt(*last);
        if (previous->complete && previous->event == event)
            return;
    }
    // Has to come before the push, which moves the event away and changes the size that gives its
    // number.
    m_lastSlotOf.insert(event.path, m_firstSlot + m_slots.size());
    m_slots.push_back(Slot{std::move(event), true});
}

void InotifyEventDecoder::addNotice(FileSystemEvent::Flag notice, const QString& folder)
{
    add({folder, {}, notice});
}

bool InotifyEventDecoder::isOwnWrite(const FileSystemEvent& event)
{
    if (!m_ownWrites || event.isNotice())
        return false;
    const auto change = event.has(FileSystemEvent::Removed) ? OwnWriteMarks::Change::Removal
                                                            : OwnWriteMarks::Change::Write;
    // A rename is ours only when both of its ends are.
    return m_ownWrites->isMarked(event.path, change)
        && (event.oldPath.isEmpty() || m_ownWrites->isMarked(event.oldPath));
}

InotifyEventDecoder::Slot* InotifyEventDecoder::slotAt(quint64 slot)
{
    // The slot must still be queued, or the unsigned subtraction wraps. Pending moves meet this
    // because takeBatch() stops at incomplete slots, and add() checks it first.
    return &m_slots[size_t(slot - m_firstSlot)];
}

FileSystemEventBatch InotifyEventDecoder::takeBatch()
{
    FileSystemEventBatch batch;
    // With slots 5 and 7 complete and 6 waiting, only 5 is taken and m_firstSlot becomes 6. The
    // batch can therefore be empty while hasEvents() is true.
    while (!m_slots.empty() && m_slots.front().complete) {
        if (m_slots.front().event.flags)
            batch << std::move(m_slots.front().event);
        m_slots.pop_front();
        ++m_firstSlot;
    }
    // Entries for taken slots are harmless, since add() checks their numbers; clearing them here
    // keeps the map from growing with every path seen.
    if (m_slots.empty())
        m_lastSlotOf.clear();
    return batch;
}

} // namespace platform
