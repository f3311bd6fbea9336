#include "platform/fsevents/OwnWriteMarks.h"

#include <QDir>

namespace platform {

OwnWriteMarks::OwnWriteMarks(Now now)
    : m_now(std::move(now))
{
}

QString OwnWriteMarks::key(const QString& path)
{
    return QDir::cleanPath(path);
}

void OwnWriteMarks::mark(const QString& path, std::chrono::milliseconds duration)
{
    const auto now = m_now();
    std::lock_guard lock(m_mutex);
    dropExpired(now);
    Entry& entry = m_entries[key(path)];
    entry.expiry = std::max(entry.expiry, now + duration);
    entry.removalExpiry = std::max(entry.removalExpiry, now + duration);
}

bool OwnWriteMarks::isMarked(const QString& path, Change change) const
{
    const auto now = m_now();
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.constFind(key(path));
    if (found == m_entries.constEnd())
        return false;
    if (change == Change::Removal)
        return now < found->removalExpiry;
    return found->activeGuards > 0 || now < found->expiry;
}

void OwnWriteMarks::beginGuard(const QStringList& paths)
{
    std::lock_guard lock(m_mutex);
    for (const QString& path : paths)
        ++m_entries[key(path)].activeGuards;
}

void OwnWriteMarks::endGuard(const QStringList& paths, std::chrono::milliseconds grace)
{
    const auto now = m_now();
    std::lock_guard lock(m_mutex);
    for (const QString& path : paths) {
        Entry& entry = m_entries[key(path)];
        entry.activeGuards = std::max(0, entry.activeGuards - 1);
        entry.expiry = std::max(entry.expiry, now + grace);
    }
    dropExpired(now);
}

void OwnWriteMarks::dropExpired(Clock::time_point now)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->activeGuards == 0 && it->expiry <= now)
            it = m_entries.erase(it);
        else
            ++it;
    }
}

OwnWriteMarks::Guard::Guard(OwnWriteMarks& marks, QStringList paths,
                            std::chrono::milliseconds grace)
    : m_marks(marks)
    , m_paths(std::move(paths))
    , m_grace(grace)
{
    m_marks.beginGuard(m_paths);
}

OwnWriteMarks::Guard::~Guard()
{
    m_marks.endGuard(m_paths, m_grace);
}

} // namespace platform
