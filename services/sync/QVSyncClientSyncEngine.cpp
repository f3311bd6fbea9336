#include "services/sync/QVSyncClientSyncEngine.h"

#include "services/sync/QSyncConfig.h"

#include "core/client/QVSyncClient.h"
#include "core/net/QVQuarnAPIRequestManager.h"
#include "core/server/QSSRemoteServer.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/paths/PathContainment.h"

namespace {

// The server client as the service's start configures it, with the
// configuration as the source of every request's credentials.
std::shared_ptr<QSSRemoteServer> makeServer(QSyncConfig& config)
{
    const QSyncConfig::Settings settings = config.settings();
    auto server = std::make_shared<QSSRemoteServer>();
    server->setAPIURL(config.apiURL());
    server->networkRequestManager().setUserAgent(config.userAgent());
    server->setUseSSL(settings.useSSL);
    server->setResumable(settings.useResumable);
    server->setGzip(settings.useGzip);
    server->setDebugLog(settings.debugLog);
    // The configuration lives as long as the process; the server does not own it.
    server->setDelegate(std::shared_ptr<QSSRemoteServerParametersDelegate>(&config, [](auto*) {}));
    return server;
}

bool concerns(const QVSyncOperation& operation, const QString& folder)
{
    const auto inside = [&](const QString& path) { return !path.isEmpty() && platform::paths::isAtOrBelow(path, folder); };
    return inside(operation.path()) || inside(operation.additionalPath());
}

} // namespace

std::unique_ptr<QVSyncClientSyncEngine> QVSyncClientSyncEngine::create(QSyncConfig& config,
                                                                       QVSyncClientDelegate& delegate)
{
    const QSyncConfig::Settings settings = config.settings();
    std::shared_ptr<QSSRemoteServer> server = makeServer(config);
    auto client = std::make_unique<QVSyncClient>(server, QString(), false, settings.useSSL);
    client->setUploadMaxParallel(settings.maxParallelUpload);
    client->setDownloadMaxParallel(settings.maxParallelDownload);
    client->setChunkSize(settings.chunkSize);
    client->setSSL(settings.useSSL);
    client->setDebugLog(settings.debugLog);
    client->setDelegate(&delegate);
    return std::make_unique<QVSyncClientSyncEngine>(std::move(server), std::move(client));
}

QVSyncClientSyncEngine::QVSyncClientSyncEngine(std::shared_ptr<QSSRemoteServer> server,
                                               std::unique_ptr<QVSyncClient> client)
    : m_server(std::move(server)), m_client(std::move(client))
{
}

QVSyncClientSyncEngine::~QVSyncClientSyncEngine() = default;

void QVSyncClientSyncEngine::suspend() { m_client->suspend(); }
void QVSyncClientSyncEngine::resume() { m_client->resume(); }

void QVSyncClientSyncEngine::setDebugLog(bool debugLog)
{
    m_server->setDebugLog(debugLog);
    m_client->setDebugLog(debugLog);
}

void QVSyncClientSyncEngine::scheduleSync(const std::shared_ptr<QVSyncOperation>& operation)
{
    m_client->scheduleSync(operation);
}

void QVSyncClientSyncEngine::cancelOperationsAtOrBelow(const QString& folder)
{
    for (const auto& operation : m_client->operationQueue()->syncOperations()) {
        if (concerns(*operation, folder)) {
            operation->cancel();
            continue;
        }
        for (const auto& child : operation->suboperations(true)) {
            if (concerns(*child, folder))
                child->cancel();
        }
    }
}

std::vector<std::shared_ptr<QVSyncOperation>> QVSyncClientSyncEngine::pendingOperations() const
{
    return m_client->operationQueue()->syncOperations();
}

void QVSyncClientSyncEngine::addLocalExclusionPath(const QString& path) { m_client->addLocalExclusionPath(path); }
void QVSyncClientSyncEngine::addRemoteExclusionPath(const QString& path) { m_client->addRemoteExclusionPath(path); }
void QVSyncClientSyncEngine::removeLocalExclusionPath(const QString& path) { m_client->removeLocalExclusionPath(path); }
void QVSyncClientSyncEngine::removeRemoteExclusionPath(const QString& path) { m_client->removeRemoteExclusionPath(path); }

bool QVSyncClientSyncEngine::isLocalPathExcluded(const QString& path, bool* canStopExclusion)
{
    return m_client->isLocalPathExcluded(path, canStopExclusion);
}

bool QVSyncClientSyncEngine::isRemotePathExcluded(const QString& path, bool* canStopExclusion)
{
    return m_client->isRemotePathExcluded(path, canStopExclusion);
}

// Scheduling no operation makes the client load its remote snapshot and start polling.
void QVSyncClientSyncEngine::loadRemoteSnapshot() { m_client->scheduleSync(nullptr); }
void QVSyncClientSyncEngine::cancelRemoteSnapshotWaits() { m_client->cancelRemoteSnapshotWaits(); }

std::unique_ptr<DirSnapshot> QVSyncClientSyncEngine::copyCurrentSnapshotForDestination()
{
    return m_client->copyCurrentSnapshotForDestination();
}

QVariantMap QVSyncClientSyncEngine::attributesOfItemAtPath(const QString& remotePath)
{
    return m_client->attributesOfItemAtPath(remotePath);
}

void QVSyncClientSyncEngine::setFSEventStreamOnPaths(const QStringList& paths) { m_client->setFSEventStreamOnPaths(paths); }
void QVSyncClientSyncEngine::addFSEventStreamOnPath(const QString& path) { m_client->addFSEventStreamOnPath(path); }
void QVSyncClientSyncEngine::removeFSEventStreamOnPath(const QString& path) { m_client->removeFSEventStreamOnPath(path); }

void QVSyncClientSyncEngine::setMtimeOfFile(const QString& localPath, double mtime) { m_client->setMtimeOfFile(localPath, mtime); }
void QVSyncClientSyncEngine::deleteMTimeOfFile(const QString& localPath) { m_client->deleteMTimeOfFile(localPath); }

void QVSyncClientSyncEngine::updatePathOfFileInMTimeTable(const QString& oldPath, const QString& newPath)
{
    m_client->updatePathOfFileInMTimeTable(oldPath, newPath);
}
