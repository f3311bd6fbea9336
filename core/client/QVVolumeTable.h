#pragma once

#include <QMap>
#include <QString>

#include <mutex>

namespace platform {
struct Volume;
}

// The volumes known to be mounted: volume key (UUID, or the source of a
// network volume) -> mount path. Events from the user's mount folders count
// only for these. Owns its lock; every function is safe from any thread.
class QVVolumeTable {
public:
    void diskAdded(const platform::Volume& volume);
    void diskRemoved(const platform::Volume& volume);
    QMap<QString, QString> mountedVolumes() const;
    // False only for a path in a mount folder on no volume known to be mounted.
    bool isOnKnownVolume(const QString& path) const;

private:
    mutable std::mutex m_mutex;
    QMap<QString, QString> m_mountedVolumes; // guarded by m_mutex
};
