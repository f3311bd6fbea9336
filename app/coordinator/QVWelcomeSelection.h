#pragma once

#include "interfaces/BackupContract.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The first backup selection as the backup service reads it: the folders to
// back up and the excluded paths inside the "QBackupD" dictionary of the
// main settings domain. Each store is one locked read-modify-write of the
// domain, so keys another process wrote meanwhile are kept.
class QVWelcomeSelection {
public:
    static inline const QString kBackupKey = backupcontract::kSettingsKey;
    static inline const QString kBackuppedPathsKey = backupcontract::kBackuppedPathsKey;
    static inline const QString kExcludedPathsKey = backupcontract::kExcludedPathsKey;

    // Each path as both key and value.
    static QVariantMap backuppedPathsOf(const QStringList& paths);
    // Replaces the folders to back up (and, when given, the excluded paths).
    // False, and nothing stored, when the settings hold no "QBackupD" dictionary.
    static bool store(const QStringList& backupped, const std::optional<QStringList>& excluded);
};
