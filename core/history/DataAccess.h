#pragma once

#include "core/history/HistoryContext.h"
#include "core/history/HistoryStore.h"
#include "interfaces/BackupContract.h"

#include <QMutex>
#include <QString>

#include <memory>

// The process's backup-history stack: the store file
// <data folder>/QBackupD/QuarnDrive.sqlite and the one context over it, both
// opened on first use. The backup service and the main application each have
// their own and share the file. When the file cannot be opened the error
// "YOUR_ERROR_DOMAIN" 9999 is logged and the context stays without a store.
class DataAccess {
public:
    static inline const QString kStoreName = QStringLiteral("QuarnDrive");
    static inline const QString kStoreFolderName = backupcontract::kDataFolder;
    static inline const QString kOpenErrorDomain = QStringLiteral("YOUR_ERROR_DOMAIN");
    static constexpr int kOpenErrorCode = 9999;

    // The process-wide instance, on the platform's data folder.
    static DataAccess& sharedInstance();

    // A stack whose store lives in `storeFolder` (the shared instance uses
    // applicationSupportDirectory()).
    explicit DataAccess(QString storeFolder);
    DataAccess(const DataAccess&) = delete;
    DataAccess& operator=(const DataAccess&) = delete;

    static QString applicationDocumentsDirectory();
    // <data folder>/QBackupD
    static QString applicationSupportDirectory();
    QString storeFilePath() const;

    HistoryStore* persistentStoreCoordinator();
    // The YOUR_ERROR_DOMAIN 9999 error when the store could not be opened, else none.
    platform::Error persistentStoreError();
    HistoryContext* managedObjectContext();
    void saveContext();

private:
    QString m_storeFolder;
    QMutex m_setupLock;
    std::unique_ptr<HistoryStore> m_store;
    std::unique_ptr<HistoryContext> m_context;
    platform::Error m_storeError;
};
