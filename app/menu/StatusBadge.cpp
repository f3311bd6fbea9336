/*
 * Reduces the start-up level, account flags and two service statuses to one badge, then spreads a
 * blinking badge over time. chooseStatusBadge tests its rules from top to bottom and returns at
 * the first match, so their order is the priority. Its result goes to StatusBadgeBlinker::step,
 * whose only memory is the blink phase. The state lists are shared with backupSessionEndedBetween,
 * so editing one can change both answers.
 */
#include "app/menu/StatusBadge.h"

#include "app/menu/MenuConstants.h"
#include "interfaces/BackupContract.h"
#include "interfaces/SyncContract.h"

#include <QStringList>

namespace {

const QStringList kBackupStartingStates = {
    qbackupstatus::qbackupdStatusBootStrapping, qbackupstatus::qbackupdStatusNotReady,
    qbackupstatus::qbackupdStatusLoadingRemoteSnapshot, qbackupstatus::qbackupdStatusRetrivingRemoteSnapshot};
const QStringList kSyncStartingStates = {
    qsyncstatus::syncStatusBootStrapping, qsyncstatus::syncStatusLoadingRemoteSnapshot,
    qsyncstatus::syncStatusRetrivingRemoteSnapshot};
const QStringList kBackupWorkingStates = {
    qbackupstatus::qbackupdStatusScanning, qbackupstatus::qbackupdStatusDiff,
    qbackupstatus::qbackupdStatusEnqueueing, qbackupstatus::qbackupdStatusStarted};
const QStringList kSyncWorkingStates = {
    qsyncstatus::syncStatusScanning, qsyncstatus::syncStatusDiff,
    qsyncstatus::syncStatusEnqueueing, qsyncstatus::syncStatusStarted};
const QStringList kSyncTransferStates = {
    qsyncstatus::syncStatusTransfer, qsyncstatus::syncStatusUploading,
    qsyncstatus::syncStatusDownloading};
const QStringList kBackupDoneStates = {
    qbackupstatus::qbackupdStatusBackupCompleted, qbackupstatus::qbackupdStatusIdle};

// The "status" text of a status dictionary; empty when absent or not a text.
QString statusText(const std::optional<QVariantMap>& info)
{
    if (!info)
        return QString();
    const QVariant status = info->value(QStringLiteral("status"));
    // The type is tested first because toString would turn a number such as 3 into the text "3".
    return status.typeId() == QMetaType::QString ? status.toString() : QString();
}

bool isOneOf(const QString& status, const QStringList& states)
{
    return !status.isEmpty() && states.contains(status);
}

} // namespace

QString statusBadgeImageName(StatusBadge badge)
{
    switch (badge) {
    case StatusBadge::None: return QString();
    case StatusBadge::Updated: return QStringLiteral("updated_black");
    case StatusBadge::NoSync: return QStringLiteral("nosync");
    case StatusBadge::Uncheck: return QStringLiteral("uncheck");
    case StatusBadge::Check: return QStringLiteral("check_black");
    case StatusBadge::CheckPause: return QStringLiteral("check_pause");
    case StatusBadge::SignedOut: return QString();
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn about a newly added badge.
    return QString();
}

StatusBadgeChoice chooseStatusBadge(const StatusBadgeInputs& inputs)
{
    if (inputs.level <= kLevelSignIn)
        return {StatusBadge::SignedOut, false};
    if (inputs.level < kLevelStartupFinished)
        return {StatusBadge::Updated, false};
    if (inputs.spaceLimit)
        return {StatusBadge::NoSync, false};
    if (inputs.maintenance)
        return {StatusBadge::Uncheck, false};
    // This returns before the sync status is read: with no backup status, a sync that is uploading
    // still gives a steady badge.
    if (!inputs.info)
        return {inputs.nothingSelected ? StatusBadge::None : StatusBadge::Check, false};

    const QString backup = statusText(inputs.info);
    const QString sync = statusText(inputs.syncInfo);
    // Either service is enough, and starting beats transferring: a backup that uploads while sync
    // is bootstrapping gives a steady Check.
    if (isOneOf(backup, kBackupStartingStates) || isOneOf(sync, kSyncStartingStates))
        return {StatusBadge::Check, false};
    if (isOneOf(backup, kBackupWorkingStates) || isOneOf(sync, kSyncWorkingStates))
        return {StatusBadge::Updated, false};
    if (backup == qbackupstatus::qbackupdStatusUploading || isOneOf(sync, kSyncTransferStates))
        return {StatusBadge::Updated, true};
    if (isOneOf(backup, kBackupDoneStates))
        return {inputs.nothingSelected ? StatusBadge::None : StatusBadge::Check, false};
    if (backup == qbackupstatus::qbackupdStatusPause)
        return {StatusBadge::CheckPause, false};
    // An incomplete backup ends here too, since kBackupDoneStates leaves that status out.
    return {StatusBadge::None, false};
}

bool backupSessionEndedBetween(const QString& previousStatus, const QString& status)
{
    // Starting states don't count as work, so going from a snapshot load to idle ends no session.
    // Nor does started, paused, idle: neither of its two changes goes straight from work to rest.
    const bool wasWorking = isOneOf(previousStatus, kBackupWorkingStates)
                            || previousStatus == qbackupstatus::qbackupdStatusUploading;
    const bool rests = isOneOf(status, kBackupDoneStates) || status == qbackupstatus::qbackupdStatusBackupIncomplete;
    return wasWorking && rests;
}

StatusBadgeBlinker::Step StatusBadgeBlinker::step(const StatusBadgeChoice& choice)
{
    Step result;
    if (choice.blinking) {
        result.shown = m_isBadgeVisibile ? choice.badge : StatusBadge::None;
        m_isBadgeVisibile = !m_isBadgeVisibile;
    } else {
        result.shown = choice.badge;
    }
    // The phase has already flipped here. From the initial true, the first blinking step shows the
    // badge and leaves false, giving 1000 ms; the second shows None and leaves true, giving 2000
    // ms.
    result.nextDelayMs = m_isBadgeVisibile ? kSteadyDelayMs : kBadgeShownDelayMs;
    return result;
}
