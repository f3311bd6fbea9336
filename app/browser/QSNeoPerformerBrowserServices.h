#pragma once

#include "app/browser/QSNeoSpaceBrowserServices.h"

#include "platform/bus/DistributedNotificationCenter.h"

#include <QMutex>
#include <QThreadPool>

#include <memory>

#include <vector>

class QSNeoOperationPerformer;
class QSNeoPreviewFetcher;
class QSNeoSpaceSharedConfig;
class QSyncClient;

// The browser's services on the tray application's file-space client and
// operation performer. Whatever may wait for the sync service (each wait is
// bounded by the client) runs on the services' own worker threads; replies
// come back on the UI thread, and none arrives once the services are gone.
class QSNeoPerformerBrowserServices : public QSNeoSpaceBrowserServices {
    Q_OBJECT
public:
    static constexpr int kWorkerThreads = 4;

    QSNeoPerformerBrowserServices(QSyncClient& client, QSNeoOperationPerformer& performer,
                                  QSNeoSpaceSharedConfig& config, QObject* parent = nullptr);
    ~QSNeoPerformerBrowserServices() override;

    void loadRemoteSnapshot(Reply<std::shared_ptr<const DirSnapshot>> reply) override;
    void remoteFileInfo(const QString& path, Reply<std::optional<QVariantMap>> reply) override;
    void itemState(const QString& path, Reply<QSNeoItemIcons::ItemState> reply) override;

    void openItem(const QString& path) override;
    void renameItem(const QString& oldPath, const QString& newPath) override;
    void deleteItem(const QString& path, bool toTrash) override;
    void copyLocalItem(const QString& localPath, const QString& folder) override;
    void moveLocalItem(const QString& localPath, const QString& folder) override;
    QList<QUrl> dragOutUrls(const QStringList& paths, const DirSnapshot* snapshot) override;
    void shareByEmail(const QString& path, bool isDirectory, const QStringList& emails, Reply<bool> reply) override;
    QSFileEmailToken::AddressBook shareAddressBook() override;
    void rememberShareRecipients(const QStringList& emails) override;
    std::optional<QImage> previewFor(const QString& path, const QDateTime& modified, const QSize& size) override;
    void previewFolderChanged() override;

    // The addresses earlier shares went to, as an address book without names,
    // and the record of new ones (any window that shares reads and adds to it).
    static QSFileEmailToken::AddressBook storedShareAddressBook();
    static void storeShareRecipients(const QStringList& emails);

    // The settings key of the addresses shares went to (most recent first), and how many are kept.
    static inline const QString kShareRecipientsKey = QStringLiteral("QuarnSpaceShareRecipients");
    static constexpr int kShareRecipientsKept = 100;

    // The local file standing for a remote item when it is as new as the
    // snapshot says: the synced copy, else the cache copy. Pure but for
    // reading the disk.
    static std::optional<QString> currentLocalCopy(const QString& path, const std::optional<QString>& syncedCopy,
                                                   const std::optional<QString>& cacheCopy, const DirSnapshot* snapshot);

private:
    template <typename T>
    void answer(std::function<T()> work, Reply<T> reply);
    void run(std::function<void()> work);

    QSyncClient& m_client;
    QSNeoOperationPerformer& m_performer;
    QThreadPool m_workers;
    QString cacheDir() const;

    // The sync service's cache folder, learnt once in the background (the previews' workers read it).
    mutable QMutex m_cacheDirMutex;
    QString m_cacheDir;
    std::unique_ptr<QSNeoPreviewFetcher> m_previews;
    std::vector<platform::DistributedNotificationCenter::ObserverToken> m_observers;
};
