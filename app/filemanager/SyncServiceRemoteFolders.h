#pragma once

#include "app/filemanager/QSFPRemoteFolders.h"

#include <QObject>
#include <QThreadPool>

class QSyncClient;

// The chooser's folders from the sync service, asked on a worker thread of
// its own (each call bounded by the client's limit) and answered on the UI
// thread: a folder list per level and one folder count per folder listed. A
// level without a list asks for no counts. The destructor waits for the
// questions under way.
class SyncServiceRemoteFolders : public QObject, public QSFPRemoteFolders {
    Q_OBJECT
public:
    explicit SyncServiceRemoteFolders(QSyncClient& client, QObject* parent = nullptr);
    ~SyncServiceRemoteFolders() override;

    void foldersOf(const QString& remoteFolder, Reply reply) override;

private:
    Level read(const QString& remoteFolder);

    QSyncClient& m_client;
    QThreadPool m_worker;
};
