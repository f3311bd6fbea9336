#pragma once

#include <QString>
#include <QStringList>

// Where the practice-data volume is mounted on this platform: a folder named
// kVolumeName under one of the user's mount folders.
namespace practicedatavolume {

inline const QString kVolumeName = QStringLiteral("MacPracticeData");

inline QStringList mountFolders(const QString& user)
{
    return {QStringLiteral("/media/") + user, QStringLiteral("/run/media/") + user, QStringLiteral("/mnt"),
            QStringLiteral("/Volumes")};
}

// The places the volume can be, for that user.
inline QStringList volumePaths(const QString& user)
{
    QStringList paths;
    for (const QString& folder : mountFolders(user))
        paths << folder + u'/' + kVolumeName;
    return paths;
}

} // namespace practicedatavolume
