// Operations on remote files: each becomes one engine operation; nothing is
// replied and nothing waits for the result (the completion reaches the
// engine delegate).
#include "services/backup/qbackup_xpc.h"

#include "services/backup/BackupPathArguments.h"
#include "services/backup/QNeoBackupDConfig.h"

#include "services/common/ServiceOperations.h"

#include "core/sync/QVSyncOperation.h"
#include "platform/log/Log.h"

namespace {

QString lastComponent(const QString& path) { return path.section(u'/', -1, -1, QString::SectionSkipEmpty); }

// A folder joined with a name by path components.
QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

} // namespace

void qbackup_xpc::schedule(qint32 type, qint32 direction, const QString& path, const QString& additionalPath,
                           const QVariantMap& options, const std::shared_ptr<QVSyncOperation>& after)
{
    const auto current = engine();
    if (!current)
        return;
    current->scheduleSync(serviceoperations::makeOperation(type, direction, path, additionalPath, options, after));
}

void qbackup_xpc::deleteFileAndAllVersion(const QString& path)
{
    schedule(QVSyncOperation::kTypeDelete, QVSyncOperation::kDirectionUpload, path, {}, {{QStringLiteral("delete_type"), QStringLiteral("all")}});
}

void qbackup_xpc::deleteFile(const QString& path, const QStringList& versionPaths)
{
    QVariantMap options;
    if (!versionPaths.isEmpty())
        options = {{QStringLiteral("delete_type"), QStringLiteral("versions")},
                   {QStringLiteral("versions_paths"), versionPaths}};
    schedule(QVSyncOperation::kTypeDelete, QVSyncOperation::kDirectionUpload, path, {}, options);
}

void qbackup_xpc::restoreFile(const QString& path) { schedule(QVSyncOperation::kTypeRestore, QVSyncOperation::kDirectionUpload, path); }

// Downloads need a destination folder: without one the file would land in
// whatever folder the service happens to run in.
void qbackup_xpc::downloadFile(const QString& path, const QString& directory)
{
    if (directory.isEmpty()) {
        QV_LOG("No folder to download %s into; nothing is done", qPrintable(path));
        return;
    }
    schedule(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionDownload, path, joined(directory, lastComponent(path)));
}

void qbackup_xpc::restoreVersion(const QString& versionPath, const QString& directory, const QString& originalFileName)
{
    if (directory.isEmpty()) {
        QV_LOG("No folder to restore %s into; nothing is done", qPrintable(versionPath));
        return;
    }
    schedule(QVSyncOperation::kTypeFileDownload, QVSyncOperation::kDirectionDownload, versionPath, joined(directory, originalFileName));
}

void qbackup_xpc::unmarkDeletedFile(const QString& path, const QString& original)
{
    const auto current = engine();
    if (!current)
        return;
    const auto undelete = QVSyncOperation::create(QVSyncOperation::kTypeUndelete, QVSyncOperation::kDirectionDownload);
    undelete->setPath(path);
    current->scheduleSync(undelete);
    if (original.isEmpty()) {
        QV_LOG("No folder to download %s into; only its deletion mark is removed", qPrintable(path));
        return;
    }
    // The download starts only once the deletion mark is gone.
    schedule(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionDownload, path, joined(original, lastComponent(path)), {}, undelete);
}

void qbackup_xpc::localSnapshotChanged(const QString& path, bool noRecurs)
{
    // Any process of the user may call: only what is backed up is uploaded.
    if (!path.isEmpty() && !backuppatharguments::acceptPathInSets("localSnapshotChanged", path, m_config.backuppedPaths()))
        return;
    const auto current = engine();
    if (!current)
        return;
    bool canStopExclusion = false;
    if (!path.isEmpty() && current->isLocalPathExcluded(path, &canStopExclusion))
        return;
    // In backup mode the remote path is the local path.
    schedule(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionUpload, path, path, {{QVOperationOptionsOneLevelDiff, noRecurs}});
}
