/*
 * Stands in for the restore engine in tests. Operations handed to scheduleSync() are kept in order
 * in a vector, and lookups are answered from the snapshot and the excluded set, which a test
 * assigns directly. The mutex is taken around the scheduled list and the snapshot inside the
 * methods, but not around the excluded set or the load counter.
 */
#pragma once

#include "services/restore/QRestoreEngine.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/sync/QVSyncOperation.h"

#include <QMutex>
#include <QSet>

// An engine that records what it is handed and answers from a snapshot the
// test fills; its keep-both names follow the real engine's rule.
class FakeRestoreEngine : public QRestoreEngine {
public:
    void scheduleSync(const OperationPtr& operation) override
    {
        QMutexLocker lock(&mutex);
        scheduled.push_back(operation);
    }
    std::vector<OperationPtr> allPendingOperations() const override
    {
        QMutexLocker lock(&mutex);
        return scheduled;
    }
    bool isLocalPathExcluded(const QString& path, bool*) override { return excluded.contains(path); }
    bool isRemotePathExcluded(const QString& path, bool*) override { return excluded.contains(path); }
    void loadRemoteSnapshot() override { ++loads; }
    void cancelRemoteSnapshotWaits() override {}
    std::unique_ptr<DirSnapshot> copyCurrentSnapshotForDestination() override
    {
        QMutexLocker lock(&mutex);
        return snapshot ? std::make_unique<DirSnapshot>(*snapshot) : nullptr;
    }
    void stopReports() override {}
    QVariantMap attributesOfItemAtPath(const QString& remotePath) override
    {
        QMutexLocker lock(&mutex);
        return snapshot ? snapshot->attributesOfItemAtPath(remotePath) : QVariantMap();
    }
    void readRemoteSnapshot(const std::function<void(const DirSnapshot*)>& reader) override
    {
        QMutexLocker lock(&mutex);
        // The reader runs with the mutex held, so it must not call a method here that locks:
        // QMutex is not recursive. It gets null while no snapshot is set.
        reader(snapshot.get());
    }
    QString alternativeFilename(const QString& name, qint32 iteration) override
    {
        const qsizetype dot = name.lastIndexOf(u'.');
        // Only a dot after the last slash starts an extension: "report.pdf" with 2 gives "report
        // 2.pdf", while "/a.b/notes" with 1 gives "/a.b/notes 1". A name with neither compares -1
        // with -1 and also takes this branch.
        if (dot <= name.lastIndexOf(u'/'))
            return QStringLiteral("%1 %2").arg(name).arg(iteration);
        return QStringLiteral("%1 %2%3").arg(name.left(dot)).arg(iteration).arg(name.mid(dot));
    }

    mutable QMutex mutex;
    std::vector<OperationPtr> scheduled;
    std::unique_ptr<DirSnapshot> snapshot;
    QSet<QString> excluded;
    int loads = 0;
};
