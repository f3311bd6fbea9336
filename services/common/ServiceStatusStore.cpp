/*
 * Reads and writes the current and the saved status under one mutex and hands out copies, so
 * callers hold no reference into the store.
 */
#include "services/common/ServiceStatusStore.h"

QString ServiceStatusStore::status() const
{
    QMutexLocker lock(&m_mutex);
    return m_status;
}

void ServiceStatusStore::setStatus(const QString& status)
{
    QMutexLocker lock(&m_mutex);
    m_status = status;
}

void ServiceStatusStore::reportStatus(const QString& status)
{
    QMutexLocker lock(&m_mutex);
    // Asked under the same lock as the write, so a pause that takes this lock cannot slip in
    // between.
    if (holdsReportsLocked())
        m_statusBeforePause = status;
    else
        m_status = status;
}

QString ServiceStatusStore::statusBeforePause() const
{
    QMutexLocker lock(&m_mutex);
    return m_statusBeforePause;
}

QVariantMap ServiceStatusStore::menuBarReply() const
{
    QMutexLocker lock(&m_mutex);
    return {{QStringLiteral("status"), m_status}};
}
