/*
 * Builds the sync client that carries backup transfers and answers the service's engine calls by
 * passing them on to it. create() makes the server client from the configuration first, because
 * the sync client is constructed with it, and the engine then keeps both. After that the calls are
 * thin: transfers, limits and snapshot questions go to the sync client or its operation queue,
 * while remoteFileExists() asks the server client directly.
 */
#include "services/backup/QVSyncClientBackupEngine.h"

#include "services/backup/QNeoBackupDConfig.h"

#include "core/net/QVQuarnAPIRequestManager.h"

namespace {

// The server client as start-up configures it: the credentials known now
// (none is fetched here), then the configuration as the source of every
// request's parameters from then on.
std::shared_ptr<QSSRemoteServer> makeServer(QNeoBackupDConfig& config, bool debugLog)
{
    auto server = std::make_shared<QSSRemoteServer>();
    server->setAPIURL(config.apiUrl());
    // A credential that is not stored yet becomes a null string instead of stopping the set-up, so
    // the client can be built before the credentials exist.
    server->setUsername(config.storedUsername().value_or(QString()));
    server->setAuthToken(config.storedAuthToken().value_or(QString()));
    server->setUuid(config.storedUuid().value_or(QString()));
    server->networkRequestManager().setUserAgent(config.userAgent());
    server->setUseSSL(config.useSSL());
    server->setResumable(config.useResumable());
    server->setGzip(config.useGzip());
    server->setDebugLog(debugLog);
    server->setUploadTimeout(double(config.uploadTimeout()));
    // The configuration lives as long as the process; the server does not own it.
    server->setDelegate(std::shared_ptr<QSSRemoteServerParametersDelegate>(&config, [](auto*) {}));
    return server;
}

QVariantMap describe(const QVSyncOperation& operation)
{
    return {{QStringLiteral("type"), operation.type()},
            {QStringLiteral("direction"), operation.direction()},
            {QStringLiteral("path"), operation.path()},
            {QStringLiteral("additionalPath"), operation.additionalPath()}};
}

} // namespace

std::unique_ptr<QVSyncClientBackupEngine> QVSyncClientBackupEngine::create(QNeoBackupDConfig& config,
                                                                           QVSyncClientDelegate& delegate,
                                                                           bool debugLog)
{
    std::shared_ptr<QSSRemoteServer> server = makeServer(config, debugLog);
    auto client = std::make_unique<QVSyncClient>(server, QString(), true, config.useSSL());
    client->setUploadMaxParallel(config.maxParallelUpload());
    client->setDownloadMaxParallel(config.maxParallelDownload());
    client->setChunkSize(quint64(config.chunkSize()));
    client->setInLoop(config.loopPathsInDevices());
    client->setSSL(config.useSSL());
    client->setDebugLog(debugLog);
    // A new client starts with scans on; setSkipScan() can change this later through the engine.
    client->setSkipScan(false);
    // Handed over as a plain address, so the caller keeps the delegate alive for as long as the
    // client may report to it.
    client->setDelegate(&delegate);
    // The server is moved from only here, after the client was built with it. Moving it earlier
    // would hand the client an empty pointer.
    return std::make_unique<QVSyncClientBackupEngine>(std::move(server), std::move(client));
}

bool QVSyncClientBackupEngine::isSuspended() const { return m_client->isSuspended(); }
quint64 QVSyncClientBackupEngine::preferredChunkSize() const { return m_client->preferredChunkSize(nullptr); }

void QVSyncClientBackupEngine::setUploadMaxParallel(qint64 count) { m_client->setUploadMaxParallel(count); }
void QVSyncClientBackupEngine::setSkipScan(bool skip) { m_client->setSkipScan(skip); }

void QVSyncClientBackupEngine::endOperations() { m_client->endOperations(); }

bool QVSyncClientBackupEngine::waitUntilAllOperationsAreFinished(std::chrono::milliseconds timeout)
{
    return m_client->operationQueue()->waitUntilAllOperationsAreFinished(timeout);
}

void QVSyncClientBackupEngine::cancelOperationForPath(const QString& path)
{
    // The queue may hold no operation for the path, for example because the transfer has ended in
    // the meantime; the call then does nothing.
    if (const auto operation = m_client->operationQueue()->findOperation(path))
        operation->cancel();
}

QVariantList QVSyncClientBackupEngine::allPendingOperations() const
{
    // Each operation is reduced to a plain map by describe(), so the list can be handed on without
    // keeping the operations alive.
    QVariantList pending;
    for (const auto& operation : m_client->operationQueue()->syncOperations())
        pending << describe(*operation);
    return pending;
}

bool QVSyncClientBackupEngine::remoteFileExists(const QString& remotePath) { return m_server->fileExistsAtPath(remotePath); }
bool QVSyncClientBackupEngine::holdsRemoteSnapshot() { return m_client->hasRemoteSnapshot(); }
