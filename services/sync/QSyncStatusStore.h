#pragma once

#include "services/common/ServiceStatusStore.h"

#include <QHash>

// What the sync service is doing: the current status key and, per status
// key, a dictionary of details. The engine writes it through its status
// reports, the service's start sequence and pause write their own keys, and
// clients read the two replies. One lock covers it all, so every reply is
// consistent; all functions may be called from any thread.
//
// While paused, the engine's status reports land in the saved status, so a
// resume shows the latest one; a second pause keeps the status saved by the
// first, so one resume is always enough.
//
// Scans are counted live: the engine reports every item it scans below a
// root, and the count of a root starts again when the engine reports the
// start of its scan ("scanned" 0); the status reply carries the live counts.
class QSyncStatusStore : public ServiceStatusStore {
public:
    // {"status"} alone, unfolded.
    using ServiceStatusStore::menuBarReply;

    // The service's own writes and the engine's reports.
    void setQSyncStatus(const QString& status);

    void pause();
    void resume();
    bool isPaused() const;

    // The information under a status key; empty when none or not a dictionary.
    QVariantMap getSyncInfo(const QString& status) const;
    // Stores the information, replacing what the key held (the engine hands
    // back whole dictionaries, an empty one for "none").
    void replaceSyncInfo(const QVariantMap& info);
    void replaceSyncInfo(const QVariantMap& info, const QString& status);

    void willSnapshotFileAtPath(const QString& rootPath);

    // {"status", "info"}: uploads and downloads folded into "syncStatusTransfer",
    // and "syncStatusScanning" while a scan runs.
    QVariantMap syncStatusReply() const;

private:
    bool holdsReportsLocked() const override { return m_paused; }
    void noteScanStartLocked(const QVariantMap& info);
    QVariantMap infoWithLiveCountsLocked() const;

    bool m_paused = false;
    QVariantMap m_info;
    QHash<QString, qint64> m_scannedPathsCount;
};
