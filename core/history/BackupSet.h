#pragma once

#include "core/history/BackupSetData.h"

#include <QList>
#include <QStringList>
#include <QVariant>

#include <memory>

class BackupSet;
using BackupSetRef = std::shared_ptr<BackupSet>;

// The one entity of the backup-history store: a recorded backup session.
// Objects come from the shared context (DataAccess); changing an attribute
// and saving the context writes it back. The class functions are the queries
// the backup service and the history pane use; every list is sorted by
// completion date, oldest first.
class BackupSet : public BackupSetData {
public:
    static inline const QString kEntityName = QStringLiteral("BackupSet");

    // The attribute names, which are also the store's column names.
    static const QStringList& attributeNames();
    // An attribute's value by name; invalid for an unknown name.
    QVariant valueForKey(const QString& key) const;

    // The first session (store order) completed exactly at the date.
    static BackupSetRef backupSetWithDate(const QDateTime& date);
    // A new session with only the completion date set, inserted but not saved.
    static BackupSetRef createWithDate(const QDateTime& date);
    // Records a new session from the data and saves.
    static void saveBackupSetWithBackupSetData(const BackupSetData& data);
    // Moves the completion date of the newest session of the data's path to
    // the data's date and saves; nothing changes when the path has none.
    static void saveBackupSetWithUpdateDate(const BackupSetData& data);
    // The newest completed session: a failed one is no backup to show or build on.
    static BackupSetRef getLastBackupSet();
    // Every session, failed ones too.
    static QList<BackupSetRef> getAllBackups();
    // The newest completed session whose path equals `path` exactly.
    static BackupSetRef getLastBackupSetwithPath(const QString& path);
    // The newest session of the path, completed or failed.
    static BackupSetRef getLastSessionwithPath(const QString& path);

    // Bookkeeping of the context that owns the object.
    qint64 rowId() const { return m_rowId; }
    bool hasUnsavedChanges() const { return m_rowId == 0 || !(asData() == m_committed); }
    void markSaved(qint64 rowId);
    // Takes values read from the store unless the object has unsaved changes.
    void refreshFromStore(const BackupSetData& stored);

    const BackupSetData& asData() const { return *this; }

private:
    qint64 m_rowId = 0;  // 0 until saved
    BackupSetData m_committed;
};
