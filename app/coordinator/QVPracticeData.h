#pragma once

#include "app/practicedata/PracticeDataVolume.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// Finds the two folders of the practice-management data that the first
// backup can include: the folder its own backups go to (named in its backup
// preferences file) and its attachments folder. Reads the preferences with
// the property-list reader; runs no shell and no privileged command.
class QVPracticeData {
public:
    static inline const QString kVolumeName = practicedatavolume::kVolumeName;
    static inline const QString kDatabasesFolder = QStringLiteral("Databases");
    static inline const QString kPreferencesFileName = QStringLiteral("BackupPreferences.plist");
    static inline const QString kInclusionsKey = QStringLiteral("inclusions");

    // The practice-data volume under one of the mount folders (the
    // platform's own when none are given); none when it is not mounted.
    static std::optional<QString> findVolume(const QStringList& mountFolders = defaultMountFolders());
    static QStringList defaultMountFolders();
    // The most recently modified preferences file anywhere below the folder.
    static std::optional<QString> findPreferencesFile(const QString& databaseFolder);
    // {"inclusions": [destination folder, attachments folder]} from the
    // newest preferences file below the database folder; empty on any failure.
    static QVariantMap macpracticePath(const QString& databaseFolder);
    // The parents of the folder, nearest first, up to but not including "/".
    static QStringList parentFolders(const QString& folder);
};
