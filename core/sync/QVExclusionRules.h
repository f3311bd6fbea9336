#pragma once

#include <QString>
#include <QStringList>

// The items the engine leaves alone, on each side. Called from any thread.
class QVExclusionRules {
public:
    virtual ~QVExclusionRules() = default;

    virtual QStringList localExclusionsPaths() = 0;
    virtual QStringList remoteExclusionsPaths() = 0;
    // canStopExclusion: set when the path is itself an excluded entry (not only below one).
    virtual bool isRemotePathExcluded(const QString& path, bool* canStopExclusion) = 0;
    virtual bool isLocalPathExcluded(const QString& path, bool* canStopExclusion) = 0;
};
