#pragma once

#include "services/common/ServiceStatusStore.h"

#include <QHash>

#include <optional>

// The restore service's status: the current status value, one information
// dictionary per status value and the number of files scanned per snapshot
// root. Start-up sets the first values, the engine reports the rest, and the
// client reads the status reply. One lock covers it all, so a reply is
// consistent; every method may be called from any thread.
class QRestoreStatusStore : public ServiceStatusStore {
public:
    using ServiceStatusStore::setStatus;
    using ServiceStatusStore::statusBeforePause;

    // The engine's report; while paused it is kept for after the pause.
    void setQbackupStatus(const QString& status);

    // The information of a status value; nothing when there is none or it is no dictionary.
    std::optional<QVariantMap> getBackupInfo(const QString& status) const;
    // Stores the information under the status value; nothing (an empty
    // dictionary, as the engine clears an entry) removes the entry.
    void replaceBackupInfo(const std::optional<QVariantMap>& info, const QString& status);
    // The same for the current status value.
    void replaceBackupInfo(const std::optional<QVariantMap>& info);

    void willSnapshotFileAtPath(const QString& rootPath);
    void localSnapshotFinished();
    bool localsnapshotdidfinish() const;

    // {"status", "info"}; the scanning form {"status": scanning, "info", no
    // "backup_sets"} while the scanning entry names a working path.
    QVariantMap statusReply();

private:
    bool holdsReportsLocked() const override;
    void storeLocked(const std::optional<QVariantMap>& info, const QString& status);
    void mergeScanCountsLocked();

    std::optional<QVariantMap> m_info;
    QHash<QString, qint64> m_scannedPathsCount;
    bool m_localSnapshotDidFinish = false;
};
