#pragma once

#include <QString>

class QVRefusedUploads;
class QVSyncOperation;

// How the engine wants its work done: its mode, chunk size, conflict
// answers and keep-both names, and the files the server refused for good.
// Called from any thread.
class QVTransferSettings {
public:
    virtual ~QVTransferSettings() = default;

    // "backup" or "sync".
    virtual QString operationForBackupOrSync() = 0;
    // True when the engine works for the restore service.
    virtual bool operationForBackupType() = 0;
    // True while the backup pass loops (no event stream is added then).
    virtual bool startBackupLoop() = 0;
    // True when the backup pass asks for no scanning status.
    virtual bool skipScan() = 0;
    virtual quint64 preferredChunkSize(QVSyncOperation* operation) = 0;
    // A conflict mode (see QVSyncOperation); never kConflictModeAsk.
    virtual qint32 operationShouldHandleConflict(QVSyncOperation* operation) = 0;
    // The n-th keep-both candidate for a path ("a.txt" -> "a n.txt").
    virtual QString alternativeFilename(const QString& path, qint32 iteration) = 0;
    // The files the server refused for good, set aside until they change;
    // null when the engine keeps none (a refused file is then sent every time).
    virtual QVRefusedUploads* refusedUploads() { return nullptr; }
};
