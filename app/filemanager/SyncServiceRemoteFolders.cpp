#include "app/filemanager/SyncServiceRemoteFolders.h"

#include "app/space/QSyncClient.h"

#include "platform/paths/PathContainment.h"

SyncServiceRemoteFolders::SyncServiceRemoteFolders(QSyncClient& client, QObject* parent)
    : QObject(parent), m_client(client)
{
    // One at a time: the levels of one window come in the order asked.
    m_worker.setMaxThreadCount(1);
}

SyncServiceRemoteFolders::~SyncServiceRemoteFolders()
{
    m_worker.waitForDone();
}

void SyncServiceRemoteFolders::foldersOf(const QString& remoteFolder, Reply reply)
{
    m_worker.start([this, remoteFolder, reply] {
        const Level level = read(remoteFolder);
        QMetaObject::invokeMethod(this, [reply, level] { reply(level); }, Qt::QueuedConnection);
    });
}

QSFPRemoteFolders::Level SyncServiceRemoteFolders::read(const QString& remoteFolder)
{
    Level level;
    const std::optional<QVariantList> folders = m_client.directoriesNotInSyncAtRemoteDirecory(remoteFolder);
    if (!folders)
        return level;
    level.answered = true;
    for (const QVariant& folder : *folders) {
        const QString path = folder.toString();
        // Only plain paths become entries (and later the destination of a command).
        if (!platform::paths::isPlainAbsolutePath(path))
            continue;
        level.folders << path;
        level.hasSubfolders << (m_client.countDirectoriesAtPath(path).value_or(0) != 0);
    }
    return level;
}
