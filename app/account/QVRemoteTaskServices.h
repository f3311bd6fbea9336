#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// What the remote tasks need of the backup and sync services and of the
// backup history. The tray application answers through its shared service
// clients; closing a client makes its service exit, so that the next call
// starts it again with the settings the task wrote.
class QVRemoteTaskServices {
public:
    virtual ~QVRemoteTaskServices() = default;

    virtual void closeBackupClient() = 0;
    virtual void closeSyncClient() = 0;
    virtual void setBackupPaths(const QStringList& paths) = 0;
    virtual void setExcludedPaths(const QStringList& paths) = 0;
    // Adds one exclusion, leaving the others as they are.
    virtual void excludeBackupPath(const QString& path) = 0;
    // The backup service's status dictionary; none when it does not answer.
    virtual std::optional<QVariantMap> getBackupStatus() = 0;
    // The backup service's list for the fix-version-zero job; none when it gives none.
    virtual std::optional<QVariantList> startFixVersionZeroProcedure() = 0;
    // When the newest completed backup of the history ended, as
    // "yyyy-MM-dd HH:mm:ss"; none without one.
    virtual std::optional<QString> lastBackupDate() = 0;
};
