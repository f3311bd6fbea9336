#pragma once

#include "interfaces/qrestore_xpcProtocol.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class DirSnapshot;

// How long the restore application waits for the restore service's answers.
struct RestoreCallLimits {
    // A status, file-information or cache-folder question.
    std::chrono::milliseconds call{std::chrono::seconds(5)};
    // The service may wait for its engine's first snapshot before it answers.
    std::chrono::milliseconds snapshot{std::chrono::minutes(2)};
};

// The restore application's one link to the restore service.
//
// Every call that waits for an answer waits at most its time limit and then
// gives what it gives for no answer (nothing, an empty list), so it never
// blocks its caller for ever; even so, the window calls them from worker
// threads (QtConcurrent), never from the UI thread. A call that gets no
// answer marks the client disconnected; the next call probes the service
// again, and the bus starts a service that has ended, so the client carries
// on after a restart of the service without being made anew.
//
// The snapshot of the backup is loaded once from the private file the service
// hands out, which is removed as soon as it is read. The cache folder is
// asked for once. Thread-safe.
class QNeoRestoreClient {
public:
    using Limits = RestoreCallLimits;

    // Told, on the thread of the call that found it, when the service starts
    // or stops answering.
    using ConnectionObserver = std::function<void(bool connected)>;

    // The process's client over the session bus, made on first use without
    // waiting for the service.
    static QNeoRestoreClient& shared();

    explicit QNeoRestoreClient(std::shared_ptr<qrestore_xpcProtocol> service, Limits limits = Limits());

    QNeoRestoreClient(const QNeoRestoreClient&) = delete;
    QNeoRestoreClient& operator=(const QNeoRestoreClient&) = delete;

    // Probes the service with a status call unless it answered before; true
    // when it answers.
    bool connect();
    bool isConnected() const;
    void setConnectionObserver(ConnectionObserver observer);

    // The backup's snapshot, the same object on every call once one loaded;
    // null while the service has none to give.
    std::shared_ptr<DirSnapshot> remoteSnapshot();
    // Forgets the loaded snapshot, so the next remoteSnapshot() asks again.
    void forgetRemoteSnapshot();
    // The backup status dictionary, asked afresh every call.
    std::optional<QVariantMap> getBackupStatus();
    std::optional<QString> cacheDir();
    // Nothing when the service knows no such path or does not answer.
    std::optional<QVariantMap> remoteFileInfo(const QString& path);
    // The versions of the file before the date; empty when none or no answer.
    QVariantList versionsForFileAtPath(const QString& path, const QDateTime& beforeDate);

    // One-way: their start and end arrive as the service's operation
    // notifications. Nothing is sent while the service does not answer.
    bool downloadFile(const QString& path, const QString& directory);
    bool restoreVersion(const QString& versionPath, const QString& directory, const QString& originalFileName);

    // For the one-way calls that have no wrapper (undelete, deletes, close).
    qrestore_xpcProtocol& service() { return *m_service; }

private:
    template <typename T>
    std::optional<T> await(const std::function<void(qrestore_xpcProtocol::Reply<T>)>& send,
                           std::chrono::milliseconds limit);
    void setConnected(bool connected);

    std::shared_ptr<qrestore_xpcProtocol> m_service;
    Limits m_limits;
    mutable QMutex m_mutex;
    bool m_connected = false;                  // guarded by m_mutex
    std::shared_ptr<DirSnapshot> m_snapshot;   // guarded by m_mutex
    std::optional<QString> m_cacheDir;         // guarded by m_mutex
    ConnectionObserver m_observer;             // guarded by m_mutex
};
