#include "services/sync/SyncConflicts.h"

#include "services/sync/QSyncEngine.h"

#include "core/net/QVClock.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/fsevents/OwnWriteMarks.h"
#include "platform/log/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString lastComponentOf(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// One open question per item and kind of operation.
QString itemOf(const QVSyncOperation& operation)
{
    return QStringLiteral("%1,%2 %3 -> %4").arg(operation.type()).arg(operation.direction()).arg(operation.path(), operation.additionalPath());
}

// The operation as it was before its conflict, to run again with the answer.
std::shared_ptr<QVSyncOperation> againOf(const QVSyncOperation& operation)
{
    auto again = QVSyncOperation::create(operation.type(), operation.direction());
    again->setPath(operation.path());
    again->setAdditionalPath(operation.additionalPath());
    again->setOptions(operation.options());
    return again;
}

} // namespace

SyncConflicts::SyncConflicts(Dependencies dependencies) : m_dependencies(std::move(dependencies)) {}

std::shared_ptr<QVClock> SyncConflicts::clock() const
{
    return m_dependencies.clock ? m_dependencies.clock : QVClock::system();
}

// What follows "keep both" waits for the transfer's end (operationCompleted).
void SyncConflicts::conflictSolved(QVSyncOperation&)
{
    QV_LOG("Sync Operation Solved");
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
    return showConflictAlert(SyncConflictResolver::question(conflict), operation);
}

// Asked on the main thread; the operation goes on at once.
qint32 SyncConflicts::showConflictAlert(const QSyncConflictQuestion& question, const QVSyncOperation& operation)
{
    if (!m_dependencies.askConflict) {
        QV_LOG("A conflict cannot be asked about here; the operation is cancelled");
        return SyncConflictResolver::kCancel;
    }
        const double now = clock()->now();
    const QString item = itemOf(operation);
    quint64 id = 0;
    {
        QMutexLocker lock(&m_mutex);
        const double timeout = double(kConflictAnswerTimeout.count());
        m_openQuestions.removeIf([&](const auto& open) { return now - open.value().askedAt > timeout; });
        // The next pass meets the conflict again while its question is out: one question is enough.
        if (m_openQuestions.contains(item))
            return SyncConflictResolver::kCancel;
        id = ++m_nextQuestion;
        m_openQuestions.insert(item, {id, now, againOf(operation)});
    }
    QV_LOG("The conflict on %s waits for the user's answer; the operation is cancelled for now", qPrintable(operation.path()));
    m_dependencies.onMainQueue([this, ask = m_dependencies.askConflict, question, item, id,
                                alive = std::weak_ptr<int>(m_lifetime)] {
        ask(question, [this, item, id, alive](qint32 code) {
            if (alive.lock())
                answered(item, id, code);
        });
    });
    return SyncConflictResolver::kCancel;
}

// A question answered in time runs its operation again with the answer.
void SyncConflicts::answered(const QString& item, quint64 question, qint32 code)
{
        std::shared_ptr<QVSyncOperation> again;
    {
        QMutexLocker lock(&m_mutex);
        const auto open = m_openQuestions.constFind(item);
        if (open == m_openQuestions.constEnd() || open->id != question)
            return;
        if (clock()->now() - open->askedAt <= double(kConflictAnswerTimeout.count()))
            again = open->again;
        m_openQuestions.erase(open);
    }
    if (!again) {
        QV_LOG("The conflict question was answered too late; nothing changes");
        return;
    }
    if (code == SyncConflictResolver::kCancel)
        return;
    again->setPreferredConfilctReolutionMode(code);
    if (m_dependencies.schedule)
        m_dependencies.schedule(again);
}

void SyncConflicts::upload(const QString& localPath, const QString& remotePath) const
{
    auto operation = QVSyncOperation::create(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionUpload);
    operation->setPath(localPath);
    operation->setAdditionalPath(remotePath);
    operation->setPreferredConfilctReolutionMode(QVSyncOperation::kConflictModeNewerWins);
    if (m_dependencies.schedule)
        m_dependencies.schedule(operation);
}

void SyncConflicts::cancelOpenQuestions()
{
    QMutexLocker lock(&m_mutex);
    m_openQuestions.clear();
}

void SyncConflicts::operationCompleted(const QVSyncOperation& operation)
{
    const QString original = operation.userInfo().value(kQVOperationOriginalPath).toString();
    if (operation.preferredConfilctReolutionMode() != SyncConflictResolver::kKeepBoth || original.isEmpty()
        || original == operation.additionalPath())
        return;
    if (operation.type() == QVSyncOperation::kTypeRename)
        followRenameKeptBoth(operation);
    else if (operation.type() != QVSyncOperation::kTypeSync)
        return;
    else if (operation.direction() == QVSyncOperation::kDirectionUpload)
        fetchOriginalAfterKeepBoth(operation);
    else
        sendBothAfterKeepBoth(operation);
}

// A rename kept both by going to another name on the server (the other
// computer had taken the name first): the item here takes that name as well
// (the engine's own rename), and the server's item of the name comes down
// into the place that is free then. Otherwise the conflict copy would come
// down beside this computer's item, which keeps a name the server gives the
// other computer's item.
void SyncConflicts::followRenameKeptBoth(const QVSyncOperation& rename)
{
    const QString original = rename.userInfo().value(kQVOperationOriginalPath).toString();
    const auto localPathOf = [this](const QString& remotePath) {
        return m_dependencies.localPathOfRemoteSyncPath ? m_dependencies.localPathOfRemoteSyncPath(remotePath)
                                                        : std::nullopt;
    };
    const std::optional<QString> localOriginal = localPathOf(original);
    const std::optional<QString> localCopy = localPathOf(rename.additionalPath());
    if (!localOriginal || !localCopy || !QFileInfo::exists(*localOriginal) || QFileInfo::exists(*localCopy)) {
        QV_LOG("Keep both: the rename to %s went to %s; nothing to follow here", qPrintable(original),
               qPrintable(rename.additionalPath()));
        return;
    }
    const auto current = m_dependencies.engine ? m_dependencies.engine() : nullptr;
    {
        const platform::OwnWriteMarks::Guard source(current ? &current->ownWriteMarks() : nullptr, {*localOriginal},
                                                    platform::OwnWriteMarks::Covers::WritesAndRemovals);
        const platform::OwnWriteMarks::Guard destination(current ? &current->ownWriteMarks() : nullptr, {*localCopy});
        if (!QDir().rename(*localOriginal, *localCopy)) {
            QV_LOG("Keep both: %s could not become %s", qPrintable(*localOriginal), qPrintable(*localCopy));
            return;
        }
    }
    QV_LOG("Keep both: %s is %s here as on the server", qPrintable(*localOriginal), qPrintable(*localCopy));
    if (current)
        current->updatePathOfFileInMTimeTable(*localOriginal, *localCopy);
    auto download = QVSyncOperation::create(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionDownload);
    download->setPath(original);
    download->setAdditionalPath(*localOriginal);
    download->setPreferredConfilctReolutionMode(SyncConflictResolver::kKeepBoth);
    if (m_dependencies.schedule)
        m_dependencies.schedule(download);
}

// A download kept both by coming down under another name: both versions are
// here, and the server has only its own. The conflict copy goes up under its
// name; this computer's file is now known to follow the server's version (the
// conflict is settled), so it goes up over it as an ordinary change.
void SyncConflicts::sendBothAfterKeepBoth(const QVSyncOperation& download)
{
    const QString localOriginal = download.userInfo().value(kQVOperationOriginalPath).toString();
    const QString remoteOriginal = download.path();
    const QString remoteCopy = remoteOriginal.left(remoteOriginal.lastIndexOf(u'/') + 1) + lastComponentOf(download.additionalPath());
    upload(download.additionalPath(), remoteCopy);
    const auto current = m_dependencies.engine ? m_dependencies.engine() : nullptr;
    if (!current || !QFileInfo(localOriginal).isFile())
        return;
    const QDateTime remoteTime = current->attributesOfItemAtPath(remoteOriginal).value(NSFileModificationDate).toDateTime();
    if (remoteTime.isValid())
        current->setMtimeOfFile(localOriginal, double(remoteTime.toSecsSinceEpoch()), QString(), std::nullopt);
    upload(localOriginal, remoteOriginal);
}

// An upload kept both by going up under another name: the
// server now has the other computer's version under the original name and
// this one under the conflict name. This computer's file takes the conflict
// name here as well (the engine's own rename, not news for the server), and
// then only the original file comes down, into a place that is free: no
// download overwrites anything this computer holds, other files of the
// folder included. A file changed again while it went up goes up again under
// its new name.
void SyncConflicts::fetchOriginalAfterKeepBoth(const QVSyncOperation& upload)
{
    const QString original = upload.userInfo().value(kQVOperationOriginalPath).toString();
    const QString localPath = upload.path();
    const QString localCopy = QFileInfo(localPath).path() + u'/' + lastComponentOf(upload.additionalPath());
    const QFileInfo sent(localPath);
    if (!m_dependencies.localPathOfRemoteSyncPath || !m_dependencies.localPathOfRemoteSyncPath(original) || !sent.isFile() || QFileInfo::exists(localCopy)) {
        QV_LOG("Keep both: %s stays as it is; the server's %s comes with the next pass", qPrintable(localPath), qPrintable(original));
        return;
    }
    const QVariantMap source = upload.sourceFileInfo();
    const bool changedSince = sent.size() != source.value(NSFileSize).toLongLong()
                              || sent.lastModified() != source.value(NSFileModificationDate).toDateTime();
    const auto current = m_dependencies.engine ? m_dependencies.engine() : nullptr;
    {
        const platform::OwnWriteMarks::Guard marks(current ? &current->ownWriteMarks() : nullptr, {localPath, localCopy},
                                                   platform::OwnWriteMarks::Covers::WritesAndRemovals);
        if (!QFile::rename(localPath, localCopy)) {
            QV_LOG("Keep both: %s could not become %s", qPrintable(localPath), qPrintable(localCopy));
            return;
        }
    }
    if (changedSince) {
        auto again = QVSyncOperation::create(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionUpload);
        again->setPath(localCopy);
        again->setAdditionalPath(upload.additionalPath());
        again->setPreferredConfilctReolutionMode(QVSyncOperation::kConflictModeNewerWins);
        if (m_dependencies.schedule)
            m_dependencies.schedule(again);
    }
    auto download = QVSyncOperation::create(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionDownload);
    download->setPath(original);
    download->setAdditionalPath(localPath);
    // Should the user make the file again meanwhile, that one is kept too.
    download->setPreferredConfilctReolutionMode(SyncConflictResolver::kKeepBoth);
    if (m_dependencies.schedule)
        m_dependencies.schedule(download);
}
