#pragma once

#include "app/browser/QSFileEmailToken.h"
#include "app/browserkit/ApplicationGrouping.h"
#include "app/space/QSNeoItemIcons.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class DirSnapshot;

// What the file-space browser asks of the file space: the service's remote
// snapshot and item attributes, item states for the icons, and the changes a
// user makes. Answers that may wait for the sync service come back through
// a reply called on the UI thread (the browser never waits for the service);
// changes are handed on at once and their outcome returns as the service's
// operation announcements.
class QSNeoSpaceBrowserServices : public QObject {
    Q_OBJECT
public:
    template <typename T>
    using Reply = std::function<void(T)>;

    using QObject::QObject;

    virtual void loadRemoteSnapshot(Reply<std::shared_ptr<const DirSnapshot>> reply) = 0;
    virtual void remoteFileInfo(const QString& path, Reply<std::optional<QVariantMap>> reply) = 0;
    virtual void itemState(const QString& path, Reply<QSNeoItemIcons::ItemState> reply) = 0;

    virtual void openItem(const QString& path) = 0;
    virtual void renameItem(const QString& oldPath, const QString& newPath) = 0;
    virtual void deleteItem(const QString& path, bool toTrash) = 0;
    virtual void copyLocalItem(const QString& localPath, const QString& folder) = 0;
    virtual void moveLocalItem(const QString& localPath, const QString& folder) = 0;
    // Local files that stand for the items now (synced copies, or cache
    // copies as new as `snapshot` says the items are); the others are
    // fetched so that a later drag finds them.
    virtual QList<QUrl> dragOutUrls(const QStringList& paths, const DirSnapshot* snapshot) = 0;
    // Sends a share of the item to the addresses; the reply says whether the service sent it.
    virtual void shareByEmail(const QString& path, bool isDirectory, const QStringList& emails, Reply<bool> reply) = 0;
    // The people to complete recipients from, and those a share went to.
    virtual QSFileEmailToken::AddressBook shareAddressBook() = 0;
    virtual void rememberShareRecipients(const QStringList& emails) = 0;
    // The item's image preview when a fresh one is on disk; else its fetch
    // starts (previewReady() follows) and there is none yet. Never waits.
    virtual std::optional<QImage> previewFor(const QString& path, const QDateTime& modified, const QSize& size)
    {
        Q_UNUSED(path) Q_UNUSED(modified) Q_UNUSED(size)
        return std::nullopt;
    }
    // Another folder is shown: previews still waiting for the old one are dropped.
    virtual void previewFolderChanged() {}
    // The application that opens a file name, asked from a worker thread: the desktop's default.
    virtual browserkit::applications::Lookup applicationLookup() const
    {
        return browserkit::applications::desktopApplicationFor;
    }

signals:
    void previewReady(const QString& path);
    // Sync folders were added, removed, excluded or included: badges change.
    void syncFoldersChanged();
};
