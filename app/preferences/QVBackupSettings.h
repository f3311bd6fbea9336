#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// What the cloud backup pane edits of the backup service's settings, as
// shown: counts, sizes in their edit units, switches, the restore folder,
// the retention slider positions, the upload override and the selection.
// edits() gives the stored form of only what differs from the form as it
// was loaded, so an unedited value (a retention outside the slider's table,
// a chunk size that is not a whole number of units) is never rewritten.
struct QVBackupSettings {
    static constexpr int kDefaultParallel = 10;
    static constexpr int kDefaultBaseMinutes = 15;
    static constexpr int kDefaultOverrideUpload = 2;

    QString address;
    int downloads = kDefaultParallel;
    int uploads = kDefaultParallel;
    qint64 chunkUnits = 2048;
    qint64 uploadTimeout = 90;
    bool loopDevices = true;
    bool loopNetworkDevices = true;
    int baseMinutes = kDefaultBaseMinutes;
    bool resumable = true;
    bool gzip = false;
    bool restoreToOrigin = false;
    QString restoreDestination;
    int versionPosition = 1;
    int deletedDaysPosition = 1;
    bool overrideOn = true;
    int overrideUpload = kDefaultOverrideUpload;
    QStringList overrideWords;
    QStringList inclusions;
    QStringList exclusions;

    static QVBackupSettings fromStored(const QVariantMap& stored, const QString& defaultAddress);
    // The dictionary's entries to write; *problem names a refused address.
    QVariantMap edits(const QVBackupSettings& loaded, const QString& defaultAddress, QString* problem) const;

    bool operator==(const QVBackupSettings&) const = default;
};
