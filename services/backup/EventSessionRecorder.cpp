/*
 * Gathers files sent outside any pass into one running session per backup set. operationCompleted
 * filters each finished operation and adds it to its set's session, creating that on the first
 * file; queueEmptied takes all sessions, dates them and saves them. The map behind m_mutex is the
 * only state the two share.
 */
#include "services/backup/EventSessionRecorder.h"

#include "core/history/BackupSet.h"
#include "core/sync/QVSyncOperation.h"
#include "core/util/StringAdditions.h"
#include "platform/log/Log.h"

#include <QFileInfo>

namespace {

// Whether the operation belongs to a pass: the pass names its session on the
// operation it schedules for the whole set, and the set's items are its children.
bool belongsToAPass(const QVSyncOperation& operation)
{
    if (!operation.backup_session_identifier().isEmpty())
        return true;
    // The session may be named several levels up, so the whole chain of parents is searched.
    for (auto parent = operation.parentOperation(); parent; parent = parent->parentOperation()) {
        if (!parent->backup_session_identifier().isEmpty())
            return true;
    }
    return false;
}

bool sentAFile(const QVSyncOperation& operation)
{
    return operation.type() == QVSyncOperation::kTypeSync && operation.direction() == QVSyncOperation::kDirectionUpload
           && operation.successful() && !operation.isCancelled()
           && !operation.userInfo().value(kQVOperationNoOp).toBool();
}

} // namespace

EventSessionRecorder::EventSessionRecorder(Dependencies dependencies) : m_dependencies(std::move(dependencies))
{
    if (!m_dependencies.save)
        m_dependencies.save = BackupSet::saveBackupSetWithBackupSetData;
}

QString EventSessionRecorder::backupSetOf(const QString& path) const
{
    QString found;
    for (const QString& set : m_dependencies.backupSets()) {
        // Of nested sets the innermost, which has the longest path, gets the file.
        if (isAncestorOfPath(set, path) && set.size() > found.size())
            found = set;
    }
    return found;
}

void EventSessionRecorder::operationCompleted(const QVSyncOperation& operation)
{
    if (!sentAFile(operation) || belongsToAPass(operation))
        return;
    const QFileInfo item(operation.path());
    // A folder's own operation sends no contents; its files are counted one by one.
    if (item.isDir() && !item.isSymLink())
        return;
    const QString set = backupSetOf(operation.path());
    if (set.isEmpty())
        return;
    // size() would give the size of a link's target, which was not sent. A file deleted since its
    // upload counts as one item of 0 bytes.
    const qint64 size = item.isSymLink() ? 0 : item.size();
    QMutexLocker lock(&m_mutex);
    auto session = m_sessions.find(set);
    if (session == m_sessions.end()) {
        session = m_sessions.insert(set, BackupSetData());
        // Called with the lock held, so newSessionId must not call back into this object.
        session->setBackupset_session_id(m_dependencies.newSessionId());
        session->setBackupset_path(set);
    }
    session->setAdded_or_modified(session->added_or_modified() + 1);
    session->setDiffsize(session->diffsize() + size);
    // The scanned totals grow with the sent ones: files of 100 and 50 bytes give 2 items and 150
    // bytes in both.
    session->setTotal_scanned_files(session->total_scanned_files() + 1);
    session->setTotal_scanned_size(session->total_scanned_size() + size);
}

void EventSessionRecorder::queueEmptied()
{
    QHash<QString, BackupSetData> sessions;
    {
        QMutexLocker lock(&m_mutex);
        // Swapping empties the map at once, so saving needs no lock and a file completed meanwhile
        // opens a new session.
        sessions.swap(m_sessions);
    }
    const QDateTime now = m_dependencies.now();
    for (BackupSetData& session : sessions) {
        session.setBackupset_completed_date(now);
        QV_LOG("Writing the session of changes followed in %s: %lld items, %lld bytes, %s",
               qPrintable(session.backupset_path()), static_cast<long long>(session.added_or_modified()),
               static_cast<long long>(session.diffsize()), qPrintable(session.backupset_session_id()));
        m_dependencies.save(session);
    }
}
