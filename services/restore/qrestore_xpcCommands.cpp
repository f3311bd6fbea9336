// The file commands and the queries of the interface. Each command becomes one
// or two engine operations and returns at once; the client follows them
// through the start and completion notifications.
#include "services/restore/qrestore_xpc.h"

#include "services/common/ServiceOperations.h"
#include "services/restore/QNeoRestoreConfig.h"
#include "services/restore/RestorePaths.h"

#include "core/sync/QVSyncOperation.h"
#include "platform/log/Log.h"

#include <QDir>

namespace {

// updateAfterDelete() spells out this key and the value "versions" as its own literals, so a
// change here must be made there too.
const QString kDeleteTypeKey = QStringLiteral("delete_type");
const QString kVersionsPathsKey = QStringLiteral("versions_paths");
const QString kDeleteTypeAll = QStringLiteral("all");
const QString kDeleteTypeVersions = QStringLiteral("versions");

} // namespace

// Returns the operation so that a caller can pass it as `after` to a following one, as
// unmarkDeletedFile() does. It is already with the engine by then, so its settings must be
// complete before scheduleSync().
std::shared_ptr<QVSyncOperation> qrestore_xpc::schedule(qint32 type, qint32 direction, const QString& path,
                                                        const QString& additionalPath, const QVariantMap& options,
                                                        const std::shared_ptr<QVSyncOperation>& after)
{
    const auto current = engine();
    if (!current)
        return nullptr;
    auto operation = serviceoperations::makeOperation(type, direction, path, additionalPath, options, after);
    current->scheduleSync(operation);
    return operation;
}

// Turns a client's folder and name into a path nothing occupies. For example, "/data/out/" and
// "a.txt" give "/data/out/a.txt" when that is free, while a name such as "../a.txt" is refused
// because it contains a "/".
std::optional<QString> qrestore_xpc::restoreDestination(const QString& directory, const QString& name)
{
    const std::optional<QString> wanted = restorepaths::destinationIn(directory, name);
    if (!wanted) {
        QV_LOG("Refusing to write \"%s\" into %s: not a plain name in an absolute folder", qPrintable(name),
               qPrintable(directory));
        return std::nullopt;
    }
    const auto current = engine();
    // Called only when the wanted path is taken. Without an engine it gives an empty name, which
    // freeDestination() treats as unusable, so the result is nothing.
    const std::optional<QString> free = restorepaths::freeDestination(*wanted, [&](const QString& path, qint32 n) {
        return current ? current->alternativeFilename(path, n) : QString();
    });
    if (!free)
        QV_LOG("No free name beside %s", qPrintable(*wanted));
    else if (*free != *wanted)
        QV_LOG("%s is in the way; keeping it and restoring as %s", qPrintable(*wanted), qPrintable(*free));
    return free;
}

// The file keeps the last component of its remote path: "/docs/a.txt" into "/data/out" aims at
// "/data/out/a.txt". The root "/" passes the first check, but its last component is empty, so
// restoreDestination() refuses it.
void qrestore_xpc::downloadFile(const QString& path, const QString& directory)
{
    if (!restorepaths::isPlainRemotePath(path)) {
        QV_LOG("Refusing to download %s: not a plain remote path", qPrintable(path));
        return;
    }
    if (const std::optional<QString> destination = restoreDestination(directory, restorepaths::lastComponent(path)))
        schedule(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionDownload, path, *destination);
}

// The file is written under originalFileName; the last component of versionPath plays no part in
// the destination.
void qrestore_xpc::restoreVersion(const QString& versionPath, const QString& directory,
                                  const QString& originalFileName)
{
    if (const std::optional<QString> destination = restoreDestination(directory, originalFileName))
        schedule(QVSyncOperation::kTypeFileDownload, QVSyncOperation::kDirectionDownload, versionPath, *destination);
}

// With version paths, only those versions are named in the options; with none, the options stay
// empty. In both cases updateAfterDelete() keeps the item in the snapshot, unless the path's last
// component is "*", which empties the folder instead.
void qrestore_xpc::deleteFile(const QString& path, const QStringList& versionPaths)
{
    QVariantMap options;
    if (!versionPaths.isEmpty())
        options = {{kDeleteTypeKey, kDeleteTypeVersions}, {kVersionsPathsKey, versionPaths}};
    schedule(QVSyncOperation::kTypeDelete, QVSyncOperation::kDirectionUpload, path, {}, options);
}

// The "all" kind is what lets updateAfterDelete() drop the item from the service's snapshot and
// the cached database once the delete has succeeded.
void qrestore_xpc::deleteFileAndAllVersion(const QString& path)
{
    schedule(QVSyncOperation::kTypeDelete, QVSyncOperation::kDirectionUpload, path, {}, {{kDeleteTypeKey, kDeleteTypeAll}});
}

// Passes only the remote path: no local destination is chosen, so restoreDestination() is not
// needed.
void qrestore_xpc::restoreFile(const QString& path)
{
    schedule(QVSyncOperation::kTypeRestore, QVSyncOperation::kDirectionUpload, path);
}

// `original` is used as the destination folder, not as a full file path; the name comes from
// `path`. Two operations are scheduled, the undelete and then a download that depends on it.
void qrestore_xpc::unmarkDeletedFile(const QString& path, const QString& original)
{
    const auto unmark = schedule(QVSyncOperation::kTypeUndelete, QVSyncOperation::kDirectionDownload, path);
    // A null operation means there is no engine, so a download could not be scheduled either.
    if (!unmark || !restorepaths::isPlainRemotePath(path))
        return;
    // The download starts only once the deletion mark is gone.
    if (const std::optional<QString> destination = restoreDestination(original, restorepaths::lastComponent(path)))
        schedule(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionDownload, path, *destination, {}, unmark);
}

void qrestore_xpc::localSnapshotChanged(const QString& path, bool noRecurs)
{
    const auto current = engine();
    if (!current)
        return;
    bool canStopExclusion = false;
    // An empty path skips the exclusion test and is scheduled as it is.
    if (!path.isEmpty() && current->isLocalPathExcluded(path, &canStopExclusion))
        return;
    // In a backup the remote path is the local path.
    schedule(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionUpload, path, path,
             {{QVOperationOptionsOneLevelDiff, noRecurs}});
}

// Queries.
void qrestore_xpc::remoteFileInfo(const QString& path, Reply<QVariantMap> reply)
{
    const auto current = engine();
    // The reply is made in every case, with an empty map for an empty path or a missing engine, so
    // the client is not left waiting.
    reply(path.isEmpty() || !current ? QVariantMap() : current->attributesOfItemAtPath(path));
}

QVariantMap qrestore_xpc::attributeOfUploadingFile(const QString&) { return {}; }

// An empty path or a missing engine counts as not excluded. The engine is not asked then, so
// isBasePathOfExclusion keeps the value the caller gave it; isRemotePathExcluded() works the same
// way.
bool qrestore_xpc::isLocalPathExcluded(const QString& path, bool* isBasePathOfExclusion)
{
    const auto current = engine();
    return !path.isEmpty() && current && current->isLocalPathExcluded(path, isBasePathOfExclusion);
}

bool qrestore_xpc::isRemotePathExcluded(const QString& path, bool* isBasePathOfExclusion)
{
    const auto current = engine();
    return !path.isEmpty() && current && current->isRemotePathExcluded(path, isBasePathOfExclusion);
}

void qrestore_xpc::allPathsInSync(Reply<QVariantMap> reply) { reply(m_config.backuppedPaths()); }
void qrestore_xpc::uploadingDir(Reply<QString> reply) { reply(QString()); }
void qrestore_xpc::cacheDir(Reply<QString> reply) { reply(cacheDirPath()); }

bool qrestore_xpc::isPathBackupped(const QString& path)
{
    // The keys of the map are the backed-up paths. With "/data/docs" among them,
    // "/data/docs/a.txt" matches, but "/data/docs2" does not match through that entry.
    return restorepaths::isAtOrBelowAny(path, m_config.backuppedPaths().keys());
}

QVariantList qrestore_xpc::allPendingOperations()
{
    QVariantList pending;
    // Without an engine the list is simply empty, which a client cannot tell from an idle engine.
    if (const auto current = engine()) {
        for (const auto& operation : current->allPendingOperations())
            pending << operationDictionary(*operation);
    }
    return pending;
}

// The service keeps no version lists.
QVariantList qrestore_xpc::versionsForFileAtPath(const QString&, const QDateTime&) { return {}; }
QVariantMap qrestore_xpc::allVersionsBeforeDate(const QDateTime&) { return {}; }
// Agrees with the empty list that versionsForFileAtPath() gives.
qint64 qrestore_xpc::countVersionsForFileAtPath(const QString&, const QDateTime&) { return 0; }
QVariantMap qrestore_xpc::lastVersionForFileAtPath(const QString&) { return {}; }
