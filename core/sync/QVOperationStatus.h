#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

class QVStatusStore;

// The status information that operations write into their service, spelled
// for the engine's mode ("qbackupdStatus..." in backup mode, "syncStatus..."
// in sync mode). Every change is a read-copy-modify-replace of one info
// dictionary under the engine's lock, so concurrent updates are never lost.
class QVOperationStatus {
public:
    // Incomplete: a pass ended with items that failed and are tried again later.
    enum class Kind { Diff, Scanning, Enqueueing, Uploading, Downloading, Completed, Incomplete };

    // backup: the engine works in backup mode (its operationForBackupOrSync()).
    QVOperationStatus(QVStatusStore& store, bool backup);

    bool isBackup() const { return m_backup; }
    QString key(Kind kind) const;

    QVariantMap info(Kind kind) const;
    void makeCurrent(Kind kind);
    void replace(Kind kind, const QVariantMap& info);
    // Reads the info, lets `change` modify it and stores it, all under the lock;
    // with makeCurrentFirst the status becomes current before the store.
    void update(Kind kind, const std::function<void(QVariantMap& info)>& change, bool makeCurrentFirst);

private:
    QVStatusStore& m_store;
    bool m_backup;
};
