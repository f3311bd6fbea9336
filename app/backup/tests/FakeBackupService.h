#pragma once

#include "interfaces/QBackupXPCClient.h"

#include <QMutex>
#include <QVariantMap>

#include <atomic>
#include <optional>

// The backup service as the client reaches it, without a bus: it answers
// status calls with the status the test sets, or never when it "hangs", and
// counts the one-way calls.
class FakeBackupService : public QBackupXPCClient {
public:
    FakeBackupService();

    void setStatus(const std::optional<QVariantMap>& status);
    void setHung(bool hung) { m_hung = hung; }

    void getBackupStatus(Reply<QVariantMap> reply) override;
    void getBackupStatusforMenuBar(Reply<QVariantMap> reply) override;
    void allPathsInSync(Reply<QVariantMap> reply) override;
    void preferredChunkSize(Reply<quint64> reply) override;
    void pause() override { ++pauses; }
    void resumeBackup() override { ++resumes; }
    void pauseByScheduler() override { ++schedulerPauses; }
    void resumeByScheduler() override { ++schedulerResumes; }
    void close() override { ++closes; }
    void holdForWindow(const QString& window) override { recordWindowHold(QStringLiteral("hold ") + window); }
    void releaseWindowHold(const QString& window) override { recordWindowHold(QStringLiteral("release ") + window); }
    // "hold preferences", "release preferences" ..., in the order they came.
    QStringList windowHolds() const;

    std::atomic<int> statusCalls{0};
    std::atomic<int> pauses{0};
    std::atomic<int> resumes{0};
    std::atomic<int> schedulerPauses{0};
    std::atomic<int> schedulerResumes{0};
    std::atomic<int> closes{0};
    quint64 chunkSize = 2048000;
    QVariantMap syncPaths;

private:
    void answer(const Reply<QVariantMap>& reply);
    void recordWindowHold(const QString& call);

    mutable QMutex m_lock;
    std::optional<QVariantMap> m_status;
    QStringList m_windowHolds;
    std::atomic<bool> m_hung{false};
};
