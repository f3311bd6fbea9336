// Folder creation on the server or on the local disk.
#include "core/sync/QVNewFolderJob.h"

#include "core/sync/LIFOOperationQueue.h"
#include "core/sync/QVLocalFiles.h"
#include "core/sync/QVRemoteWayClearer.h"
#include "platform/log/Log.h"

void QVNewFolderJob::performCreateDirectories(const QStringList& paths)
{
    if (m_op.direction() == kDirectionDownload) {
        for (const QString& folder : paths) {
            reportStart(m_op);
            platform::Error error;
            const bool created = confineLocalWrite(folder) && QVLocalFiles::createDirectoryAtPath(folder, &error);
            m_op.setSuccessful(created);
            if (!created) {
                QV_LOG("Error creating local directoy %s\nError %s", qPrintable(folder), qPrintable(error.description()));
                m_op.setLastError(error);
                break;
            }
        }
    } else if (m_op.direction() == kDirectionUpload) {
        if (m_op.isCancelled()) {
            m_op.fail();
            m_op.finishedExecuting();
            return;
        }
        reportStart(m_op);
        const QVariantMap attributes = folderAttributes();
        platform::Error error;
        const bool created = m_op.server() && m_op.server()->createDirectoriesAtPaths(paths, true, attributes, &error);
        m_op.setSuccessful(created);
        if (created) {
            for (const QString& folder : paths)
                m_op.addItemMadeOnServer(folder, attributes);
        } else {
            QV_LOG("Error creating remote directoies\nError %s", qPrintable(error.description()));
            m_op.setLastError(error);
        }
    }
    m_op.finishedExecuting();
}

void QVNewFolderJob::performCreateDirectory(const QString& folderPath)
{
    const QString folder = folderPath.isEmpty() ? m_op.path() : folderPath;
    if (m_op.direction() == kDirectionUpload)
        enqueue(&QVOperationScheduling::queueForUpload, [this, folder] { createRemoteDirectory(folder); });
    else if (m_op.direction() == kDirectionDownload)
        enqueue(&QVOperationScheduling::queueForDownload, [this, folder] { createLocalDirectory(folder); });
    else
        endUnserved("performCreateDirectory");
}

void QVNewFolderJob::createRemoteDirectory(const QString& folder)
{
    // The rename or removal of the folder here tells the server instead; a
    // renamed folder's pass makes what it holds at its new place.
    const QString madeHereAt = m_op.options().value(kQVOperationOptionMadeHereAt).toString();
    if (!madeHereAt.isEmpty() && !QVLocalFiles::isDirectory(QVLocalFiles::attributesOfItemAtPath(madeHereAt))) {
        QV_LOG("%s is no longer here: %s is not made on the server", qPrintable(madeHereAt), qPrintable(folder));
        m_op.setSuccessful(true);
        m_op.replaceUserInfo({{kQVOperationNoOp, true}});
        m_op.finishedExecuting();
        return;
    }
    const QVariantMap attributes = folderAttributes();
    platform::Error error;
    bool created = m_op.server() && m_op.server()->createDirectoryAtPath(folder, true, attributes, &error);
    if (!created && QVRemoteWayClearer::isConflict(error) && clearWayAfterConflict(folder, NSFileTypeDirectory))
        created = m_op.server()->createDirectoryAtPath(folder, true, attributes, &error);
    m_op.setSuccessful(created);
    if (created) {
        m_op.addItemMadeOnServer(folder, attributes);
    } else {
        QV_LOG("Error creating remote directory %s\nError %s", qPrintable(folder), qPrintable(error.description()));
        m_op.setLastError(error);
    }
    m_op.finishedExecuting();
}

void QVNewFolderJob::createLocalDirectory(const QString& folder)
{
    // Anything already there, of any kind, counts as done.
    m_op.setSuccessful(true);
    if (!QVLocalFiles::itemExists(folder) && confineLocalWrite(folder)) {
        const auto marks = markOwnWrite(folder);
        platform::Error error;
        if (!QVLocalFiles::createDirectoryAtPath(folder, &error)) {
            QV_LOG("Error creating local directoy %s\nError %s", qPrintable(folder), qPrintable(error.description()));
            m_op.fail(error);
        }
    }
    m_op.finishedExecuting();
}
