/*
 * Sets up a server client and a sync client from the restore settings and answers the service's
 * questions about the operation queue. create() reads the address, limits and chunk size once; a
 * later reload() of the settings is not passed on here.
 */
#include "services/restore/QVSyncClientRestoreEngine.h"

#include "services/restore/QNeoRestoreConfig.h"

#include "core/net/QVQuarnAPIRequestManager.h"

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
    // Passed by address without ownership, so the delegate must stay alive for as long as the
    // client may call it.
    client->setDelegate(&delegate);
    // The client was given the server above, so this last use can move the local pointer and the
    // engine shares the same server.
    return std::make_unique<QVSyncClientRestoreEngine>(std::move(server), std::move(client));
}

// Each parent comes before its descendants: a queue of A, with children A1 and A2, and then B
// gives A, A1, A2, B. An empty queue gives an empty vector.
std::vector<ServiceEngine::OperationPtr> QVSyncClientRestoreEngine::allPendingOperations() const
{
    std::vector<OperationPtr> pending;
    for (const OperationPtr& operation : m_client->operationQueue()->syncOperations()) {
        pending.push_back(operation);
        for (const OperationPtr& child : operation->suboperations(true))
            pending.push_back(child);
    }
    return pending;
}

QString QVSyncClientRestoreEngine::alternativeFilename(const QString& name, qint32 iteration)
{
    return m_client->alternativeFilename(name, iteration);
}
