#pragma once

#include "services/common/ServiceEngine.h"

#include "core/client/QVSyncClient.h"
#include "core/server/QSSRemoteServer.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/sync/QVSyncOperation.h"

#include <memory>
#include <type_traits>

// The sync client behind a service's engine seam: the parts every service
// shares, each passed straight to the client. Seam is the service's own
// seam, a ServiceEngine; the service's engine class derives from this and
// adds the rest.
template <class Seam>
class SyncClientServiceEngine : public Seam {
    static_assert(std::is_base_of_v<ServiceEngine, Seam>);

public:
    using OperationPtr = ServiceEngine::OperationPtr;

    SyncClientServiceEngine(std::shared_ptr<QSSRemoteServer> server, std::unique_ptr<QVSyncClient> client)
        : m_server(std::move(server)), m_client(std::move(client))
    {
    }

    void scheduleSync(const OperationPtr& operation) override { m_client->scheduleSync(operation); }

    bool isLocalPathExcluded(const QString& path, bool* canStopExclusion) override
    {
        return m_client->isLocalPathExcluded(path, canStopExclusion);
    }
    bool isRemotePathExcluded(const QString& path, bool* canStopExclusion) override
    {
        return m_client->isRemotePathExcluded(path, canStopExclusion);
    }

    // Scheduling no operation makes the client load or fetch its remote snapshot first.
    void loadRemoteSnapshot() override { m_client->scheduleSync(nullptr); }
    void cancelRemoteSnapshotWaits() override { m_client->cancelRemoteSnapshotWaits(); }
    std::unique_ptr<DirSnapshot> copyCurrentSnapshotForDestination() override
    {
        return m_client->copyCurrentSnapshotForDestination();
    }
    QVariantMap attributesOfItemAtPath(const QString& remotePath) override
    {
        return m_client->attributesOfItemAtPath(remotePath);
    }
    void readRemoteSnapshot(const std::function<void(const DirSnapshot*)>& reader) override
    {
        m_client->readRemoteSnapshot(reader);
    }
    void stopReports() override { m_client->setDelegate(nullptr); }

protected:
    std::shared_ptr<QSSRemoteServer> m_server;
    std::unique_ptr<QVSyncClient> m_client;
};
