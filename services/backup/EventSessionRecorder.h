#pragma once

#include "core/history/BackupSetData.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QStringList>

#include <functional>

class QVSyncOperation;

// Records the uploads that file-system events start as backup sessions in the
// history, as the passes record theirs. An event's operation belongs to no
// pass and carries no session, so the history would show only the passes:
// here the files such operations send are gathered per backup set and written
// as one session per set when the engine's queue next runs empty. Safe from
// any thread.
class EventSessionRecorder {
public:
    struct Dependencies {
        // The local paths of the backup sets.
        std::function<QStringList()> backupSets;
        std::function<QString()> newSessionId;
        std::function<QDateTime()> now;
        // Stores one session; the history store's when none is given.
        std::function<void(const BackupSetData&)> save;
    };

    explicit EventSessionRecorder(Dependencies dependencies);

    // Counts the file an event's upload sent; passes' operations, folders,
    // transfers that failed or found nothing to send are passed over.
    void operationCompleted(const QVSyncOperation& operation);
    // The queue ran empty: every gathered session is stored.
    void queueEmptied();

private:
    QString backupSetOf(const QString& path) const;

    Dependencies m_dependencies;
    QMutex m_mutex;
    QHash<QString, BackupSetData> m_sessions;   // by backup set; guarded by m_mutex
};
