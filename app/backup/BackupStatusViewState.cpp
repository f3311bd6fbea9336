#include "app/backup/BackupStatusViewState.h"

#include <QHash>
#include <QLocale>

#include <array>

namespace {

using namespace backupstatus;

const QString kInfo = QStringLiteral("info");
const QString kRemoteSnapText = QStringLiteral("Retrieving the list of backed-up files");
const QString kUnreachableReason = QStringLiteral("Cloud services are currently unreachable");
const QString kStorageLimitReason = QStringLiteral("Storage limit reached");
const QString kSchedulerReason = QStringLiteral("Paused by the backup schedule");
const QString kMaintenanceReason = QStringLiteral("Cloud services in maintenance");
constexpr int kCloudOff = 0;
constexpr int kCloudMaintenance = 1;
// Why the backup is paused, hold by hold, for the holds the service names. The
// user's own pause needs no reason beside the headline and its Resume button.
const QHash<QString, QString> kHoldReasons{
    {qbackupstatus::kHoldUser, QString()},
    {qbackupstatus::kHoldPreferences, QStringLiteral("The preferences window is open")},
    {qbackupstatus::kHoldRestore, QStringLiteral("The restore application is open")},
    {qbackupstatus::kHoldScheduler, kSchedulerReason},
    {qbackupstatus::kHoldMaintenance, kMaintenanceReason},
    {qbackupstatus::kHoldSpaceLimit, kStorageLimitReason},
};
constexpr double kFullPercent = 100.0;

const std::array<QString, 12> kStartupLevelTexts = {
    QString(),
    QStringLiteral("Starting up"),
    QStringLiteral("Updating the settings"),
    QStringLiteral("Retrieving your account information"),
    QStringLiteral("Installing the background services"),
    QStringLiteral("Checking this computer's registration"),
    QStringLiteral("Waiting for the choice of folders to back up"),
    QStringLiteral("Registering this computer"),
    QStringLiteral("Retrieving the cloud backup's information"),
    QStringLiteral("Running the server's tasks"),
    QStringLiteral("Starting the background services"),
    QStringLiteral("Start-up completed"),
};

QVariantMap infoOf(const QVariantMap& status, const QString& key)
{
    return status.value(kInfo).toMap().value(key).toMap();
}

// Files added or modified over every backup set of the Enqueueing information.
qint64 enqueuedFileCount(const QVariantMap& status)
{
    qint64 count = 0;
    const QVariantMap sets = infoOf(status, kEnqueueing);
    for (const QVariant& entry : sets) {
        const QVariant added = entry.toMap().value(QStringLiteral("added_or_mod"));
        if (added.isValid())
            count += added.toLongLong();
    }
    return count;
}

QString diffPath(const QVariantMap& status)
{
    return infoOf(status, kDiff).value(QStringLiteral("path")).toString();
}

// "Reviewing 1 file", "Reviewing 1,234 files": `pattern` takes the counted files.
QString filesText(qint64 count, const QString& pattern)
{
    const QString number = QLocale(QLocale::English).toString(count);
    return pattern.arg(count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(number));
}

// The views a backup rests in; with nothing selected, there is nothing to rest on.
bool isRestingView(BackupStatusView view)
{
    return view == BackupStatusView::FirstBackup || view == BackupStatusView::BackupCompleted;
}

BackupStatusViewState simpleView(BackupStatusView view, const QString& secondLine)
{
    BackupStatusViewState state;
    state.view = view;
    state.secondLine = secondLine;
    state.keepSecondLine = secondLine.isEmpty();
    return state;
}

BackupStatusViewState scanningView(const QVariantMap& status)
{
    BackupStatusViewState state = simpleView(BackupStatusView::Scanning, QString());
    const QVariantMap scanning = infoOf(status, kScanning);
    QString folder = scanning.value(QStringLiteral("working_path")).toString();
    if (folder.isEmpty() && !scanning.isEmpty())
        folder = scanning.firstKey();
    // The folder is a key of its own level: a dot in its name is no path separator.
    const QVariant scanned = scanning.value(folder).toMap().value(QStringLiteral("scanned"));
    const QString count = QString::number(scanned.toLongLong());
    state.detail = QStringLiteral("Preparing backup set %1").arg(folder);
    state.secondDetail = filesText(scanned.toLongLong(), QStringLiteral("Considering %1 for backup"));
    state.introText = QStringLiteral("%1 in %2").arg(filesText(scanned.toLongLong(), QStringLiteral("Reviewing %1")), folder);
    state.snapshotTotal = count;
    return state;
}

BackupStatusViewState diffView(const QVariantMap& status, const BackupStatusContext& context)
{
    BackupStatusViewState state = simpleView(BackupStatusView::Diff, QString());
    // Right after start-up no scan has been counted yet: no number then.
    state.detail = context.snapshotTotal.isEmpty()
                       ? QStringLiteral("Comparing the files in backup set %1").arg(diffPath(status))
                       : QStringLiteral("%1 in backup set %2")
                             .arg(filesText(context.snapshotTotal.toLongLong(), QStringLiteral("Reviewing %1")),
                                  diffPath(status));
    state.introText = state.detail;
    state.showPause = true;
    return state;
}

BackupStatusViewState enqueueingView(const QVariantMap& status)
{
    BackupStatusViewState state = simpleView(BackupStatusView::Enqueueing, QString());
    state.detail = QStringLiteral("%1 in %2 for upload")
                       .arg(filesText(enqueuedFileCount(status), QStringLiteral("Preparing %1")), diffPath(status));
    state.introText = state.detail;
    state.showPause = true;
    return state;
}

// A service that does not name its holds: the reason as far as it is known
// here. Only a cloud known to be off is called unreachable.
QString guessedPausedReason(const BackupStatusContext& context)
{
    if (context.pausedByScheduler)
        return kSchedulerReason;
    if (context.cloudReachability == kCloudOff)
        return kUnreachableReason;
    if (context.cloudReachability == kCloudMaintenance)
        return kMaintenanceReason;
    if (context.spaceLimit)
        return kStorageLimitReason;
    return QString();
}

QString setPositionText(int position, int count)
{
    return QStringLiteral("Backup Set: %1 of %2").arg(position).arg(count);
}

void fillUploadCounts(BackupStatusViewState& state, const QVariantMap& status, const QVariantMap& uploading)
{
    const qint64 sent = uploading.value(QStringLiteral("uploaded")).toLongLong();
    const qint64 total = enqueuedFileCount(status);
    state.showProgress = true;
    // Without the queue's count there is no total: no "n of 0" and no made-up percentage.
    if (total <= 0) {
        state.advancingText = QStringLiteral("Number of files being sent to the cloud: %1").arg(sent);
        return;
    }
    state.progressMaximum = total;
    state.progressValue = qMin(sent, total);
    state.advancingText = QStringLiteral("Number of files being sent to the cloud: %1 of %2").arg(sent).arg(total);
    const double percent = kFullPercent * double(state.progressValue) / double(total);
    state.percentageText = QStringLiteral("%1%").arg(percent, 0, 'f', 2);
    state.introPercentageText = QStringLiteral("Backup session %1% complete").arg(percent, 0, 'f', 2);
}

void fillUploadSet(BackupStatusViewState& state, const QVariantMap& status, const QVariantMap& uploading)
{
    const QVariantMap paths = uploading.value(QStringLiteral("paths")).toMap();
    state.uploads = paths;
    state.showUploads = true;
    if (!paths.isEmpty())
        state.uploadingPath = paths.first().toMap().value(QStringLiteral("backup_path")).toString();
    const QStringList sets = status.value(QStringLiteral("backup_sets")).toStringList();
    const int position = state.uploadingPath.isEmpty() ? 0 : int(sets.lastIndexOf(state.uploadingPath)) + 1;
    state.backupSetCountText = setPositionText(position, int(sets.size()));
}

BackupStatusViewState uploadingView(const QVariantMap& status, const BackupStatusContext& context)
{
    const QVariantMap uploading = infoOf(status, kUploading);
    const double size = uploading.value(QStringLiteral("diffSize")).toDouble();
    if (qint64(size) < 1)
        return simpleView(BackupStatusView::BackupCompleted, QString());
    BackupStatusViewState state = simpleView(BackupStatusView::Uploading, QString());
    const QString sizeText = context.formatDecimalSize ? context.formatDecimalSize(size) : QString::number(size);
    state.backupSizeText = QStringLiteral("Size of this backup session: %1").arg(sizeText);
    fillUploadCounts(state, status, uploading);
    fillUploadSet(state, status, uploading);
    state.showPause = true;
    return state;
}

BackupStatusViewState completedView(const QVariantMap& status, const BackupStatusContext& context)
{
    BackupStatusViewState state = simpleView(BackupStatusView::BackupCompleted, QString());
    const QStringList sets = status.value(QStringLiteral("backup_sets")).toStringList();
    int position = 0;
    for (int i = 0; i < sets.size(); ++i)
        if (context.hasHistoryFor && context.hasHistoryFor(sets.at(i)))
            position = i + 1;
    if (!context.lastCompletedPath.isEmpty())
        state.completedSetText = setPositionText(position, int(sets.size()));
    if (context.lastCompletedDate.isValid())
        state.completedDateText = QLocale::c().toString(context.lastCompletedDate, QStringLiteral("MMM d, yyyy"));
    state.introText = QStringLiteral("Backup completed");
    return state;
}

// Items the service left out for good (the server refuses them, their path is
// too long, they cannot be read), when nothing else waits for a retry.
QString setAsideText(const QVariantMap& incomplete)
{
    const QVariantMap setAside = incomplete.value(QStringLiteral("set_aside")).toMap();
    if (setAside.isEmpty() || incomplete.value(QStringLiteral("failed")).toLongLong() > 0)
        return QString();
    const QString first = QStringLiteral("%1 (%2)").arg(setAside.firstKey(), setAside.first().toString());
    if (setAside.size() == 1)
        return QStringLiteral("This item could not be backed up: %1").arg(first);
    return QStringLiteral("%1 items could not be backed up, among them %2").arg(setAside.size()).arg(first);
}

QString warningDetail(const QVariantMap& status, const QString& key)
{
    const QVariantMap info = infoOf(status, key);
    if (key == kBackupIncomplete) {
        const QString setAside = setAsideText(info);
        return setAside.isEmpty() ? QStringLiteral("Some files could not be backed up; they will be tried again shortly")
                                  : setAside;
    }
    if (info.value(QStringLiteral("reason")).toString() == QLatin1String("certificate"))
        return QStringLiteral("The backup server's certificate is not trusted; trying again shortly");
    return QStringLiteral("The backup server cannot be reached; trying again shortly");
}

BackupStatusViewState warningView(const QVariantMap& status, const QString& key)
{
    BackupStatusViewState state = simpleView(BackupStatusView::Warning, QString());
    state.showPause = true;
    state.detail = warningDetail(status, key);
    state.introText = state.detail;
    return state;
}

BackupStatusViewState nothingSelectedView(const BackupStatusViewState& resting)
{
    BackupStatusViewState state = simpleView(BackupStatusView::NothingSelected, QString());
    state.detail = QStringLiteral("No folder is chosen for the cloud backup. Choose the folders to back up.");
    state.introText = state.detail;
    state.snapshotTotal = resting.snapshotTotal;
    return state;
}

// The service names what holds the backup (the first, in its order, says
// why): Resume is offered only for the user's own pause, which it lifts, and
// Pause otherwise, so the user can add a pause that outlasts the others.
BackupStatusViewState pauseView(const QVariantMap& status, BackupStatusContext context, bool byScheduler)
{
    BackupStatusViewState state = simpleView(BackupStatusView::Pause, QString());
    const QVariant holds = infoOf(status, byScheduler ? kPauseByScheduler : kPause).value(qbackupstatus::kHoldsKey);
    if (!holds.isValid()) {
        context.pausedByScheduler = byScheduler;
        state.pausedReason = guessedPausedReason(context);
        state.showResume = true;
        return state;
    }
    const QStringList held = holds.toStringList();
    if (!held.isEmpty())
        state.pausedReason = kHoldReasons.value(held.first());
    state.showResume = held.contains(qbackupstatus::kHoldUser);
    state.showPause = !state.showResume;
    return state;
}

} // namespace

std::optional<BackupStatusViewState> backupStatusViewState(const QVariantMap& status,
                                                          const BackupStatusContext& context)
{
    const QString key = status.value(QStringLiteral("status")).toString();
    std::optional<BackupStatusViewState> state;
    if (key == kNotReady)
        state = simpleView(BackupStatusView::NotReady, QStringLiteral("The backup service is not ready yet"));
    else if (key == kIdle) {
        state = simpleView(BackupStatusView::FirstBackup, QString());
        state->showPause = true;
    } else if (key == kLoadingRemoteSnapshot)
        state = simpleView(BackupStatusView::LoadingRemoteSnapshot, QString());
    else if (key == kRetrivingRemoteSnapshot)
        state = simpleView(BackupStatusView::RetrivingRemoteSnapshot, kRemoteSnapText);
    else if (key == kMigratingRemoteSnapshot)
        state = simpleView(BackupStatusView::MigratingRemoteSnapshot, kRemoteSnapText);
    else if (key == kBootstrapping)
        state = simpleView(BackupStatusView::Bootstrapping, QStringLiteral("Starting the backup service"));
    else if (key == kStarted)
        state = simpleView(BackupStatusView::Started, QStringLiteral("The backup service has started"));
    else if (key == kScanning)
        state = scanningView(status);
    else if (key == kDiff)
        state = diffView(status, context);
    else if (key == kPause || key == kPauseByScheduler)
        state = pauseView(status, context, key == kPauseByScheduler);
    else if (key == kEnqueueing)
        state = enqueueingView(status);
    else if (key == kUploading)
        state = uploadingView(status, context);
    else if (key == kBackupCompleted)
        state = completedView(status, context);
    else if (key == kBackupIncomplete || key == kServerUnreachable)
        state = warningView(status, key);
    if (state && state->snapshotTotal.isEmpty())
        state->snapshotTotal = context.snapshotTotal;
    if (state && context.nothingSelected && isRestingView(state->view))
        return nothingSelectedView(*state);
    return state;
}

QString startupLevelText(int level)
{
    if (level < 0 || level >= int(kStartupLevelTexts.size()))
        return kStartupLevelTexts.front();
    return kStartupLevelTexts.at(std::size_t(level));
}

BackupStatusViewState startupLevelViewState(int level)
{
    BackupStatusViewState state = simpleView(BackupStatusView::NotReady, QString());
    state.introText = startupLevelText(level);
    return state;
}

QString headlineForView(BackupStatusView view)
{
    switch (view) {
    case BackupStatusView::NotReady: return QStringLiteral("Waiting for the backup service");
    case BackupStatusView::LoadingRemoteSnapshot: return QStringLiteral("Loading the cloud's file list");
    case BackupStatusView::RetrivingRemoteSnapshot: return QStringLiteral("Retrieving the cloud's file list");
    case BackupStatusView::MigratingRemoteSnapshot: return QStringLiteral("Updating the cloud's file list");
    case BackupStatusView::Bootstrapping: return QStringLiteral("Starting the backup service");
    case BackupStatusView::Started: return QStringLiteral("Backup service started");
    case BackupStatusView::FirstBackup: return QStringLiteral("Ready to back up");
    case BackupStatusView::Scanning: return QStringLiteral("Looking for changes");
    case BackupStatusView::Diff: return QStringLiteral("Comparing with the cloud");
    case BackupStatusView::Enqueueing: return QStringLiteral("Preparing the upload");
    case BackupStatusView::Uploading: return QStringLiteral("Backing up");
    case BackupStatusView::BackupCompleted: return QStringLiteral("Backup completed");
    case BackupStatusView::Pause: return QStringLiteral("Backup paused");
    case BackupStatusView::Warning: return QStringLiteral("Backup needs attention");
    case BackupStatusView::NothingSelected: return QStringLiteral("Nothing is being backed up");
    }
    return QString();
}
