#pragma once

#include "platform/dispatch/RecursiveLock.h"

#include <QString>
#include <QVariantMap>

// The service's status store: one info dictionary per status key, and the
// current status. Backup mode uses the first three, sync mode the others.
// Called from any thread.
class QVStatusStore {
public:
    virtual ~QVStatusStore() = default;

    // The engine's recursive lock: every read-copy-modify-replace of status
    // information runs under it, so no concurrent update is lost.
    virtual platform::RecursiveLock& clientLock() = 0;

    virtual void setQbackupStatus(const QString& status) = 0;
    virtual QVariantMap getBackupInfo(const QString& status) = 0;
    virtual void replaceBackupInfo(const QVariantMap& info, const QString& status) = 0;
    virtual void setQSyncStatus(const QString& status) = 0;
    virtual QVariantMap getSyncInfo(const QString& status) = 0;
    virtual void replaceSyncInfo(const QVariantMap& info, const QString& status) = 0;
};
