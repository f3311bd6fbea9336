/*
 * Keeps at most one note per remote path, with the mutex held through each call, so that take
 * finds and removes a note in one step.
 */
#include "services/sync/UploadEchoes.h"

void UploadEchoes::sending(const QString& remotePath, const Sent& sent)
{
    QMutexLocker lock(&m_mutex);
    // A later send of the same path replaces the earlier note.
    m_sent.insert(remotePath, sent);
}

void UploadEchoes::unsent(const QString& remotePath)
{
    QMutexLocker lock(&m_mutex);
    m_sent.remove(remotePath);
}

bool UploadEchoes::holds(const QString& remotePath) const
{
    QMutexLocker lock(&m_mutex);
    return m_sent.contains(remotePath);
}

std::optional<UploadEchoes::Sent> UploadEchoes::take(const QString& remotePath)
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_sent.constFind(remotePath);
    if (found == m_sent.constEnd())
        return std::nullopt;
    // Copied first, as the erase invalidates the iterator.
    const Sent sent = *found;
    m_sent.erase(found);
    return sent;
}
