/*
 * Keeps two duplicate-free lists of entries behind one lock. Matching is static and takes its
 * entries from the caller, so it can run on a list a getter returned, without the lock and without
 * seeing later changes.
 */
#include "core/client/QVExclusionTable.h"

#include "core/util/StringAdditions.h"

#include <QFileInfo>

QStringList QVExclusionTable::localExclusionsPaths() const
{
    std::lock_guard lock(m_mutex);
    return m_localExclusionsPath;
}

QStringList QVExclusionTable::remoteExclusionsPaths() const
{
    std::lock_guard lock(m_mutex);
    return m_remoteExclusionsPath;
}

void QVExclusionTable::addLocalExclusionPath(const QString& entry)
{
    std::lock_guard lock(m_mutex);
    // Compares the text as it stands, so "/a" and "/a/" are two entries.
    if (!m_localExclusionsPath.contains(entry))
        m_localExclusionsPath.append(entry);
}

void QVExclusionTable::addRemoteExclusionPath(const QString& entry)
{
    std::lock_guard lock(m_mutex);
    if (!m_remoteExclusionsPath.contains(entry))
        m_remoteExclusionsPath.append(entry);
}

void QVExclusionTable::removeRemoteExclusionPath(const QString& entry)
{
    std::lock_guard lock(m_mutex);
    m_remoteExclusionsPath.removeAll(entry);
}

void QVExclusionTable::removeLocalExclusionPath(const QString& entry)
{
    std::lock_guard lock(m_mutex);
    m_localExclusionsPath.removeAll(entry);
}

bool QVExclusionTable::isExcludedByEntries(const QString& path, const QStringList& entries, bool* canStopExclusion)
{
    // Name entries are compared with the last component only: "node_modules" matches
    // /p/node_modules, not /p/node_modules/x.
    const QString name = QFileInfo(path).fileName();
    for (const QString& entry : entries) {
        if (!entry.startsWith(QLatin1Char('/'))) {
            if (entry == name)
                return true;
            continue;
        }
        if (isChildOfPath(path, entry)) {
            // The first matching entry decides, and a match by name leaves the flag untouched.
            if (canStopExclusion)
                *canStopExclusion = standardizedPath(path) == standardizedPath(entry);
            return true;
        }
    }
    return false;
}
