/*
 * Helpers for a service's dealings with its engine, its clients and its own process.
 * handOutSnapshot() polls for a snapshot copy and writes it to a temporary file; the client gets
 * the name without its suffix, while the full name goes to the service for later removal.
 * serveOnBus() takes a program from claiming its bus name to ending its engine, and its steps
 * depend on their order.
 */
#include "services/common/ServiceOperations.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/bus/BusService.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <thread>

#include <malloc.h>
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
    // Added before the operation is handed back, so the dependency is in place before a caller can
    // schedule it.
    if (after)
        operation->addDependency(after);
    return operation;
}

QVariantMap operationInfo(const QVSyncOperation& operation)
{
    QVariantMap dictionary{{QStringLiteral("path"), operation.path()},
                           {QStringLiteral("additionalPath"), operation.additionalPath()},
                           {QStringLiteral("type"), quint32(operation.type())},
                           {QStringLiteral("direction"), quint32(operation.direction())},
                           {QStringLiteral("successful"), operation.successful()}};
    if (!operation.options().isEmpty())
        dictionary.insert(QStringLiteral("options"), operation.options());
    return dictionary;
}

std::unique_ptr<DirSnapshot> waitForSnapshot(const std::function<std::unique_ptr<DirSnapshot>()>& copy,
                                             std::chrono::milliseconds limit, std::chrono::milliseconds pause)
{
    const QDeadlineTimer deadline(limit);
    // The copy is asked for before the deadline is checked, so even a zero limit asks once. The
    // pause is not shortened to the time left: with a limit of 100 ms and a pause of 40 ms, quick
    // answers are sought at about 0, 40, 80 and 120 ms, and then it gives up.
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
    // Set before the write, so that the caller learns of the file even when the write below fails.
    if (created)
        *created = databasePath;
    // The writer and the client both take the name without its suffix: temp_x.db becomes temp_x.
    const QString stem = databasePath.chopped(kDatabaseSuffix.size());
    if (!snapshot.writeToFile(stem, kBackupSnapshotType)) {
        QV_LOG("The remote snapshot could not be written");
        return QString();
    }
    return stem;
}

QString handOutSnapshot(const std::function<std::unique_ptr<DirSnapshot>()>& copy, std::chrono::milliseconds limit,
                        std::chrono::milliseconds pause, const std::function<void(const QString&)>& madeFile)
{
    const std::unique_ptr<DirSnapshot> snapshot = waitForSnapshot(copy, limit, pause);
    if (!snapshot) {
        QV_LOG("No remote snapshot is held yet");
        return QString();
    }
    QString created;
    const QString stem = writeSnapshotForClient(*snapshot, &created);
    // The test is on created and not on stem: after a failed write the stem is empty although a
    // file exists and has to be removed later.
    if (!created.isEmpty() && madeFile)
        madeFile(created);
    return stem;
}

void removeTemporaryFiles(const QStringList& files)
{
    for (const QString& file : files) {
        // Removing a file that is already gone fails too, but that is the wanted state, so a
        // failure is logged just for a file that still exists.
        if (!QFile::remove(file) && QFileInfo::exists(file))
            QV_LOG("A temporary file could not be removed: %s", qPrintable(file));
    }
}

void postDistributed(const QString& name, const QVariantMap& userInfo)
{
    const platform::Error error =
        platform::DistributedNotificationCenter::defaultCenter().postNotification(name, QString(), userInfo);
    if (error)
        QV_LOG("%s could not be posted: %s", qPrintable(name), qPrintable(error.description()));
}

int serveOnBus(const QString& busName, QObject* adaptor, const std::function<void()>& startUp,
               const std::function<void()>& cancelStartUp, const std::function<void()>& endEngine)
{
    // This object lives until the function returns, which is what keeps the bus name held while
    // endEngine() runs.
    platform::BusService bus(busName, adaptor);
    if (const platform::Error error = bus.start()) {
        QV_ERROR("The service cannot take its bus name: %s", qPrintable(error.description()));
        return 1;
    }
    // Without its bus no client can reach the service again (nor close it):
    // it closes itself the way a client's close would.
    QObject::connect(&bus, &platform::BusService::connectionLost, adaptor, [adaptor] {
        // invokeMethod() answers false when the adaptor has no invokable close(); the event loop
        // is then ended directly.
        if (!QMetaObject::invokeMethod(adaptor, "close", Qt::DirectConnection))
            QCoreApplication::exit(0);
    });
    // Started after the name is taken, so a process that cannot have the name does no start-up
    // work and has no thread to join on its early return.
    std::thread starting(startUp);
    const int status = QCoreApplication::exec();
    cancelStartUp();
    // The join has to come before endEngine(): otherwise start-up could still be making the engine
    // while it is being ended. Destroying a thread that was not joined would also terminate the
    // process.
    starting.join();
    // A call that comes meanwhile goes unanswered (no loop serves it now) and
    // fails for its caller, as one made while the process ends always did.
    endEngine();
    return status;
}

void limitMallocArenas()
{
    constexpr int kMallocArenas = 2;
    // The limit governs the making of new arenas and does not merge those that exist, so it has to
    // be set before threads begin to allocate.
    mallopt(M_ARENA_MAX, kMallocArenas);
}

} // namespace serviceoperations
