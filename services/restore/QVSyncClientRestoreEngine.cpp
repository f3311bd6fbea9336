#include "services/restore/QVSyncClientRestoreEngine.h"

#include "services/restore/QNeoRestoreConfig.h"

#include "core/client/QVSyncClient.h"
#include "core/net/QVQuarnAPIRequestManager.h"
#include "core/server/QSSRemoteServer.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/sync/QVSyncOperation.h"

namespace {

// The engine's database of modification times: a restore keeps none.
const QString kNoDatabase;
constexpr bool kBackupMode = true;
constexpr bool kRestoreType = true;

std::shared_ptr<QSSRemoteServer> makeServer(QNeoRestoreConfig& config)
{
    auto server = std::make_shared<QSSRemoteServer>();
    server->setAPIURL(config.apiURL());
    server->networkRequestManager().setUserAgent(config.userAgent());
    server->setUseSSL(config.useSSL());
    // The configuration lives as long as the process; the server does not own it.
    server->setDelegate(std::shared_ptr<QSSRemoteServerParametersDelegate>(&config, [](auto*) {}));
    return server;
}

} // namespace

std::unique_ptr<QVSyncClientRestoreEngine> QVSyncClientRestoreEngine::create(QNeoRestoreConfig& config,
                                                                             QVSyncClientDelegate& delegate)
{
    std::shared_ptr<QSSRemoteServer> server = makeServer(config);
    auto client = std::make_unique<QVSyncClient>(server, kNoDatabase, kBackupMode, config.useSSL());
    client->setBackupType(kRestoreType);
    client->setUploadMaxParallel(config.maxParallelUpload());
    client->setDownloadMaxParallel(config.maxParallelDownload());
    client->setChunkSize(config.chunkSize());
    client->setDelegate(&delegate);
    return std::make_unique<QVSyncClientRestoreEngine>(std::move(server), std::move(client));
}

QVSyncClientRestoreEngine::QVSyncClientRestoreEngine(std::shared_ptr<QSSRemoteServer> server,
                                                     std::unique_ptr<QVSyncClient> client)
    : m_server(std::move(server)), m_client(std::move(client))
{
}

QVSyncClientRestoreEngine::~QVSyncClientRestoreEngine() = default;

void QVSyncClientRestoreEngine::scheduleSync(const OperationPtr& operation) { m_client->scheduleSync(operation); }

std::vector<QRestoreEngine::OperationPtr> QVSyncClientRestoreEngine::allPendingOperations() const
{
    std::vector<OperationPtr> pending;
    for (const OperationPtr& operation : m_client->operationQueue()->syncOperations()) {
        pending.push_back(operation);
        for (const OperationPtr& child : operation->suboperations(true))
            pending.push_back(child);
    }
    return pending;
}

bool QVSyncClientRestoreEngine::isLocalPathExcluded(const QString& path, bool* canStopExclusion)
{
    return m_client->isLocalPathExcluded(path, canStopExclusion);
}

bool QVSyncClientRestoreEngine::isRemotePathExcluded(const QString& path, bool* canStopExclusion)
{
    return m_client->isRemotePathExcluded(path, canStopExclusion);
}

// Scheduling no operation makes the client load or fetch its remote snapshot.
void QVSyncClientRestoreEngine::loadRemoteSnapshot() { m_client->scheduleSync(nullptr); }
void QVSyncClientRestoreEngine::cancelRemoteSnapshotWaits() { m_client->cancelRemoteSnapshotWaits(); }

std::unique_ptr<DirSnapshot> QVSyncClientRestoreEngine::copyCurrentSnapshotForDestination()
{
    return m_client->copyCurrentSnapshotForDestination();
}

QVariantMap QVSyncClientRestoreEngine::attributesOfItemAtPath(const QString& remotePath)
{
    return m_client->attributesOfItemAtPath(remotePath);
}

QString QVSyncClientRestoreEngine::alternativeFilename(const QString& name, qint32 iteration)
{
    return m_client->alternativeFilename(name, iteration);
}
