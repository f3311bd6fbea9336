/*
 * Moves the shown folder between two stacks whose most recent entry is last: a step pops one and
 * pushes the folder being left, if there is one, on the other.
 */
#include "restore/QRBrowseHistory.h"

#include "app/browserkit/BrowserPaths.h"

#include <algorithm>

void QRBrowseHistory::visit(const std::optional<QString>& folder)
{
    if (folder == m_current)
        return;
    if (m_current)
        m_previous << *m_current;
    m_next.clear();
    m_current = folder;
    // After forget() took the shown folder away, visiting the back list's last folder would leave
    // it both shown and next to step back to, so it is dropped here.
    dropRepeats(m_previous);
}

std::optional<QString> QRBrowseHistory::back()
{
    return step(m_previous, m_next);
}

std::optional<QString> QRBrowseHistory::forward()
{
    return step(m_next, m_previous);
}

std::optional<QString> QRBrowseHistory::step(QStringList& from, QStringList& to)
{
    if (from.isEmpty())
        return std::nullopt;
    if (m_current)
        to << *m_current;
    m_current = from.takeLast();
    return m_current;
}

void QRBrowseHistory::forget(const QString& path)
{
    const auto gone = [&path](const QString& folder) { return browserkit::paths::isAtOrBelow(folder, path); };
    m_previous.removeIf(gone);
    m_next.removeIf(gone);
    if (m_current && gone(*m_current))
        m_current.reset();
    dropRepeats(m_previous);
    dropRepeats(m_next);
}

// Without the folders that went, neighbours may be the same folder, or the shown one: a step would change nothing.
void QRBrowseHistory::dropRepeats(QStringList& list) const
{
    // Only equal neighbours merge: A A B becomes A B, while A B A stays three separate steps.
    list.erase(std::unique(list.begin(), list.end()), list.end());
    if (!list.isEmpty() && list.last() == m_current)
        list.removeLast();
}
