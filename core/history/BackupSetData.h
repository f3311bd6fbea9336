#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// One backup session of a backup set as a plain value: what the transfer
// operation fills in before asking BackupSet to record it, and the attribute
// values of a stored BackupSet.
class BackupSetData {
public:
    const QString& backupset_session_id() const { return m_sessionId; }
    void setBackupset_session_id(const QString& value) { m_sessionId = value; }

    const QString& backupset_path() const { return m_path; }
    void setBackupset_path(const QString& value) { m_path = value; }

    qint64 added_or_modified() const { return m_addedOrModified; }
    void setAdded_or_modified(qint64 value) { m_addedOrModified = value; }

    qint64 diffsize() const { return m_diffSize; }
    void setDiffsize(qint64 value) { m_diffSize = value; }

    qint64 total_scanned_files() const { return m_scannedFiles; }
    void setTotal_scanned_files(qint64 value) { m_scannedFiles = value; }

    qint64 total_scanned_size() const { return m_scannedSize; }
    void setTotal_scanned_size(qint64 value) { m_scannedSize = value; }

    const QDateTime& backupset_completed_date() const { return m_completedDate; }
    void setBackupset_completed_date(const QDateTime& value) { m_completedDate = value; }

    // Items of the session that did not reach the server; 0 for a completed
    // session (the value of every session stored before failures were kept).
    qint64 backupset_failed_items() const { return m_failedItems; }
    void setBackupset_failed_items(qint64 value) { m_failedItems = value; }
    bool isComplete() const { return m_failedItems == 0; }

    bool operator==(const BackupSetData&) const = default;

private:
    QString m_sessionId;
    QString m_path;
    qint64 m_addedOrModified = 0;
    qint64 m_diffSize = 0;
    qint64 m_scannedFiles = 0;
    qint64 m_scannedSize = 0;
    QDateTime m_completedDate;
    qint64 m_failedItems = 0;
};
