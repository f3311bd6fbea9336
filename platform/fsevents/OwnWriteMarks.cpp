#include "platform/fsevents/OwnWriteMarks.h"

#include <QDir>

namespace platform {

namespace {

FileStamp stampOf(const QString& path)
{
    return FileStamp::ofPath(path, FileStamp::Links::DoNotFollow);
}

} // namespace

OwnWriteMarks::OwnWriteMarks(Now now)
    : m_now(std::move(now))
{
}

QString OwnWriteMarks::key(const QString& path)
{
    return QDir::cleanPath(path);
}

bool OwnWriteMarks::isMarked(const QString& path, Change change)
{
    const auto now = m_now();
    std::lock_guard lock(m_mutex);
    dropExpired(now);
    const auto found = m_entries.find(key(path));
    if (found == m_entries.end())
        return false;
    const Entry& entry = *found;
    if (entry.activeGuards > 0)
        return change == Change::Write || entry.activeRemovalGuards > 0;
    if (stampOf(found.key()) != entry.left) {
        // Changed by someone else since the engine left it.
        m_entries.erase(found);
        return false;
    }
    return change == Change::Write || entry.removalsCovered;
}

void OwnWriteMarks::beginGuard(const QStringList& paths, Covers covers)
{
    const auto now = m_now();
    std::lock_guard lock(m_mutex);
    dropExpired(now);
    for (const QString& path : paths) {
        Entry& entry = m_entries[key(path)];
        ++entry.activeGuards;
        if (covers == Covers::WritesAndRemovals) {
            ++entry.activeRemovalGuards;
            entry.removalsCovered = true;
        }
    }
}

void OwnWriteMarks::endGuard(const QStringList& paths, Covers covers)
{
    const auto now = m_now();
    std::lock_guard lock(m_mutex);
    for (const QString& path : paths) {
        const QString name = key(path);
        const auto found = m_entries.find(name);
        if (found == m_entries.end())
            continue;
        Entry& entry = *found;
        entry.activeGuards = std::max(0, entry.activeGuards - 1);
        if (covers == Covers::WritesAndRemovals)
            entry.activeRemovalGuards = std::max(0, entry.activeRemovalGuards - 1);
        if (entry.activeGuards > 0)
            continue;
        entry.left = stampOf(name);
        entry.forgetAt = now + kKeepFor;
        m_expiries.emplace_back(entry.forgetAt, name);
    }
    for (const QString& path : paths)
        followOwnChangeOfEntries(key(path));
}

// Making, renaming or removing an item changes its folder's times: a folder
// the engine made or renamed itself stays as the engine left it when the
// engine then changes what is in it, so the events of its own making or
// renaming, read late on a busy machine, are still dropped.
void OwnWriteMarks::followOwnChangeOfEntries(const QString& item)
{
    const qsizetype slash = item.lastIndexOf(u'/');
    if (slash <= 0)
        return;
    const auto folder = m_entries.find(item.left(slash));
    if (folder == m_entries.end() || folder->activeGuards > 0 || !folder->left.exists)
        return;
    const FileStamp now = stampOf(folder.key());
    if (now.device == folder->left.device && now.inode == folder->left.inode)
        folder->left = now;
}

void OwnWriteMarks::dropExpired(Clock::time_point now)
{
    while (!m_expiries.empty() && m_expiries.front().first <= now) {
        const auto found = m_entries.constFind(m_expiries.front().second);
        // A path guarded again since keeps its mark.
        if (found != m_entries.constEnd() && found->activeGuards == 0 && found->forgetAt <= now)
            m_entries.erase(found);
        m_expiries.pop_front();
    }
}

OwnWriteMarks::Guard::Guard(OwnWriteMarks* marks, QStringList paths, Covers covers)
    : m_marks(marks)
    , m_paths(std::move(paths))
    , m_covers(covers)
{
    if (m_marks)
        m_marks->beginGuard(m_paths, m_covers);
}

OwnWriteMarks::Guard::~Guard()
{
    if (m_marks)
        m_marks->endGuard(m_paths, m_covers);
}

} // namespace platform
