// The steps every kind of work shares: queueing the work, the attributes of
// a new folder, the engine's own-write marks and the confinement of local
// writes to the operation's root.
#include "core/sync/QVSyncJob.h"

#include "core/net/QVClock.h"
#include "core/sync/LIFOOperationQueue.h"
#include "core/sync/QVLocalFiles.h"
#include "core/sync/QVRemoteWayClearer.h"
#include "core/server/QSSServer.h"
#include "platform/dispatch/BlockOperation.h"
#include "platform/log/Log.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>

#include <atomic>

namespace {

constexpr double kMillisecondsPerSecond = 1000.0;

} // namespace

QVSyncJob::QVSyncJob(QVSyncOperation& operation) : m_op(operation) {}

QVSyncJob::~QVSyncJob() = default;

QVariantMap QVSyncJob::folderAttributes() const
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(qint64(m_op.clock()->now() * kMillisecondsPerSecond), Qt::UTC);
    return {{NSFileModificationDate, now}, {NSFileSize, qint64(0)}, {NSFileType, NSFileTypeDirectory}};
}

platform::OwnWriteMarks::Guard QVSyncJob::markOwnWrite(const QString& localPath)
{
    const auto owner = m_op.delegate();
    platform::OwnWriteMarks* marks = owner ? owner->ownWriteMarks() : nullptr;
    QStringList paths{localPath};
    // Removing a folder reports the removal of every item in it, each under
    // its own path; links are marked, never followed.
    QDirIterator contents(localPath, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                          QDirIterator::Subdirectories);
    while (marks && contents.hasNext())
        paths << contents.next();
    return platform::OwnWriteMarks::Guard(marks, paths, platform::OwnWriteMarks::Covers::WritesAndRemovals);
}

void QVSyncJob::endUnserved(const char* procedure)
{
    // No creator pairs these; ending keeps the operation from holding its queue.
    QV_LOG("%s does not serve direction %d (%s)", procedure, m_op.direction(), qPrintable(m_op.path()));
    m_op.fail();
    m_op.finishedExecuting();
}

QString QVSyncJob::localRoot() const
{
    const QString local = m_op.direction() == kDirectionDownload ? m_op.additionalPath() : m_op.path();
    if (const auto owner = m_op.delegate()) {
        const QString root = owner->localRootForPath(local);
        if (!root.isEmpty())
            return root;
    }
    // Children of a folder operation stay below the folder it synchronises.
    Ptr top;
    for (Ptr ancestor = m_op.parentOperation(); ancestor; ancestor = ancestor->parentOperation())
        top = ancestor;
    if (!top)
        return local;
    return top->direction() == kDirectionDownload ? top->additionalPath() : top->path();
}

bool QVSyncJob::confineLocalWrite(const QString& localPath)
{
    if (QVLocalFiles::isConfinedBelow(localRoot(), localPath))
        return true;
    QV_LOG("Refusing to write %s outside its root %s", qPrintable(localPath), qPrintable(localRoot()));
    m_op.fail(platform::Error(kQVSyncOperationErrorDomain, kQVSyncOperationErrorUnsafePath,
                         QStringLiteral("%1 leaves its root").arg(localPath)));
    return false;
}

LIFOOperationQueue* QVSyncJob::workQueue(WorkQueue queue)
{
    // Held while the work is added: the queue is the engine's.
    const auto owner = m_op.delegate();
    LIFOOperationQueue* const target = owner ? (owner.get()->*queue)() : nullptr;
    if (!target) {
        QV_LOG("No work queue for operation on %s", qPrintable(m_op.path()));
        m_op.fail();
        m_op.finishedExecuting();
    }
    return target;
}

void QVSyncJob::endIfNeverRun(platform::Operation& queued, const std::shared_ptr<std::atomic_bool>& ran)
{
    // A queue that cancels its pending work never runs the block; the
    // operation still ends, or its parent and the pass would wait for ever.
    queued.setCompletionBlock([self = m_op.self(), ran] {
        if (ran->load())
            return;
        self->fail();
        self->finishedExecuting();
    });
}

void QVSyncJob::enqueue(WorkQueue queue, std::function<void()> work, Start start)
{
    LIFOOperationQueue* const target = workQueue(queue);
    if (!target)
        return;
    auto ran = std::make_shared<std::atomic_bool>(false);
    auto block = platform::BlockOperation::create([self = m_op.self(), work = std::move(work), ran, start] {
        ran->store(true);
        runAsQueued(self, work, start);
    });
    endIfNeverRun(*block, ran);
    target->addOperation(block);
}

void QVSyncJob::enqueueHoldingPlace(WorkQueue queue, HoldingWork work)
{
    LIFOOperationQueue* const target = workQueue(queue);
    if (!target)
        return;
    auto ran = std::make_shared<std::atomic_bool>(false);
    auto step = QVPlaceHoldingOperation::create(
        [self = m_op.self(), work = std::move(work), ran](const std::shared_ptr<QVPlaceHoldingOperation::Hold>& hold) {
            ran->store(true);
            runAsQueued(self, [&] { work(hold); }, Start::NotYet);
        });
    endIfNeverRun(*step, ran);
    target->addOperation(step);
}

void QVSyncJob::runAsQueued(const Ptr& operation, const std::function<void()>& work, Start start)
{
    if (operation->isCancelled()) {
        operation->fail();
        operation->finishedExecuting();
        return;
    }
    if (start == Start::Reported)
        reportStart(*operation);
    work();
}

void QVSyncJob::reportStart(QVSyncOperation& operation)
{
    if (const auto owner = operation.delegate())
        owner->didStartOperation(&operation);
}

bool QVSyncJob::clearWayAfterConflict(const QString& remotePath, const QString& fileType)
{
    const std::shared_ptr<QSSServer> remote = m_op.server();
    if (!remote || !m_op.isBackupMode())
        return false;
    QStringList movedAside;
    const bool clear = QVRemoteWayClearer(*remote).clearFor(remotePath, fileType, &movedAside);
    for (const QString& moved : std::as_const(movedAside))
        m_op.removeItemInRemoteSnapshot(moved);
    if (!movedAside.isEmpty())
        m_op.mergeUserInfo({{kQVMovedAsideKey, movedAside}});
    return clear;
}
