/*
 * Carries out the file browser's requests against the sync client and the operation performer
 * without blocking the caller. Requests with a result run on a worker pool and their reply is
 * queued back to this object's thread; plain commands run on the same pool and report nothing.
 * Local copies for dragging and the stored share recipients are instead worked out directly in the
 * call. The cache folder is fetched once at construction and shared under a mutex, and destruction
 * waits for all work that still uses this object.
 */
#include "app/browser/QSNeoPerformerBrowserServices.h"

#include "app/space/QSNeoOperationPerformer.h"
#include "app/space/QSNeoPreviewFetcher.h"
#include "app/space/QSNeoPreviewRequest.h"
#include "app/space/QSNeoSpaceSharedConfig.h"
#include "app/space/QSNeoSpacePaths.h"
#include "app/space/QSyncClient.h"

#include "core/snapshot/DirSnapshot.h"
#include "interfaces/SyncContract.h"
#include "platform/settings/SettingsDomain.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

QSNeoPerformerBrowserServices::QSNeoPerformerBrowserServices(QSyncClient& client, QSNeoOperationPerformer& performer,
                                                             QSNeoSpaceSharedConfig& config, QObject* parent)
    : QSNeoSpaceBrowserServices(parent), m_client(client), m_performer(performer)
{
    // Thumbnails lie beside the service's cache folder; until it is known there is no place for them.
    m_previews = std::make_unique<QSNeoPreviewFetcher>(
        QSNeoPreviewRequest::serviceRequest(config), [this](const QString& path) -> std::optional<QString> {
            const QString cache = cacheDir();
            if (cache.isEmpty())
                return std::nullopt;
            // Takes the parent of the cache folder: for a cache at /x/cache the base is the
            // thumbnails folder inside /x.
            const QString base = QFileInfo(cache).dir().filePath(QSNeoSpaceSharedConfig::kThumbnailsFolderName);
            return qsneospacepaths::confinedPath(base, path);
        });
    connect(m_previews.get(), &QSNeoPreviewFetcher::previewReady, this, &QSNeoSpaceBrowserServices::previewReady);
    // Limits how many service calls run at once; further ones wait in the pool's queue.
    m_workers.setMaxThreadCount(kWorkerThreads);
    connect(&m_client, &QSyncClient::syncPathsChanged, this, &QSNeoSpaceBrowserServices::syncFoldersChanged);
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    for (const QString& name : {synccontract::kPathExcludedNotification, synccontract::kPathIncludedNotification}) {
        m_observers.push_back(center.addObserver(name, QString(), [this](const platform::Notification&) {
            // Queued, so the signal is emitted from this object's thread whichever thread delivers
            // the notification.
            QMetaObject::invokeMethod(this, &QSNeoSpaceBrowserServices::syncFoldersChanged, Qt::QueuedConnection);
        }));
    }
    // The client is asked on a worker so that construction does not wait for it. Until the reply
    // has run, cacheDir() returns an empty string, and callers have to treat that as "not known
    // yet".
    answer<QString>([this] { return m_client.cacheDir(); }, [this](QString folder) {
        QMutexLocker lock(&m_cacheDirMutex);
        m_cacheDir = folder;
    });
}

QString QSNeoPerformerBrowserServices::cacheDir() const
{
    // Returns a copy made under the lock, so the caller can use it while the reply sets the
    // member.
    QMutexLocker lock(&m_cacheDirMutex);
    return m_cacheDir;
}

QSNeoPerformerBrowserServices::~QSNeoPerformerBrowserServices()
{
    // The observers capture this object, so they are removed first. Then previews are cancelled
    // and awaited, and finally the workers, whose tasks use the client and performer references.
    // Without the waits a task could run on a destroyed object.
    for (auto token : m_observers)
        platform::DistributedNotificationCenter::defaultCenter().removeObserver(token);
    m_previews->cancelAll();
    m_previews->waitForDone();
    m_workers.waitForDone();
}

template <typename T>
void QSNeoPerformerBrowserServices::answer(std::function<T()> work, Reply<T> reply)
{
    // The work runs on a pool thread and the reply on this object's thread. If the object is
    // destroyed before a queued reply is delivered, Qt discards it, so callers cannot count on
    // being answered.
    QPointer<QSNeoPerformerBrowserServices> self(this);
    m_workers.start([self, work = std::move(work), reply = std::move(reply)] {
        T value = work();
        if (self)
            QMetaObject::invokeMethod(self, [reply, value = std::move(value)] { reply(value); }, Qt::QueuedConnection);
    });
}

void QSNeoPerformerBrowserServices::run(std::function<void()> work)
{
    m_workers.start(std::move(work));
}

void QSNeoPerformerBrowserServices::loadRemoteSnapshot(Reply<std::shared_ptr<const DirSnapshot>> reply)
{
    answer<std::shared_ptr<const DirSnapshot>>([this] { return m_client.remoteSnapshot(); }, std::move(reply));
}

void QSNeoPerformerBrowserServices::remoteFileInfo(const QString& path, Reply<std::optional<QVariantMap>> reply)
{
    // The path is captured by value because the caller's string may be gone by the time a worker
    // runs. The other requests do the same.
    answer<std::optional<QVariantMap>>([this, path] { return m_client.remoteFileInfo(path); }, std::move(reply));
}

void QSNeoPerformerBrowserServices::itemState(const QString& path, Reply<QSNeoItemIcons::ItemState> reply)
{
    answer<QSNeoItemIcons::ItemState>([this, path] { return m_performer.itemState(path); }, std::move(reply));
}

void QSNeoPerformerBrowserServices::openItem(const QString& path)
{
    run([this, path] { m_performer.openItem(path); });
}

void QSNeoPerformerBrowserServices::renameItem(const QString& oldPath, const QString& newPath)
{
    run([this, oldPath, newPath] { m_performer.renameItem(oldPath, newPath); });
}

void QSNeoPerformerBrowserServices::deleteItem(const QString& path, bool toTrash)
{
    run([this, path, toTrash] { m_performer.deleteItems(path, toTrash); });
}

void QSNeoPerformerBrowserServices::copyLocalItem(const QString& localPath, const QString& folder)
{
    // The performer takes the folder first and the local path second, the reverse of this method
    // and of the client's moveLocalFile() below. Both are strings, so the compiler would not
    // notice a swap.
    run([this, localPath, folder] { m_performer.copyItemsIntoSpace(folder, localPath); });
}

void QSNeoPerformerBrowserServices::moveLocalItem(const QString& localPath, const QString& folder)
{
    run([this, localPath, folder] { m_client.moveLocalFile(localPath, folder); });
}

std::optional<QString> QSNeoPerformerBrowserServices::currentLocalCopy(const QString& path,
                                                                      const std::optional<QString>& syncedCopy,
                                                                      const std::optional<QString>& cacheCopy,
                                                                      const DirSnapshot* snapshot)
{
    // A synced copy that exists wins without any date check. The cache copy is considered after
    // that, and needs a snapshot to be compared with.
    if (syncedCopy && QFileInfo::exists(*syncedCopy))
        return syncedCopy;
    if (!cacheCopy || !snapshot)
        return std::nullopt;
    const QFileInfo cached(*cacheCopy);
    const QVariantMap remote = snapshot->attributesOfItemAtPath(path);
    const QDateTime remoteModified = remote.value(NSFileModificationDate).toDateTime();
    // Times are compared in whole seconds, so 12:00:05.900 and 12:00:05.000 count as equal. An
    // item without a valid remote date is never fresh, and neither is a directory.
    const bool fresh = cached.isFile() && remote.value(NSFileType).toString() != NSFileTypeDirectory &&
                       remoteModified.isValid() &&
                       cached.lastModified().toSecsSinceEpoch() == remoteModified.toSecsSinceEpoch();
    return fresh ? cacheCopy : std::nullopt;
}

QList<QUrl> QSNeoPerformerBrowserServices::dragOutUrls(const QStringList& paths, const DirSnapshot* snapshot)
{
    QList<QUrl> urls;
    for (const QString& path : paths) {
        const std::optional<QString> synced = m_client.folderTable().localSyncPathOfRemotePath(path);
        const QString cache = cacheDir();
        const std::optional<QString> cached = cache.isEmpty() ? std::nullopt : qsneospacepaths::confinedPath(cache, path);
        // Items with a usable local copy are returned now. A file with neither a synced path nor a
        // current cache copy is left out of this drag and fetched in the background. Folders are
        // not fetched, nor is anything when there is no snapshot to tell the type.
        if (const auto local = currentLocalCopy(path, synced, cached, snapshot))
            urls << QUrl::fromLocalFile(*local);
        else if (!synced && snapshot &&
                 snapshot->attributesOfItemAtPath(path).value(NSFileType).toString() != NSFileTypeDirectory)
            run([this, path] { m_client.cacheFile(path, {}); });  // there for the next drag
    }
    return urls;
}

void QSNeoPerformerBrowserServices::shareByEmail(const QString& path, bool isDirectory, const QStringList& emails,
                                                 Reply<bool> reply)
{
    // The reply arrives on this object's thread, not on the worker that waited for the client.
    answer<bool>([this, path, isDirectory, emails] { return m_client.sendSharingFileByEmail(path, isDirectory, emails); },
                 std::move(reply));
}

QSFileEmailToken::AddressBook QSNeoPerformerBrowserServices::shareAddressBook()
{
    return storedShareAddressBook();
}

void QSNeoPerformerBrowserServices::rememberShareRecipients(const QStringList& emails)
{
    storeShareRecipients(emails);
}

QSFileEmailToken::AddressBook QSNeoPerformerBrowserServices::storedShareAddressBook()
{
    QSFileEmailToken::AddressBook book;
    const platform::SettingsDomain domain(platform::kQuarnDomain);
    // Only addresses are stored, so the names are empty and completion matches these entries by
    // address.
    for (const QString& address : domain.dictionary().value(kShareRecipientsKey).toStringList())
        book.insert(address, QString());
    return book;
}

void QSNeoPerformerBrowserServices::storeShareRecipients(const QStringList& emails)
{
    platform::SettingsDomain domain(platform::kQuarnDomain);
    domain.update([&emails](QVariantMap& settings) {
        // The new recipients go first, followed by earlier ones not among them: sending to b with
        // a, b, c stored gives b, a, c. The cut to kShareRecipientsKept therefore drops those used
        // longest ago.
        QStringList kept = emails;
        for (const QString& earlier : settings.value(kShareRecipientsKey).toStringList()) {
            if (!kept.contains(earlier))
                kept << earlier;
        }
        settings.insert(kShareRecipientsKey, kept.mid(0, kShareRecipientsKept));
    });
}

std::optional<QImage> QSNeoPerformerBrowserServices::previewFor(const QString& path, const QDateTime& modified,
                                                                const QSize& size)
{
    return m_previews->previewFor(path, modified, size);
}

void QSNeoPerformerBrowserServices::previewFolderChanged()
{
    // Drops outstanding preview requests but, unlike the destructor, does not wait for running
    // ones, so changing folder stays quick.
    m_previews->cancelAll();
}
