#include "services/sync/SyncConflicts.h"

#include "core/net/QVCancellation.h"
#include "core/net/QVClock.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/log/Log.h"

#include <QFileInfo>

#include <mutex>

namespace {

// The answer one question is waiting for; shared with the asker, which may answer late.
struct PendingAnswer {
    std::mutex mutex;
    qint32 code = SyncConflictResolver::kCancel;
    QVCancellation answered;

    void set(qint32 answer)
    {
        {
            const std::lock_guard lock(mutex);
            if (answered.isCancelled())
                return;
            code = answer;
        }
        answered.cancel();
    }
    qint32 take()
    {
        const std::lock_guard lock(mutex);
        return answered.isCancelled() ? code : SyncConflictResolver::kCancel;
    }
};

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

SyncConflicts::SyncConflicts(Dependencies dependencies) : m_dependencies(std::move(dependencies)) {}

void SyncConflicts::conflictSolved(QVSyncOperation& operation)
{
    downloadParentAfterKeepBoth(operation);
}

qint32 SyncConflicts::resolveConflictForOperation(QVSyncOperation& operation)
{
    SyncConflictResolver::Conflict conflict{operation.type(), operation.direction(), operation.path(), {}, {}};
    if (SyncConflictResolver::isUpload(conflict) || SyncConflictResolver::isDownload(conflict)) {
        const bool upload = SyncConflictResolver::isUpload(conflict);
        const QString localPath = upload ? operation.path() : operation.additionalPath();
        const QString remotePath = upload ? operation.additionalPath() : operation.path();
        const QFileInfo local(localPath);
        if (local.exists())
            conflict.localModified = local.lastModified();
        else
            QV_LOG("%s %s", upload ? "Error attribute of conflict operation path:"
                                   : "Error attribute of conflict operation addition path", qPrintable(localPath));
        if (m_dependencies.cloudModified)
            conflict.cloudModified = m_dependencies.cloudModified(remotePath);
    }
    const QString mode = m_dependencies.configuredMode ? m_dependencies.configuredMode() : QString();
    if (const std::optional<qint32> code = SyncConflictResolver::codeForMode(mode, conflict))
        return *code;
    return showConflictAlert(SyncConflictResolver::question(conflict));
}

// Asked on the main thread, waited for on the operation's.
qint32 SyncConflicts::showConflictAlert(const QSyncConflictQuestion& question)
{
    if (!m_dependencies.askConflict || platform::DispatchQueue::main().isCurrent()) {
        QV_LOG("A conflict cannot be asked about here; the operation is cancelled");
        return SyncConflictResolver::kCancel;
    }
    auto pending = std::make_shared<PendingAnswer>();
    quint64 id = 0;
    {
        QMutexLocker lock(&m_mutex);
        id = ++m_nextQuestion;
        m_openQuestions.insert(id, [pending] { pending->set(SyncConflictResolver::kCancel); });
    }
    m_dependencies.onMainQueue([ask = m_dependencies.askConflict, question, pending] {
        ask(question, [pending](qint32 code) { pending->set(code); });
    });
    const std::shared_ptr<QVClock> clock = m_dependencies.clock ? m_dependencies.clock : QVClock::system();
    if (clock->sleep(double(kConflictAnswerTimeout.count()), pending->answered))
        QV_LOG("The conflict question had no answer; the operation is cancelled");
    {
        QMutexLocker lock(&m_mutex);
        m_openQuestions.remove(id);
    }
    return pending->take();
}

void SyncConflicts::cancelOpenQuestions()
{
    QList<std::function<void()>> cancels;
    {
        QMutexLocker lock(&m_mutex);
        cancels = m_openQuestions.values();
    }
    for (const auto& cancel : cancels)
        cancel();
}

// An upload kept both by going up under another name: the folder comes down
// again, after that upload, so both versions reach this computer. A download
// kept both by coming down under another name: both versions are here already,
// and a folder download that overwrites would replace this computer's version
// before it went up, so there is nothing to fetch.
void SyncConflicts::downloadParentAfterKeepBoth(QVSyncOperation& operation)
{
    QV_LOG("Sync Operation Solved");
    if (operation.preferredConfilctReolutionMode() != SyncConflictResolver::kKeepBoth
        || operation.direction() != QVSyncOperation::kDirectionUpload)
        return;
    const QString folder = parentOf(operation.additionalPath());
    const std::optional<QString> localFolder = m_dependencies.localPathOfRemoteSyncPath(folder);
    if (!localFolder) {
        QV_LOG("Error: Local path for %s not found!", qPrintable(folder));
        return;
    }
    auto download = QVSyncOperation::create(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionDownload);
    download->setPath(folder);
    download->setPreferredConfilctReolutionMode(SyncConflictResolver::kOverwrite);
    download->setAdditionalPath(*localFolder);
    download->addDependency(operation.shared_from_this());
    m_dependencies.schedule(download);
}
