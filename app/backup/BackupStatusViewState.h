#pragma once

#include "interfaces/BackupContract.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

// The backup service's status keys (interfaces/BackupContract.h) by the names the status views use.
namespace backupstatus {
inline const QString kNotReady = qbackupstatus::qbackupdStatusNotReady;
inline const QString kBootstrapping = qbackupstatus::qbackupdStatusBootStrapping;
inline const QString kLoadingRemoteSnapshot = qbackupstatus::qbackupdStatusLoadingRemoteSnapshot;
inline const QString kRetrivingRemoteSnapshot = qbackupstatus::qbackupdStatusRetrivingRemoteSnapshot;
inline const QString kMigratingRemoteSnapshot = qbackupstatus::qbackupdStatusMigratingRemoteSnapshot;
inline const QString kStarted = qbackupstatus::qbackupdStatusStarted;
inline const QString kIdle = qbackupstatus::qbackupdStatusIdle;
inline const QString kScanning = qbackupstatus::qbackupdStatusScanning;
inline const QString kDiff = qbackupstatus::qbackupdStatusDiff;
inline const QString kEnqueueing = qbackupstatus::qbackupdStatusEnqueueing;
inline const QString kUploading = qbackupstatus::qbackupdStatusUploading;
inline const QString kPause = qbackupstatus::qbackupdStatusPause;
inline const QString kPauseByScheduler = qbackupstatus::qbackupdStatusPauseByScheduler;
inline const QString kBackupCompleted = qbackupstatus::qbackupdStatusBackupCompleted;
inline const QString kBackupIncomplete = qbackupstatus::qbackupdStatusBackupIncomplete;
inline const QString kServerUnreachable = qbackupstatus::qbackupdStatusServerUnreachable;
} // namespace backupstatus

// Which status view the panel and the intro page show.
enum class BackupStatusView {
    NotReady, LoadingRemoteSnapshot, RetrivingRemoteSnapshot, MigratingRemoteSnapshot, Bootstrapping, Started,
    FirstBackup, Scanning, Diff, Enqueueing, Uploading, BackupCompleted, Pause, Warning,
    // The service rests with no folder chosen: the choice is offered.
    NothingSelected
};

// What the rules need beyond the status dictionary.
struct BackupStatusContext {
    QString snapshotTotal;         // the scanned-file count of the last Scanning status, as text
    int cloudReachability = -1;    // -1 not known, 0 off, 1 in maintenance, 4 on
    bool spaceLimit = false;
    bool pausedByScheduler = false;  // set by the rules for the scheduler's pause
    bool nothingSelected = false;  // the stored backup selection holds no folder
    QString lastCompletedPath;     // of the newest recorded session
    QDateTime lastCompletedDate;
    // Whether the history holds a session of the backup set.
    std::function<bool(const QString& path)> hasHistoryFor;
    std::function<QString(double bytes)> formatDecimalSize;
};

// Everything one refresh shows; texts left empty are hidden.
struct BackupStatusViewState {
    BackupStatusView view = BackupStatusView::NotReady;
    QString secondLine;            // the service's phase; kept when empty and keepSecondLine
    bool keepSecondLine = false;
    QString detail;                // the view's main text
    QString secondDetail;          // the view's second text (Scanning's count)
    QString introText;             // the intro page's line
    bool showPause = false;
    bool showResume = false;
    // Uploading
    QString backupSizeText;
    QString advancingText;
    QString percentageText;
    QString introPercentageText;
    QString uploadingPath;
    QString backupSetCountText;
    bool showProgress = false;
    qint64 progressMaximum = 0;    // 0 with showProgress: a busy bar (no file count known)
    qint64 progressValue = 0;
    bool showUploads = false;
    QVariantMap uploads;           // file path to its transfer entry
    // Paused
    QString pausedReason;
    // Completed
    QString completedSetText;
    QString completedDateText;
    // Carried into the next refresh's context.
    QString snapshotTotal;
};

// The status view for one status dictionary; none when the status matches no
// rule (the views then stay as the previous refresh left them).
std::optional<BackupStatusViewState> backupStatusViewState(const QVariantMap& status,
                                                          const BackupStatusContext& context);

// The view while the service gives no status: the start-up level's text.
BackupStatusViewState startupLevelViewState(int level);
// The text of a start-up level; levels outside 0..11 give the first text ("").
QString startupLevelText(int level);
// Whether the view offers the choice of folders to back up.
inline bool offersFolderChoice(BackupStatusView view)
{
    return view == BackupStatusView::FirstBackup || view == BackupStatusView::NothingSelected;
}
// The headline of a view.
QString headlineForView(BackupStatusView view);
