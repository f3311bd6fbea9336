#include "services/sync/QVSyncClientSyncEngine.h"

#include "services/sync/QSyncConfig.h"

#include "interfaces/SyncContract.h"

#include "core/net/QVQuarnAPIRequestManager.h"
#include "platform/paths/PathContainment.h"
#include "platform/paths/Paths.h"

#include <QRegularExpression>
#include <QSysInfo>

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

// The computer's host name and the start of its device identifier, so that
// two computers with one host name still differ; nothing a file name cannot hold.
QString conflictCopyLabel(QSyncConfig& config)
{
    constexpr qsizetype kDeviceCharacters = 8;
    static const QRegularExpression kNotInLabel(QStringLiteral("[^\\w.-]"), QRegularExpression::UseUnicodePropertiesOption);
    QString device = config.uuid();
    device.remove(kNotInLabel);
    QString host = QSysInfo::machineHostName();
    host.remove(kNotInLabel);
    device = device.left(kDeviceCharacters);
    return host.isEmpty() ? device : device.isEmpty() ? host : host + u'-' + device;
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
    const QString records = platform::paths::applicationSupport() + u'/' + synccontract::kDataFolder + u'/'
                            + synccontract::kTransferRecordsName;
    auto client = std::make_unique<QVSyncClient>(server, records, false, settings.useSSL);
    client->setUploadMaxParallel(settings.maxParallelUpload);
    client->setDownloadMaxParallel(settings.maxParallelDownload);
    client->setChunkSize(settings.chunkSize);
    client->setSSL(settings.useSSL);
    client->setDebugLog(settings.debugLog);
    client->setDelegate(&delegate);
    client->setConflictCopyLabel(conflictCopyLabel(config));
    return std::make_unique<QVSyncClientSyncEngine>(std::move(server), std::move(client));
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

void QVSyncClientSyncEngine::setMtimeOfFile(const QString& localPath, double mtime, const QString& digest,
                                            const std::optional<FileStamp>& stamp)
{
    m_client->setMtimeOfFile(localPath, mtime, digest, stamp);
}
void QVSyncClientSyncEngine::deleteMTimeOfFile(const QString& localPath) { m_client->deleteMTimeOfFile(localPath); }

// The service moves an item's records with everything below it: a folder
// stores a time of its own at each transfer, and the engine's move of such a
// row alone would leave the records of its files (their digests, which tell
// an edit that kept a file's size and time) under the old name.
void QVSyncClientSyncEngine::updatePathOfFileInMTimeTable(const QString& oldPath, const QString& newPath)
{
    m_client->updatePathsAtOrBelowInMTimeTable(oldPath, newPath);
}
