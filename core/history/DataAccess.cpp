/*
 * Builds the store and then the context over it, each on first request, and hands out the same two
 * from then on. m_setupLock guards that setup, so threads racing for the first call share one
 * store and one context. Opening is tried once: a store that failed is kept closed together with
 * its error, and the context is built on it all the same, leaving its fetches and saves to fail.
 */
#include "core/history/DataAccess.h"

#include "platform/log/Log.h"
#include "platform/paths/Paths.h"

namespace {

const QString kOpenErrorDescription = QStringLiteral("Failed to initialize the application's saved data");
const QString kOpenErrorReason = QStringLiteral("There was an error creating or loading the application's saved data.");

} // namespace

DataAccess& DataAccess::sharedInstance()
{
    static DataAccess instance(applicationSupportDirectory());
    return instance;
}

DataAccess::DataAccess(QString storeFolder)
    : m_storeFolder(std::move(storeFolder))
{
}

QString DataAccess::applicationDocumentsDirectory()
{
    return platform::paths::documents();
}

QString DataAccess::applicationSupportDirectory()
{
    return platform::paths::applicationSupport() + QLatin1Char('/') + kStoreFolderName;
}

QString DataAccess::storeFilePath() const
{
    return m_storeFolder + QLatin1Char('/') + QStringLiteral("%1.sqlite").arg(kStoreName);
}

HistoryStore* DataAccess::persistentStoreCoordinator()
{
    QMutexLocker locker(&m_setupLock);
    // Also true after a failed open, so the file is not tried again and the error below is logged
    // once.
    if (m_store)
        return m_store.get();
    m_store = std::make_unique<HistoryStore>();
    if (platform::paths::ensureFolder(m_storeFolder) && m_store->open(storeFilePath()))
        return m_store.get();

    const QString underlying = m_store->lastOpenError().description();
    m_storeError = platform::Error(kOpenErrorDomain, kOpenErrorCode,
                                   kOpenErrorDescription + QStringLiteral(". ") + kOpenErrorReason
                                       + QStringLiteral(" (") + underlying + QLatin1Char(')'));
    QV_LOG("Unresolved error %s, %s", qUtf8Printable(m_storeError.description()), qUtf8Printable(underlying));
    return m_store.get();
}

platform::Error DataAccess::persistentStoreError()
{
    persistentStoreCoordinator();
    QMutexLocker locker(&m_setupLock);
    return m_storeError;
}

HistoryContext* DataAccess::managedObjectContext()
{
    // Must come before the lock below: the call takes m_setupLock itself, and a QMutex is not
    // recursive, so the other order would deadlock.
    HistoryStore* store = persistentStoreCoordinator();
    QMutexLocker locker(&m_setupLock);
    if (!m_context)
        m_context = std::make_unique<HistoryContext>(store);
    return m_context.get();
}

void DataAccess::saveContext()
{
    HistoryContext* context = managedObjectContext();
    platform::Error error;
    // Asking hasChanges() first keeps a context without a store quiet when nothing is pending,
    // since save() fails there in either case.
    if (context->hasChanges() && !context->save(&error))
        QV_LOG("Unresolved error %s, %s", qUtf8Printable(error.description()), qUtf8Printable(error.message));
}
