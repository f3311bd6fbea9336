#pragma once

#include "core/history/BackupSet.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The texts of the three report kinds, built from what a report pass read:
// the account and computer names, the backed-up folders and the backup
// history. Pure: no settings, no clock, no network.
//
// Every value that goes into the HTML report is HTML-escaped, so a folder or
// computer name holding markup shows as text.
class QVBackupStatusReport {
public:
    using LastBackupWithPath = std::function<BackupSetRef(const QString& path)>;

    static inline const QString kCompletedSubject = QStringLiteral("Completed backups");

    QVBackupStatusReport() = delete;

    // The completed-backups document: one row per folder whose newest session
    // the history knows (dates shown to the minute; a session without a date
    // shows `now`).
    static QString completedBackupsHtml(const QString& userName, const QString& computerName,
                                        const QStringList& backedUpFolders, const LastBackupWithPath& lastBackup,
                                        const QDateTime& now);

    // Days since the latest backup, fractional; none when there never was one
    // (then any day limit is passed).
    static std::optional<double> daysSinceLastBackup(const BackupSetRef& lastBackup, const QDateTime& now);
    static QString noBackupSubject(const QString& daysText);
    static QString noBackupText(const QString& userName, const QString& computerName, const QString& daysText,
                                const QStringList& backedUpFolders);

    // The used share of the account in whole percent (truncated); none when
    // the account size is 0 or unknown.
    static std::optional<qint64> usedPercentage(quint64 usedSize, quint64 accountSize);
    static QString storageSubject(qint64 percent);
    static QString storageText(const QString& userName, const QString& computerName, qint64 percent);

private:
    static QString row(const BackupSet& backup, const QDateTime& now);
};
