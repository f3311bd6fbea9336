#pragma once

#include "services/common/ServiceStatusStore.h"

#include <QHash>
#include <QStringList>
#include <QVariantMap>

// The backup service's status: the current status key, one info dictionary
// per status key, the backup sets and live scan counters. The engine writes
// it, the service's pause and start-up set statuses, clients read the status
// reply. One lock covers it all, so every reply is consistent; all methods
// may be called from any thread.
//
// While paused by the user, status reports land in the saved status, so a
// resume shows the latest one. A pause while already paused keeps the status
// saved by the first pause, so one resume is always enough.
class QBackupStatusStore : public ServiceStatusStore {
public:
    using ServiceStatusStore::setStatus;
    using ServiceStatusStore::statusBeforePause;

    // The engine's status report.
    void setQbackupStatus(const QString& status);

    // Enters a paused status (qbackupdStatusPause or qbackupdStatusPauseByScheduler).
    void pause(const QString& pausedStatus);
    // Restores the saved status, if any, and forgets it.
    void resume();

    QVariantMap getBackupInfo(const QString& status) const;
    // The info of the current status.
    void replaceBackupInfo(const QVariantMap& info);
    void replaceBackupInfo(const QVariantMap& info, const QString& status);
    void removeBackupInfo(const QString& status);

    QStringList getBackupSets() const;
    // Appends the path unless the list holds it already.
    void addBackupSet(const QString& path);

    void willSnapshotFileAtPath(const QString& path);
    void localSnapshotFinished();
    bool localsnapshotdidfinish() const;

    // While the server's certificate is not trusted, both replies report the
    // server unreachable for that reason, whatever the engine reports
    // meanwhile (a pause still shows as the pause).
    void setServerUntrusted(bool untrusted);

    // {"status", "info", "backup_sets"}; Scanning while a scan is under way.
    QVariantMap statusReply();
    // {"status"} alone.
    QVariantMap menuBarReply() const;

    // The top-level "scanned" of the Scanning info and "uploaded" of the
    // Uploading info, 0 when missing.
    qint64 scannedCount() const;
    qint64 uploadedCount() const;

private:
    bool holdsReportsLocked() const override;
    bool isPausedLocked() const;
    // The status the replies give, Scanning aside.
    QString shownStatusLocked() const;
    void storeInfoLocked(const QVariantMap& info, const QString& status);
    void mergeScanCountersLocked();

    QVariantMap m_info;
    QStringList m_backupSets;
    QHash<QString, qint64> m_scannedPathsCount;
    bool m_localSnapshotDidFinish = false;
    bool m_serverUntrusted = false;
};
