// Local changes: a changed local folder becomes uploads. Three kinds of
// folder are told apart by the path: the uploading folder (each item says
// where it goes), a sync folder (mapped to its remote folder) and the cache
// folder (copies of remote files, going back where they came from).
#include "services/sync/qsync_xpc.h"


#include "core/sync/QVSyncOperation.h"
#include "core/util/StringAdditions.h"
#include "platform/log/Log.h"
#include "platform/paths/PathContainment.h"

void qsync_xpc::localSnapshotChanged(const QString& path, bool noRecurs)
{
    handleLocalChange(path.isEmpty() ? std::nullopt : std::optional<QString>(path), noRecurs);
}

// Folder tests compare the standardised path by whole components, so that
// neither a sibling whose name extends a folder's nor a ".." leads elsewhere.
void qsync_xpc::handleLocalChange(const std::optional<QString>& path, bool noRecurs)
{
    const std::optional<QString> standardized = path ? std::optional<QString>(standardizedPath(*path)) : std::nullopt;
    if (standardized && platform::paths::isAtOrBelow(*standardized, m_uploadingDir))
        handleUploadingFolderChange(*standardized);
    else
        handleSyncedOrCachedFolderChange(standardized, noRecurs);
}

// Every item of the folder goes up to the destination it carries and is
// removed here once it is there; the conflict question is the engine's.
void qsync_xpc::handleUploadingFolderChange(const QString& folder)
{
    const auto current = engine();
    const auto excluded = [&current](const QString& name) {
        return current && current->isLocalPathExcluded(name, nullptr);
    };
    for (const auto& upload : m_moveIn.uploadsOfFolder(folder, excluded))
        schedule(upload);
}

void qsync_xpc::handleSyncedOrCachedFolderChange(const std::optional<QString>& path, bool noRecurs)
{
    QString remotePath = path ? remotePathOfLocalSyncPath(*path) : QString();
    const auto current = engine();
    bool basePathOfExclusion = false;
    if (current && !remotePath.isEmpty() && current->isRemotePathExcluded(remotePath, &basePathOfExclusion))
        return;
    QV_LOG("Local snapshot changed in %s", qPrintable(path.value_or(QString())));
    const bool inCache = path && platform::paths::isAtOrBelow(*path, m_cacheDir);
    if (remotePath.isEmpty()) {
        if (!inCache)
            return;
        remotePath = pathRelativeToPath(*path, m_cacheDir);
    }
    auto upload = QVSyncOperation::create(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionUpload);
    upload->setPath(*path);
    upload->setAdditionalPath(remotePath);
    upload->setPreferredConfilctReolutionMode(QVSyncOperation::kConflictModeNewerWins);
    // A copy missing from the cache folder was only never fetched: no remote deletions from there.
    upload->setOptions({{QVOperationOptionsDeleteInTranfer, !inCache}, {QVOperationOptionsOneLevelDiff, noRecurs}});
    schedule(upload);
}
