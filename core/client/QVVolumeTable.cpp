/*
 * Keeps a map of mounted volumes current from disk events and answers whether a path lies on one
 * of them. Adding and removing derive the key in the same way, so a removal finds the entry its
 * addition made. The mutex covers only the map; the mount table is asked before it is taken.
 */
#include "core/client/QVVolumeTable.h"

#include "core/util/StringAdditions.h"
#include "platform/log/Log.h"
#include "platform/volumes/MountTable.h"
#include "platform/volumes/Volume.h"

#include <QStringList>

#include <algorithm>

namespace {

QString describeVolumes(const QMap<QString, QString>& volumes)
{
    QStringList lines;
    for (auto it = volumes.cbegin(); it != volumes.cend(); ++it)
        lines.append(QStringLiteral("    \"%1\" = \"%2\";").arg(it.key(), it.value()));
    return QStringLiteral("{\n%1\n}").arg(lines.join(QLatin1Char('\n')));
}

// A network volume is known by where it comes from, any other by its UUID.
QString volumeKey(const platform::Volume& volume)
{
    return volume.isNetwork ? volume.device : volume.uuid;
}

} // namespace

void QVVolumeTable::diskAdded(const platform::Volume& volume)
{
    const QString key = volumeKey(volume);
    if (key.isEmpty())
        return;
    QString mountPath = volume.mountPoint;
    if (mountPath == QLatin1String("/")) {
        // The root volume is entered under the first mount folder: with "/mnt" and a volume named
        // Disk the path is "/mnt/Disk".
        const QStringList folders = platform::MountTable::mountFolders();
        mountPath = QStringLiteral("%1/%2").arg(folders.value(0), volume.name());
    }
    std::lock_guard lock(m_mutex);
    // A volume reported without a mount point loses its older entry, so a stale path does not
    // count as mounted.
    if (mountPath.isEmpty())
        m_mountedVolumes.remove(key);
    else
        m_mountedVolumes.insert(key, mountPath);
    QV_LOG("%s", qPrintable(describeVolumes(m_mountedVolumes)));
}

void QVVolumeTable::diskRemoved(const platform::Volume& volume)
{
    const QString key = volumeKey(volume);
    if (key.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    m_mountedVolumes.remove(key);
    QV_LOG("%s", qPrintable(describeVolumes(m_mountedVolumes)));
}

QMap<QString, QString> QVVolumeTable::mountedVolumes() const
{
    std::lock_guard lock(m_mutex);
    return m_mountedVolumes;
}

bool QVVolumeTable::isOnKnownVolume(const QString& path) const
{
    if (!platform::MountTable::isInMountFolder(path))
        return true;
    std::lock_guard lock(m_mutex);
    return std::any_of(m_mountedVolumes.cbegin(), m_mountedVolumes.cend(),
                       [&](const QString& mountPath) { return isChildOfPath(path, mountPath); });
}
