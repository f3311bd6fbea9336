/*
 * Turns the restore service's callback replies into calls that wait for a limited time, and keeps
 * what needs to be fetched only once. Most requests first pass connect(), which probes with a
 * status call while the client counts as disconnected. await() then sends the request, blocks on a
 * future and records whether an answer came. The mutex guards the cached values, the connection
 * flag and the observer, but is not held while waiting for a reply or calling the observer.
 */
#include "restore/QNeoRestoreClient.h"

#include "core/snapshot/DirSnapshot.h"
#include "interfaces/QRestoreXPCClient.h"

#include <QFile>
#include <QMutexLocker>

#include <future>

namespace {

const QString kSnapshotDirectory = QStringLiteral("/");
const QString kSnapshotType = QStringLiteral("backup");

} // namespace

QNeoRestoreClient& QNeoRestoreClient::shared()
{
    static QNeoRestoreClient client(std::make_shared<QRestoreXPCClient>());
    return client;
}

QNeoRestoreClient::QNeoRestoreClient(std::shared_ptr<qrestore_xpcProtocol> service, Limits limits)
    : m_service(std::move(service)), m_limits(limits)
{
}

// The reply may come after the wait gave up, so the promise is shared with it.
template <typename T>
std::optional<T> QNeoRestoreClient::await(const std::function<void(qrestore_xpcProtocol::Reply<T>)>& send,
                                          std::chrono::milliseconds limit)
{
    auto promise = std::make_shared<std::promise<T>>();
    auto answered = std::make_shared<std::once_flag>();
    std::future<T> future = promise->get_future();
    // A promise accepts one value and throws on a second, so a repeated reply is dropped here.
    send([promise, answered](const T& value) { std::call_once(*answered, [&] { promise->set_value(value); }); });
    if (future.wait_for(limit) != std::future_status::ready) {
        setConnected(false);
        return std::nullopt;
    }
    setConnected(true);
    return future.get();
}

// Tells the observer only about changes. The flag starts as false, so a first probe that fails
// announces nothing, while a first answer announces true.
void QNeoRestoreClient::setConnected(bool connected)
{
    ConnectionObserver observer;
    {
        QMutexLocker lock(&m_mutex);
        if (m_connected == connected)
            return;
        m_connected = connected;
        observer = m_observer;
    }
    // Called on a copy and after unlocking: the mutex is not recursive, so an observer that asks
    // isConnected() would otherwise deadlock.
    if (observer)
        observer(connected);
}

bool QNeoRestoreClient::connect()
{
    if (isConnected())
        return true;
    return getBackupStatus().has_value();
}

bool QNeoRestoreClient::isConnected() const
{
    QMutexLocker lock(&m_mutex);
    return m_connected;
}

// The new observer is not told the current state, only the next change. A change already being
// reported on another thread may still reach the old one.
void QNeoRestoreClient::setConnectionObserver(ConnectionObserver observer)
{
    QMutexLocker lock(&m_mutex);
    m_observer = std::move(observer);
}

std::shared_ptr<DirSnapshot> QNeoRestoreClient::remoteSnapshot()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_snapshot)
            return m_snapshot;
    }
    if (!connect())
        return nullptr;
    const std::optional<QString> file =
        await<QString>([this](auto reply) { m_service->remoteSnapshot(reply); }, m_limits.snapshot);
    if (!file || file->isEmpty())
        return nullptr;
    auto loaded = std::make_shared<DirSnapshot>(
        DirSnapshot::initWithContentsOfFileForDirectory(*file, kSnapshotDirectory, kSnapshotType));
    // The listing of the backup is private: it stays on disk no longer than needed.
    QFile::remove(*file);
    QFile::remove(*file + QStringLiteral(".db"));
    if (!loaded->loaded())
        return nullptr;
    QMutexLocker lock(&m_mutex);
    // Two threads may have loaded at the same time, since the lock was free meanwhile. The first
    // to store wins and the other drops its copy, so both return the same object.
    if (!m_snapshot)
        m_snapshot = std::move(loaded);
    return m_snapshot;
}

void QNeoRestoreClient::forgetRemoteSnapshot()
{
    QMutexLocker lock(&m_mutex);
    m_snapshot.reset();
}

// Must not go through connect(), which itself uses this call as its probe and would recurse.
std::optional<QVariantMap> QNeoRestoreClient::getBackupStatus()
{
    return await<QVariantMap>([this](auto reply) { m_service->getBackupStatus(reply); }, m_limits.call);
}

std::optional<QString> QNeoRestoreClient::cacheDir()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_cacheDir)
            return m_cacheDir;
    }
    if (!connect())
        return std::nullopt;
    std::optional<QString> answer = await<QString>([this](auto reply) { m_service->cacheDir(reply); }, m_limits.call);
    // An empty answer is not cached, so the next call asks the service again.
    if (!answer || answer->isEmpty())
        return std::nullopt;
    QMutexLocker lock(&m_mutex);
    m_cacheDir = answer;
    return m_cacheDir;
}

std::optional<QVariantMap> QNeoRestoreClient::remoteFileInfo(const QString& path)
{
    if (!connect())
        return std::nullopt;
    std::optional<QVariantMap> info =
        await<QVariantMap>([&](auto reply) { m_service->remoteFileInfo(path, reply); }, m_limits.call);
    // An empty dictionary is the service's answer for a path it does not know.
    if (info && info->isEmpty())
        return std::nullopt;
    return info;
}

QVariantList QNeoRestoreClient::versionsForFileAtPath(const QString& path, const QDateTime& beforeDate)
{
    if (!connect())
        return {};
    return m_service->versionsForFileAtPath(path, beforeDate);
}

// True means that the request was passed on, not that the download succeeded.
bool QNeoRestoreClient::downloadFile(const QString& path, const QString& directory)
{
    if (!connect())
        return false;
    m_service->downloadFile(path, directory);
    return true;
}

bool QNeoRestoreClient::restoreVersion(const QString& versionPath, const QString& directory,
                                       const QString& originalFileName)
{
    if (!connect())
        return false;
    m_service->restoreVersion(versionPath, directory, originalFileName);
    return true;
}
