#pragma once

#include "services/common/ServiceEngine.h"

#include <QStringList>

// What the services that follow local folders ask of their sync engine
// besides the common part: suspending it, changing its exclusions and the
// paths whose file-system events it follows.
class WatchingServiceEngine : public ServiceEngine {
public:
    virtual void suspend() = 0;
    virtual void resume() = 0;
    virtual void setDebugLog(bool debugLog) = 0;

    virtual void addLocalExclusionPath(const QString& path) = 0;
    virtual void addRemoteExclusionPath(const QString& path) = 0;
    virtual void removeLocalExclusionPath(const QString& path) = 0;
    virtual void removeRemoteExclusionPath(const QString& path) = 0;

    virtual void setFSEventStreamOnPaths(const QStringList& paths) = 0;
    // Watches one more path (nothing when it is watched already), or stops watching exactly that path.
    virtual void addFSEventStreamOnPath(const QString& path) = 0;
    virtual void removeFSEventStreamOnPath(const QString& path) = 0;
};
