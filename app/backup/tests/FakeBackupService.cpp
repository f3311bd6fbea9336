/*
 * Answers the client's calls straight from memory, running each reply before the call returns. One
 * mutex guards the status and the recorded window holds, so a test may set or read them while
 * calls arrive on another thread; the sync paths and chunk size have no lock and are set
 * beforehand.
 */
#include "app/backup/tests/FakeBackupService.h"

#include <QMutexLocker>

// A bus name nobody owns: a call that reached the real client would fail at once.
FakeBackupService::FakeBackupService() : QBackupXPCClient(QStringLiteral("com.veltranic.QuarnDrive-Vask.nobody")) {}

void FakeBackupService::setStatus(const std::optional<QVariantMap>& status)
{
    QMutexLocker locker(&m_lock);
    m_status = status;
}

void FakeBackupService::recordWindowHold(const QString& call)
{
    QMutexLocker locker(&m_lock);
    m_windowHolds << call;
}

QStringList FakeBackupService::windowHolds() const
{
    QMutexLocker locker(&m_lock);
    return m_windowHolds;
}

void FakeBackupService::answer(const Reply<QVariantMap>& reply)
{
    // Counted before the hung check, so calls left without an answer count too.
    ++statusCalls;
    if (m_hung)
        return;
    std::optional<QVariantMap> status;
    {
        // Released before the reply runs: a callback that calls setStatus() would otherwise
        // deadlock on this non-recursive mutex.
        QMutexLocker locker(&m_lock);
        status = m_status;
    }
    if (status)
        reply(*status);
}

void FakeBackupService::getBackupStatus(Reply<QVariantMap> reply) { answer(reply); }
void FakeBackupService::getBackupStatusforMenuBar(Reply<QVariantMap> reply) { answer(reply); }

void FakeBackupService::allPathsInSync(Reply<QVariantMap> reply)
{
    if (!m_hung)
        reply(syncPaths);
}

void FakeBackupService::preferredChunkSize(Reply<quint64> reply)
{
    if (!m_hung)
        reply(chunkSize);
}
