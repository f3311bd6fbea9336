// Server jobs and the remote snapshot: submit a named job, ask for its state until it has
// finished or failed (a bounded, cancellable wait), and turn a finished snapshot job's result
// (Base64 of a gzip-compressed text snapshot) into a DirSnapshot.
#include "core/server/QSSRemoteServer.h"

#include "core/net/QVCancellation.h"
#include "core/net/QVClock.h"
#include "core/net/QVQuarnAPIRequestManager.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/util/FileUtilities.h"
#include "core/util/StringAdditions.h"
#include "interfaces/BackupContract.h"
#include "interfaces/SyncContract.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>
#include <mutex>

#include <unistd.h>

namespace {

const QString kSubmitJobPath = QStringLiteral("api/2/qss/submit_job");
const QString kJobStatusPath = QStringLiteral("api/2/qss/job_status");
const QString kJobNameKey = QStringLiteral("job_name");
const QString kJobStatusKey = QStringLiteral("job_status");
const QString kJobResultKey = QStringLiteral("job_result");
const QString kBodyKey = QStringLiteral("body");
const QString kStatusKey = QStringLiteral("status");
const QString kSuccessStatus = QStringLiteral("success");
const QString kDirPathKey = QStringLiteral("dirpath");
const QString kGzipSuffix = QStringLiteral(".gz");
const QString kSnapshotRoot = QStringLiteral("/");
// Cached remote snapshots in the owner's folder all begin so ("remote_snap__", "remote_snap",
// "remote_snap.db" and its companions); nothing else there is touched when a job fails.
const QString kSnapshotCachePrefix = backupcontract::kRemoteSnapshotName;
const QString kSnapshotCacheName = backupcontract::kRemoteSnapshotDownloadName;

// What a snapshot may inflate to. Text listings compress about 1:8, and even
// thousands of items deep in one long path (the server's paths end at 1023
// bytes) stay below 1:250; a gzip bomb reaches 1:1000. Small listings get a
// fixed allowance, so no real one is ever refused for its ratio alone.
constexpr qint64 kSnapshotInflationLimit = 256;
constexpr qint64 kSnapshotSizeAllowance = 16 * 1024 * 1024;

constexpr quint64 kHTTPServiceUnavailable = 503;
constexpr quint64 kHTTPAccountMaintenance = 490;
// The backup service's snapshot job may take long to answer; other job states answer quickly.
constexpr double kBackupSnapshotStatusTimeout = 1800;
constexpr double kJobStatusTimeout = 30;
// Base64 of a gzipped listing of several million items.
constexpr qint64 kMaximumJobStatusReplySize = 512LL * 1024 * 1024;

enum JobState : qint32 {
    kJobRequestFailed = -1,
    kJobFinished = 2,
    kJobFailed = 3,
};

std::optional<QVariantMap> acceptedBody(const QVNetworkResponsePtr& response)
{
    const QVariant body = response ? response->responseObject().toMap().value(kBodyKey) : QVariant();
    if (body.typeId() != QMetaType::QVariantMap || body.toMap().value(kStatusKey).toString() != kSuccessStatus)
        return std::nullopt;
    return body.toMap();
}

qint64 snapshotSizeLimit(qint64 compressedSize)
{
    return std::max(kSnapshotSizeAllowance, compressedSize * kSnapshotInflationLimit);
}

void logRefusal(const QVNetworkResponsePtr& response)
{
    const quint64 statusCode = response ? response->statusCode() : 0;
    if (statusCode == kHTTPServiceUnavailable || statusCode == kHTTPAccountMaintenance) {
        QV_LOG("Service is in maintenance");
        return;
    }
    const QVariant body = response ? response->responseObject().toMap().value(kBodyKey) : QVariant();
    const QByteArray bodyText = QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact);
    // An empty body says nothing: say what was missing instead.
    QV_LOG("result error (%lu) : %s", static_cast<unsigned long>(statusCode),
           bodyText.isEmpty() ? qUtf8Printable(QSSRemoteServer::refusalReason(response)) : bodyText.constData());
}

} // namespace

// The two forms of the remote snapshot, chosen by the owner's service type.
struct QSSRemoteServer::SnapshotJobForm {
    bool backup;
    QString jobName;
    // The temporary file is this prefix, a unique part and ".gz", in this user's private folder.
    QString temporaryPrefix;
    QString snapshotType;
    QString cacheFolderName;
    const char* downloadingLine;

    static SnapshotJobForm forServiceType(const QString& serviceType)
    {
        if (serviceType == kBackupServiceType)
            return {true, QStringLiteral("snapshot_qbackupd"), QStringLiteral("qbx"),
                    QStringLiteral("backup"), backupcontract::kDataFolder, "backup remote_snap downloading ......"};
        return {false, QStringLiteral("snapshot_qdisk"), QStringLiteral("qsx"), QStringLiteral("sync"),
                synccontract::kDataFolder, "QSync remote_snap downloading ......"};
    }

    QString cacheFolder() const { return QDir(platform::paths::applicationSupport()).filePath(cacheFolderName); }

    // What a failed job clears: every cached snapshot of the backup form. The
    // sync form asks for one folder's tree, and a folder gone from the server
    // fails its job; the sync service's own cache ("remote_snap.db" and its
    // SQLite companions) follows the change list under the service's queue and
    // holds the cursor and the fetches still due, so it is the service's to
    // drop: removed under its open connection, it would lose both.
    bool clearsOnFailure(const QString& fileName) const
    {
        static const QString database = synccontract::kRemoteSnapshotName + synccontract::kDatabaseSuffix;
        return backup || (fileName != database && !fileName.startsWith(database + QLatin1Char('-')));
    }
};

// ---- Jobs --------------------------------------------------------------------------------------

bool QSSRemoteServer::submitJob(const QString& jobName, const QVariantMap& arguments)
{
    QVariantMap parameters = arguments;
    parameters.insert(kJobNameKey, jobName);
    const QVNetworkResponsePtr response = send(networkPOSTRequestWithPath(
        kSubmitJobPath, QVNetworkRequestManager::kFormContentType, std::nullopt, parameters));
    if (acceptedBody(response))
        return true;
    logRefusal(response);
    return false;
}

qint32 QSSRemoteServer::getJobStatus(const QString& jobName, QVariant* result)
{
    bool answered = false;
    return requestJobStatus(jobName, result, &answered);
}

qint32 QSSRemoteServer::requestJobStatus(const QString& jobName, QVariant* result, bool* answered)
{
    QV_LOG("Getting job status... ");
    const QVariantMap parameters = parametersWithObjectsAndKeys(QSSParameterList {{jobName, kJobNameKey}});
    const QVNetworkRequestPtr request =
        networkPOSTRequestWithPath(kJobStatusPath, QVNetworkRequestManager::kFormContentType, std::nullopt, parameters);
    const bool backupSnapshot = jobName == SnapshotJobForm::forServiceType(kBackupServiceType).jobName;
    request->setTimeout(backupSnapshot ? kBackupSnapshotStatusTimeout : kJobStatusTimeout);
    // A finished snapshot job carries the whole tree.
    request->setMaximumResponseSize(kMaximumJobStatusReplySize);
    const QVNetworkResponsePtr response = send(request);
    *answered = response && !response->error();
    if (!response)
        return kJobRequestFailed;
    const std::optional<QVariantMap> body = acceptedBody(response);
    if (!body) {
        logRefusal(response);
        return kJobRequestFailed;
    }
    if (result)
        *result = body->value(kJobResultKey);
    const QVariant state = body->value(kJobStatusKey);
    QV_LOG("Job status result: %s", qUtf8Printable(state.toString()));
    return state.toInt();
}

// Asks for the job's state until it has finished or failed. False when the wait was cancelled
// or reached the poll limit without an end; unfinished states and refused requests are asked
// again. A request that reaches no server (already retried by the request layer) ends the wait,
// so a caller with no reachable server is not held for the whole poll limit: it retries on its
// own schedule.
bool QSSRemoteServer::waitForJob(const QString& jobName, QVariant* result, qint32* state)
{
    std::shared_ptr<QVCancellation> cancellation;
    int limit = 0;
    {
        std::lock_guard lock(m_mutex);
        cancellation = m_jobCancellation;
        limit = m_jobPollLimit;
    }
    const std::shared_ptr<QVClock> clock = networkRequestManager().clock();
    for (int round = 1;; ++round) {
        if (cancellation->isCancelled()) {
            QV_LOG("Waiting for job %s was cancelled.", qUtf8Printable(jobName));
            return false;
        }
        bool answered = false;
        *state = requestJobStatus(jobName, result, &answered);
        if (*state == kJobFinished || *state == kJobFailed)
            return true;
        if (!answered) {
            QV_LOG("No server answered the state request of job %s; giving up.", qUtf8Printable(jobName));
            return false;
        }
        if (round >= limit) {
            QV_LOG("Job %s did not end after %d state requests; giving up.", qUtf8Printable(jobName), round);
            return false;
        }
        clock->sleep(kJobPollInterval, *cancellation);
    }
}

// ---- Remote snapshot ---------------------------------------------------------------------------

std::unique_ptr<DirSnapshot> QSSRemoteServer::snapshotForPath(const QString& path, const QVariantMap&)
{
    // The server keeps one result per job name and account: two requests of
    // this process at once would take each other's answer.
    static std::mutex oneAtATime;
    const std::lock_guard lock(oneAtATime);
    const SnapshotJobForm form = SnapshotJobForm::forServiceType(ownerServiceType());
    if (!form.backup
        && !submitJob(form.jobName, parametersWithObjectsAndKeys(QSSParameterList {{path, kDirPathKey}})))
        return nullptr;

    QVariant result;
    qint32 state = 0;
    if (!waitForJob(form.jobName, &result, &state))
        return nullptr;
    if (state == kJobFinished) {
        QV_LOG("remote_snap res is 2 ");
        QV_LOG("%s", form.downloadingLine);
        return loadSnapshotResult(result, form);
    }

    clearSnapshotCache(form);
    if (form.backup && submitJob(form.jobName, parametersWithObjectsAndKeys(QSSParameterList {{path, kDirPathKey}})))
        QV_LOG("Sent new snapshot request ...");
    return nullptr;
}

std::unique_ptr<DirSnapshot> QSSRemoteServer::loadSnapshotResult(const QVariant& result, const SnapshotJobForm& form)
{
    QString compressedPath;
    const int descriptor = platform::paths::createPrivateTemporaryFile(form.temporaryPrefix, kGzipSuffix, &compressedPath);
    auto file = std::make_unique<QFile>();
    if (descriptor < 0 || !file->open(descriptor, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        QV_LOG("Could not create a temporary file for the remote snapshot.");
        if (descriptor >= 0) {
            ::close(descriptor);
            QFile::remove(compressedPath);
        }
        return nullptr;
    }
    const QByteArray compressed = dataByDecodingFromBase64(result.toString());
    const bool written = file->resize(0) && file->write(compressed) == compressed.size() && file->flush();
    file.reset();
    if (!written) {
        QV_LOG("Could not write the remote snapshot to %s", qUtf8Printable(compressedPath));
        QFile::remove(compressedPath);
        return nullptr;
    }

    const QString snapshotPath = compressedPath.chopped(kGzipSuffix.size());
    if (!gunzipItemAtPath(compressedPath, snapshotSizeLimit(compressed.size()))) {
        QV_LOG("Could not decompress the remote snapshot.");
        QFile::remove(compressedPath);
        QFile::remove(snapshotPath);
        return nullptr;
    }

    // The loader refuses records that do not parse or name unsafe paths.
    auto snapshot = std::make_unique<DirSnapshot>(
        DirSnapshot::directorySnapshotWithContentsOfFile(snapshotPath, kSnapshotRoot, form.snapshotType));
    // Only a snapshot that loaded becomes the cached one.
    if (snapshot->loaded())
        QFile::rename(snapshotPath, QDir(form.cacheFolder()).filePath(kSnapshotCacheName));
    if (QFileInfo::exists(snapshotPath))
        QFile::remove(snapshotPath);
    if (!snapshot->loaded()) {
        QV_LOG("The remote snapshot could not be read.");
        return nullptr;
    }
    return snapshot;
}

void QSSRemoteServer::clearSnapshotCache(const SnapshotJobForm& form)
{
    const QFileInfoList entries = QDir(form.cacheFolder())
                                      .entryInfoList({kSnapshotCachePrefix + QLatin1Char('*')},
                                                     QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (!form.clearsOnFailure(entry.fileName()))
            continue;
        QFile item(entry.absoluteFilePath());
        if (!item.remove())
            QV_LOG("Removing file failed %s error %s", qUtf8Printable(entry.absoluteFilePath()),
                   qUtf8Printable(item.errorString()));
    }
}
