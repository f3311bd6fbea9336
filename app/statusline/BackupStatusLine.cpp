/*
 * Builds the one-line texts from a status reply or a sync status key. lineFor lets
 * backupStatusViewState choose the view, then either hands a completed pass to completedLine,
 * which adds the clock time and file count, or joins the view's headline with its first non-empty
 * detail. A caller runs completedSetOf on the same reply first, because the path it gives is what
 * the session passed to lineFor is looked up by. syncLineFor stands apart and is a plain table
 * lookup.
 */
#include "app/statusline/BackupStatusLine.h"

#include "app/backup/BackupStatusViewState.h"
#include "core/util/StringAdditions.h"

#include <QHash>
#include <QLocale>

namespace backupstatusline {

namespace {

const QString kSeparator = QStringLiteral(" — ");
// The reply's time must match this pattern exactly; any other text parses as an invalid date and
// leaves completedLine with the bare headline.
const QString kCompletedAtFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kClockFormat = QStringLiteral("HH:mm");

// A missing key at any level yields an empty map, so callers read empty strings and need no checks
// of their own.
QVariantMap completedInfo(const QVariantMap& statusReply)
{
    return statusReply.value(QStringLiteral("info")).toMap().value(backupstatus::kBackupCompleted).toMap();
}

QString filesText(qint64 files)
{
    if (files == 0)
        return QStringLiteral("no new files");
    return files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(files);
}

QString completedLine(const QVariantMap& statusReply, const std::optional<LastSession>& session)
{
    QString line = headlineForView(BackupStatusView::BackupCompleted);
    const QDateTime at = QDateTime::fromString(completedInfo(statusReply).value(QStringLiteral("at")).toString(),
                                               kCompletedAtFormat);
    // Without a time no session can be matched to the pass, so the file count is left out along
    // with the clock.
    if (!at.isValid())
        return line;
    line += QStringLiteral(" at ") + at.toString(kClockFormat);
    // For a pass at 14:02:07, a session at 14:02:09 is 2 seconds off and counts, while one at
    // 09:15 belongs to an earlier pass. A session that fails this test is reported as 0 files,
    // hence "no new files", and never with its own old count.
    const bool sessionOfThePass = session && session->completed.isValid()
        && qAbs(session->completed.secsTo(at)) <= kSessionMatchSeconds;
    return line + kSeparator + filesText(sessionOfThePass ? session->files : 0);
}

// The first of the view's texts that says more than its headline.
QString detailOf(const BackupStatusViewState& state)
{
    // The order is the priority: a later text is used only when those before it are empty.
    for (const QString& text : {state.detail, state.pausedReason, state.advancingText, state.introText}) {
        if (!text.isEmpty())
            return text;
    }
    return {};
}

} // namespace

QString completedSetOf(const QVariantMap& statusReply)
{
    if (statusReply.value(QStringLiteral("status")).toString() != backupstatus::kBackupCompleted)
        return {};
    // A pass names its set; a transfer that a file-system event started names its file.
    const QString path = completedInfo(statusReply).value(QStringLiteral("path")).toString();
    QString set;
    for (const QString& candidate : statusReply.value(QStringLiteral("backup_sets")).toStringList()) {
        // The longest matching set wins. For /home/u/Pictures/new.jpg with the sets /home/u and
        // /home/u/Pictures, the result is /home/u/Pictures, whatever their order in the reply.
        if (isAncestorOfPath(candidate, path) && candidate.size() > set.size())
            set = candidate;
    }
    // A path under none of the listed sets is returned as it came, which may be empty.
    return set.isEmpty() ? path : set;
}

QString lineFor(const QVariantMap& statusReply, const std::optional<LastSession>& session)
{
    BackupStatusContext context;
    const std::optional<BackupStatusViewState> state = backupStatusViewState(statusReply, context);
    if (!state)
        return headlineForView(BackupStatusView::NotReady);
    // Both the view and the raw status must say completed, because completedLine takes its time
    // from the completed status's own entry in the info map.
    if (state->view == BackupStatusView::BackupCompleted
        && statusReply.value(QStringLiteral("status")).toString() == backupstatus::kBackupCompleted)
        return completedLine(statusReply, session);
    const QString headline = headlineForView(state->view);
    const QString detail = detailOf(*state);
    // A detail that only repeats the headline is dropped, so the line does not say the same thing
    // twice.
    return detail.isEmpty() || detail == headline ? headline : headline + kSeparator + detail;
}

QString syncLineFor(const QString& syncStatus)
{
    static const QHash<QString, QString> kLines{
        {QStringLiteral("syncStatusNotReady"), QStringLiteral("Sync: waiting for the sync service")},
        {QStringLiteral("syncStatusBootStrapping"), QStringLiteral("Sync: starting")},
        {QStringLiteral("syncStatusStarted"), QStringLiteral("Sync: started")},
        {QStringLiteral("syncStatusPause"), QStringLiteral("Sync: paused")},
        {QStringLiteral("syncStatusLoadingRemoteSnapshot"), QStringLiteral("Sync: loading the cloud's file list")},
        {QStringLiteral("syncStatusRetrivingRemoteSnapshot"), QStringLiteral("Sync: retrieving the cloud's file list")},
        {QStringLiteral("syncStatusScanning"), QStringLiteral("Sync: looking for changes")},
        {QStringLiteral("syncStatusDiff"), QStringLiteral("Sync: comparing with the cloud")},
        {QStringLiteral("syncStatusEnqueueing"), QStringLiteral("Sync: preparing transfers")},
        {QStringLiteral("syncStatusUploading"), QStringLiteral("Sync: uploading")},
        {QStringLiteral("syncStatusDownloading"), QStringLiteral("Sync: downloading")},
        {QStringLiteral("syncStatusTransfer"), QStringLiteral("Sync: transferring")},
        {QStringLiteral("syncStatusCompleted"), QStringLiteral("Sync: up to date")},
    };
    // An unknown or empty key reads like a service that is not ready, so a raw key never reaches
    // the output.
    return kLines.value(syncStatus, QStringLiteral("Sync: waiting for the sync service"));
}

} // namespace backupstatusline
