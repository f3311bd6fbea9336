#include "services/common/ServiceOperations.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"

#include <QDeadlineTimer>
#include <QThread>

#include <unistd.h>

namespace serviceoperations {

namespace {

const QString kBackupSnapshotType = QStringLiteral("backup");
const QString kTemporarySnapshotPrefix = QStringLiteral("temp_");
const QString kDatabaseSuffix = QStringLiteral(".db");

} // namespace

std::shared_ptr<QVSyncOperation> makeOperation(qint32 type, qint32 direction, const QString& path,
                                               const QString& additionalPath, const QVariantMap& options,
                                               const std::shared_ptr<QVSyncOperation>& after)
{
    const auto operation = QVSyncOperation::create(type, direction);
    operation->setPath(path);
    if (!additionalPath.isEmpty())
        operation->setAdditionalPath(additionalPath);
    if (!options.isEmpty())
        operation->setOptions(options);
    if (after)
        operation->addDependency(after);
    return operation;
}

std::unique_ptr<DirSnapshot> waitForSnapshot(const std::function<std::unique_ptr<DirSnapshot>()>& copy,
                                             std::chrono::milliseconds limit, std::chrono::milliseconds pause)
{
    const QDeadlineTimer deadline(limit);
    for (;;) {
        if (std::unique_ptr<DirSnapshot> snapshot = copy())
            return snapshot;
        if (deadline.hasExpired())
            return nullptr;
        QThread::msleep(pause.count());
    }
}

QString writeSnapshotForClient(const DirSnapshot& snapshot, QString* created)
{
    QString databasePath;
    const int descriptor =
        platform::paths::createPrivateTemporaryFile(kTemporarySnapshotPrefix, kDatabaseSuffix, &databasePath);
    if (descriptor < 0) {
        QV_LOG("No private temporary file for the remote snapshot");
        return QString();
    }
    // The reserved empty file is an empty database for the writer.
    ::close(descriptor);
    if (created)
        *created = databasePath;
    const QString stem = databasePath.chopped(kDatabaseSuffix.size());
    if (!snapshot.writeToFile(stem, kBackupSnapshotType)) {
        QV_LOG("The remote snapshot could not be written");
        return QString();
    }
    return stem;
}

void postDistributed(const QString& name, const QVariantMap& userInfo)
{
    const platform::Error error =
        platform::DistributedNotificationCenter::defaultCenter().postNotification(name, QString(), userInfo);
    if (error)
        QV_LOG("%s could not be posted: %s", qPrintable(name), qPrintable(error.description()));
}

} // namespace serviceoperations
