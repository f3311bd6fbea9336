#pragma once

#include "services/common/SyncClientServiceEngine.h"
#include "services/common/WatchingServiceEngine.h"

// The sync client behind the seam of a service that follows local folders:
// the common part, suspending, exclusions and file-system event paths, each
// passed straight to the client. Seam is a WatchingServiceEngine.
template <class Seam>
class WatchingSyncClientEngine : public SyncClientServiceEngine<Seam> {
    static_assert(std::is_base_of_v<WatchingServiceEngine, Seam>);

public:
    using SyncClientServiceEngine<Seam>::SyncClientServiceEngine;

    void suspend() override { this->m_client->suspend(); }
    void resume() override { this->m_client->resume(); }
    void setDebugLog(bool debugLog) override
    {
        this->m_server->setDebugLog(debugLog);
        this->m_client->setDebugLog(debugLog);
    }

    void addLocalExclusionPath(const QString& path) override { this->m_client->addLocalExclusionPath(path); }
    void addRemoteExclusionPath(const QString& path) override { this->m_client->addRemoteExclusionPath(path); }
    void removeLocalExclusionPath(const QString& path) override { this->m_client->removeLocalExclusionPath(path); }
    void removeRemoteExclusionPath(const QString& path) override { this->m_client->removeRemoteExclusionPath(path); }

    void setFSEventStreamOnPaths(const QStringList& paths) override { this->m_client->setFSEventStreamOnPaths(paths); }
    void addFSEventStreamOnPath(const QString& path) override { this->m_client->addFSEventStreamOnPath(path); }
    void removeFSEventStreamOnPath(const QString& path) override { this->m_client->removeFSEventStreamOnPath(path); }
};
