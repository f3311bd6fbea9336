/*
 * Decides a conflict from the configured mode or supplies the question to put to the user.
 * codeForMode comes first; when it returns nothing, question() gives the texts together with the
 * codes that the buttons stand for. Overwriting means that the source replaces the destination, so
 * what a mode answers can depend on the direction of the transfer.
 */
#include "services/sync/SyncConflictResolver.h"

#include "core/sync/QVSyncOperation.h"

#include <QLocale>

namespace {

const QString kHeader = QStringLiteral("QuarnDrive Sync Confict");
const QString kMessage = QStringLiteral(
    "Filename\n%1\n\nCloud version\n%2\n\nLocal version\n%3\n\nStop = Do not sync this file\n"
    "Keep Both Versions = We're keeping both versions of files\nReplace = replace %4 with %5 version");
const QString kReplace = QStringLiteral("Replace");
const QString kStop = QStringLiteral("Stop");
const QString kKeepBothVersions = QStringLiteral("Keep Both Versions");
const QString kLocalWord = QStringLiteral("local");
const QString kCloudWord = QStringLiteral("cloud");

// Modes are compared with these texts exactly, case included; a value that matches none leads to
// asking the user.
const QString kQVCancel = QStringLiteral("kQVCancel");
const QString kQVOverwrite = QStringLiteral("kQVOverwrite");
const QString kQVKeepNew = QStringLiteral("kQVKeepNew");
const QString kQVKeepBoth = QStringLiteral("kQVKeepBoth");
const QString kQVOverwriteRemote = QStringLiteral("kQVOverwriteRemote");
const QString kQVOverwriteLocal = QStringLiteral("kQVOverwriteLocal");

// An unknown time gives an empty text, which leaves its line in the message blank.
QString dateText(const QDateTime& date)
{
    return date.isValid() ? QLocale().toString(date.toLocalTime(), QLocale::ShortFormat) : QString();
}

// The newer side wins; without two different known times nothing is overwritten.
qint32 keepNewer(const SyncConflictResolver::Conflict& conflict)
{
    const bool upload = SyncConflictResolver::isUpload(conflict);
    // An operation that is no transfer has no source and destination times to compare, so it is
    // answered with overwrite.
    if (!upload && !SyncConflictResolver::isDownload(conflict))
        return SyncConflictResolver::kOverwrite;
    const QDateTime source = upload ? conflict.localModified : conflict.cloudModified;
    const QDateTime destination = upload ? conflict.cloudModified : conflict.localModified;
    if (!source.isValid() || !destination.isValid())
        return SyncConflictResolver::kCancel;
    // Times are compared in whole seconds: 10:00:05.900 against 10:00:05.100 counts as equal and
    // cancels.
    return source.toSecsSinceEpoch() > destination.toSecsSinceEpoch() ? SyncConflictResolver::kOverwrite
                                                                      : SyncConflictResolver::kCancel;
}

} // namespace

bool SyncConflictResolver::isUpload(const Conflict& conflict)
{
    return conflict.type == QVSyncOperation::kTypeSync && conflict.direction == QVSyncOperation::kDirectionUpload;
}

bool SyncConflictResolver::isDownload(const Conflict& conflict)
{
    return conflict.type == QVSyncOperation::kTypeSync && conflict.direction == QVSyncOperation::kDirectionDownload;
}

// The two one-sided modes look at the direction only. With "kQVOverwriteRemote" an upload gives 1
// and a download 0; with "kQVOverwriteLocal" it is the reverse.
std::optional<qint32> SyncConflictResolver::codeForMode(const QString& mode, const Conflict& conflict)
{
    if (mode == kQVCancel)
        return kCancel;
    if (mode == kQVOverwrite)
        return kOverwrite;
    if (mode == kQVKeepNew)
        return keepNewer(conflict);
    if (mode == kQVKeepBoth)
        return kKeepBoth;
    // The local version wins: uploads overwrite, downloads stop.
    if (mode == kQVOverwriteRemote)
        return conflict.direction != QVSyncOperation::kDirectionDownload ? kOverwrite : kCancel;
    // The cloud version wins.
    if (mode == kQVOverwriteLocal)
        return conflict.direction != QVSyncOperation::kDirectionUpload ? kOverwrite : kCancel;
    return std::nullopt;
}

QSyncConflictQuestion SyncConflictResolver::question(const Conflict& conflict)
{
    const bool upload = isUpload(conflict);
    const bool transfer = upload || isDownload(conflict);
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole path as the name.
    const QString name = conflict.path.mid(conflict.path.lastIndexOf(u'/') + 1);
    const QString cloud = transfer ? dateText(conflict.cloudModified) : QString();
    const QString local = transfer ? dateText(conflict.localModified) : QString();
    const QString replaced = transfer ? (upload ? kLocalWord : kCloudWord) : QString();
    const QString replacing = transfer ? (upload ? kCloudWord : kLocalWord) : QString();
    // Buttons and codes must stay in the same order, since the answer comes back as an index:
    // button 1 is Stop and gives code 0. The texts are filled in by one arg() call, so a file name
    // that contains "%2" is not itself replaced.
    return {kHeader, kMessage.arg(name, cloud, local, replaced, replacing),
            {kReplace, kStop, kKeepBothVersions}, {kOverwrite, kCancel, kKeepBoth}};
}
