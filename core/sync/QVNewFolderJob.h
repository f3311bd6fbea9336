#pragma once

#include "core/sync/QVSyncJob.h"

#include <QStringList>

// Makes a folder: on the server for an upload (and in the cached remote
// snapshot), on the local disk for a download. A folder that is already
// there counts as made.
class QVNewFolderJob : public QVSyncJob {
public:
    using QVSyncJob::QVSyncJob;

    // Queues the making of the folder (the operation's path when none is given).
    void performCreateDirectory(const QString& folderPath = QString());
    // Makes every folder at once, without a queue.
    void performCreateDirectories(const QStringList& paths);

private:
    void createRemoteDirectory(const QString& folder);
    void createLocalDirectory(const QString& folder);
};
