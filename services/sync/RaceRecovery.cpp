#include "services/sync/RaceRecovery.h"

#include "core/sync/QVLocalFiles.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/log/Log.h"
#include "platform/paths/PathContainment.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <functional>
#include <vector>

namespace {

const QString kRemoteTrash = QStringLiteral("/Trash");

using platform::paths::isStrictlyBelow;

// The path after the moves of the folders above it, oldest first.
QString afterMoves(const std::deque<QPair<QString, QString>>& moves, const QString& remotePath)
{
    QString path = remotePath;
    for (const auto& [from, to] : moves) {
        if (isStrictlyBelow(path, from))
            path = to + path.mid(from.size());
    }
    return path;
}

using Moves = std::deque<QPair<QString, QString>>;
using TakenMoves = std::vector<QPair<QString, QString>>;

// Removes the moves that match and hands them back.
TakenMoves takeMoves(Moves& moves, const std::function<bool(const QPair<QString, QString>&)>& matches)
{
    TakenMoves taken;
    std::erase_if(moves, [&](const QPair<QString, QString>& move) {
        const bool match = matches(move);
        if (match)
            taken.push_back(move);
        return match;
    });
    return taken;
}

void eraseMoves(Moves& moves, const TakenMoves& taken)
{
    std::erase_if(moves, [&](const QPair<QString, QString>& move) {
        return std::find(taken.begin(), taken.end(), move) != taken.end();
    });
}

} // namespace

RaceRecovery::RaceRecovery(Dependencies dependencies) : m_dependencies(std::move(dependencies)) {}

void RaceRecovery::serverMoved(const QString& from, const QString& to)
{
    // Into the trash is a delete: nothing to follow there.
    if (platform::paths::isAtOrBelow(to, kRemoteTrash))
        return;
    recordMove(from, to, false);
    {
        QMutexLocker lock(&m_mutex);
        // Whatever the destination (the server may have kept both): what the list tells of later is after the move.
        std::erase(m_renamesNotListed, from);
        m_listedMoves.emplace_back(from, to);
        if (m_listedMoves.size() > kRememberedMoves)
            m_listedMoves.pop_front();
    }
    std::vector<FollowedDelete> found;
    {
        const auto oldest = now() - kFollowDeletesFor;
        QMutexLocker lock(&m_mutex);
        const bool renamedAlikeHere =
            std::find(m_renamesHere.begin(), m_renamesHere.end(), QPair<QString, QString>(from, to)) != m_renamesHere.end();
        // Only the items below the moved one: the item renamed itself keeps its delete off.
        std::erase_if(m_deletesToFollow, [&](const FollowedDelete& remembered) {
            if (remembered.at < oldest)
                return true;
            if (isStrictlyBelow(remembered.path, from) && followsItsItem(remembered.path, remembered.options))
                found.push_back({to + remembered.path.mid(from.size()), remembered.options, remembered.at});
            // Both computers renamed the folder alike, the other one first: a
            // delete made here below the new name found nothing there before
            // this move, which brings the item it meant.
            const bool belowAlikeRename = renamedAlikeHere && isStrictlyBelow(remembered.path, to);
            if (belowAlikeRename)
                found.push_back(remembered);
            return belowAlikeRename || platform::paths::isAtOrBelow(remembered.path, from);
        });
    }
    for (const FollowedDelete& followed : found)
        deleteAgain(followed.path, followed.options);
}

// Only moves the list told of before: the list's news of an item made
// before this computer's own rename (the folder's own making, say) may come
// after the rename went through.
void RaceRecovery::serverMade(const QString& remotePath)
{
    QMutexLocker lock(&m_mutex);
    std::erase_if(m_renamesNotListed, [&](const QString& from) { return platform::paths::isAtOrBelow(from, remotePath); });
    const TakenMoves ended = takeMoves(m_listedMoves, [&](const QPair<QString, QString>& move) {
        return platform::paths::isAtOrBelow(move.first, remotePath);
    });
    eraseMoves(m_moves, ended);
    // So is this computer's own rename of the place, once the server made it
    // and the place is taken here again too (made here since): what is made
    // there now is not below the renamed item here either. A place made
    // again on the server only (the other computer's change under the old
    // name, made late) still leads to the new one.
    const std::optional<QString> localPath = m_dependencies.localPathOf ? m_dependencies.localPathOf(remotePath) : std::nullopt;
    if (localPath && QFileInfo::exists(*localPath))
        eraseMoves(m_renamesHere, ended);
}

void RaceRecovery::recordMove(const QString& from, const QString& to, bool madeHere)
{
    QMutexLocker lock(&m_mutex);
    // A move into a place takes it again, as a folder made there does: what
    // is below it now is not below the folder an earlier move took away from
    // there. Of the list's moves only those it told of before (see
    // serverMade); this computer's own rename went through after every move
    // known so far.
    const TakenMoves ended = takeMoves(m_moves, [&](const QPair<QString, QString>& move) {
        return platform::paths::isAtOrBelow(move.first, to)
            && (madeHere || std::find(m_listedMoves.begin(), m_listedMoves.end(), move) != m_listedMoves.end());
    });
    // So does this computer's own rename among them, which the server made
    // before: what is below its old place now is not below the item renamed
    // here (the other computer renamed it back, say).
    eraseMoves(m_renamesHere, ended);
    m_moves.emplace_back(from, to);
    if (m_moves.size() > kRememberedMoves)
        m_moves.pop_front();
}

void RaceRecovery::renamingHere(const QString& from, const QString& to)
{
    QMutexLocker lock(&m_mutex);
    m_renamesHere.emplace_back(from, to);
    if (m_renamesHere.size() > kRememberedMoves)
        m_renamesHere.pop_front();
    m_renamesUnderWay.push_back(from);
    if (m_renamesUnderWay.size() > kRememberedMoves)
        m_renamesUnderWay.pop_front();
    if (std::find(m_renamesNotListed.begin(), m_renamesNotListed.end(), from) == m_renamesNotListed.end())
        m_renamesNotListed.push_back(from);
    if (m_renamesNotListed.size() > kRememberedMoves)
        m_renamesNotListed.pop_front();
}

QString RaceRecovery::placeHere(const QString& remotePath) const
{
    QMutexLocker lock(&m_mutex);
    return afterMoves(m_renamesHere, remotePath);
}

QStringList RaceRecovery::renamedHereInto(const QString& remotePath) const
{
    QMutexLocker lock(&m_mutex);
    QStringList destinations;
    for (const auto& rename : m_renamesHere) {
        const bool madeOnServer = std::find(m_moves.begin(), m_moves.end(), rename) != m_moves.end();
        if (!madeOnServer && platform::paths::isAtOrBelow(rename.second, remotePath))
            destinations << rename.second;
    }
    return destinations;
}

bool RaceRecovery::isBelowARenameNotListedYet(const QString& remotePath) const
{
    QMutexLocker lock(&m_mutex);
    return std::any_of(m_renamesNotListed.begin(), m_renamesNotListed.end(),
                       [&](const QString& from) { return isStrictlyBelow(remotePath, from); });
}

bool RaceRecovery::isRenamingHere(const QString& remotePath) const
{
    QMutexLocker lock(&m_mutex);
    return std::find(m_renamesUnderWay.begin(), m_renamesUnderWay.end(), remotePath) != m_renamesUnderWay.end();
}

bool RaceRecovery::followsItsItem(const QString& remotePath, const QVariantMap& options) const
{
    if (options.value(kQVOperationOptionItemAlone).toBool())
        return true;
    return std::any_of(m_renamesHere.begin(), m_renamesHere.end(), [&](const QPair<QString, QString>& rename) {
        return isStrictlyBelow(remotePath, rename.first)
            && std::find(m_moves.begin(), m_moves.end(), rename) != m_moves.end();
    });
}

bool RaceRecovery::isBelowARenameHere(const QString& remotePath) const
{
    QMutexLocker lock(&m_mutex);
    return std::any_of(m_renamesHere.begin(), m_renamesHere.end(), [&](const QPair<QString, QString>& rename) {
        return isStrictlyBelow(remotePath, rename.first);
    });
}

bool RaceRecovery::isBelowAnAlikeRenameListed(const QString& remotePath) const
{
    QMutexLocker lock(&m_mutex);
    return std::any_of(m_renamesHere.begin(), m_renamesHere.end(), [&](const QPair<QString, QString>& rename) {
        return isStrictlyBelow(remotePath, rename.second)
            && std::find(m_listedMoves.begin(), m_listedMoves.end(), rename) != m_listedMoves.end();
    });
}

void RaceRecovery::renamedHere(const QString& from, const QString& to)
{
    // This computer's own move: its deletes went before it, where it knew the items.
    recordMove(from, to, true);
    followKeptBoth(from, to);
    endRenameUnderWay(from);
    fetchDownloadsAwaiting(from);
    const std::optional<QString> localPath = m_dependencies.localPathOf ? m_dependencies.localPathOf(to) : std::nullopt;
    const QFileInfo item(localPath.value_or(QString()));
    if (!localPath || item.isSymLink())
        return;
    const bool edited = item.isFile() && m_dependencies.editedHere && m_dependencies.editedHere(*localPath);
    // A folder is compared with the server's own tree, and by contents where
    // a file kept its size and time: such an edit made just before the
    // rename found its file gone from the old place when its event came, and
    // size and time alone take it for the server's. A file is compared with
    // what the rename left at its new place: should the other computer have
    // moved it on from there meanwhile, the edit waits for that move.
    if (item.isDir())
        upload(*localPath, to, true, true);
    else if (edited)
        upload(*localPath, to, false);
    else if (item.isFile() && m_dependencies.changedOnServer && m_dependencies.changedOnServer(*localPath, to))
        fetchChangeReadBeforeRename(to, *localPath);
}

void RaceRecovery::fetchChangeReadBeforeRename(const QString& remotePath, const QString& localPath)
{
    QV_LOG("%s changed on the server before this computer's rename reached it; the change comes down",
           qPrintable(remotePath));
    if (m_dependencies.schedule)
        m_dependencies.schedule(QVSyncOperation::createSync(QVSyncOperation::kDirectionDownload, remotePath, localPath,
                                                            {{kQVOperationOptionReplaceOnly, true}}));
}

void RaceRecovery::followKeptBoth(const QString& from, const QString& to)
{
    std::vector<FollowedDelete> found;
    {
        const auto oldest = now() - kFollowDeletesFor;
        QMutexLocker lock(&m_mutex);
        const auto asked = std::find_if(m_renamesHere.rbegin(), m_renamesHere.rend(),
                                        [&](const QPair<QString, QString>& rename) { return rename.first == from; });
        if (asked == m_renamesHere.rend() || asked->second == to)
            return;
        const QString askedName = asked->second;
        m_keptBoth.emplace_back(askedName, to);
        if (m_keptBoth.size() > kRememberedMoves)
            m_keptBoth.pop_front();
        std::erase_if(m_deletesToFollow, [&](const FollowedDelete& remembered) {
            if (!isStrictlyBelow(remembered.path, askedName))
                return false;
            if (remembered.at >= oldest)
                found.push_back({to + remembered.path.mid(askedName.size()), remembered.options, remembered.at});
            return true;
        });
    }
    for (const FollowedDelete& followed : found)
        deleteAgain(followed.path, followed.options);
}

QString RaceRecovery::afterKeptBoth(const QString& remotePath) const
{
    QMutexLocker lock(&m_mutex);
    return afterMoves(m_keptBoth, remotePath);
}

QString RaceRecovery::followed(const QString& remotePath) const
{
    QMutexLocker lock(&m_mutex);
    return afterMoves(m_moves, remotePath);
}

bool RaceRecovery::recover(const QVSyncOperation& operation)
{
    // A rename sent again starts anew, and is told of again then.
    if (operation.type() == QVSyncOperation::kTypeRename && operation.direction() == QVSyncOperation::kDirectionUpload)
        endRenameUnderWay(operation.path());
    const platform::Error error = operation.lastError();
    if (operation.isCancelled() || error.domain != kQVSyncOperationErrorDomain)
        return false;
    if (operation.type() == QVSyncOperation::kTypeRename && error.code == kQVSyncOperationErrorSourceGone) {
        // The server never makes this rename: the list will not tell of it.
        {
            QMutexLocker lock(&m_mutex);
            std::erase(m_renamesNotListed, operation.path());
        }
        sendAnotherWay(operation.path(), operation.additionalPath(), operation.preferredConfilctReolutionMode(),
                       &operation);
        return true;
    }
    if (operation.type() == QVSyncOperation::kTypeDelete && error.code == kQVSyncOperationErrorPartlyKept) {
        bringBackSpared(operation.path());
        return true;
    }
    if (operation.type() == QVSyncOperation::kTypeDelete && error.code == kQVSyncOperationErrorSourceGone)
        followDelete(operation.path(), operation.options());
    if (error.code == kQVSyncOperationErrorDestinationGone) {
        awaitMove(operation.additionalPath());
        return true;
    }
    if (operation.type() != QVSyncOperation::kTypeSync || error.code != ENOENT)
        return false;
    if (operation.direction() == QVSyncOperation::kDirectionUpload)
        return uploadFromNewPlace(operation);
    return downloadFromNewPlace(operation);
}

void RaceRecovery::deletedHere(const QString& remotePath, const QVariantMap& options)
{
    if (options.value(kQVOperationOptionItemAlone).toBool())
        remember(remotePath, options);
}

void RaceRecovery::followDelete(const QString& path, const QVariantMap& options)
{
    if (options.value(kFollowedDeleteOption).toBool()) {
        QV_LOG("The delete followed to %s found nothing there; it follows no further", qPrintable(path));
        return;
    }
    if (!options.value(kQVOperationOptionItemAlone).toBool() && !isBelowARenameHere(path))
        return;
    QString now = followed(path);
    if (now == path)
        now = afterKeptBoth(path);
    bool follows = false;
    {
        QMutexLocker lock(&m_mutex);
        follows = followsItsItem(path, options);
    }
    if (now == path && isBelowAnAlikeRenameListed(path)) {
        // Both computers renamed the folder alike and the server's move came
        // in before this delete's failure was told: the move brings the item
        // to the path, and no later move will.
        deleteAgain(path, options);
    } else if (now == path) {
        // The move that took the item is not known here yet: the change list brings it.
        QV_LOG("The item of the delete of %s is gone; the delete follows it should a folder above have moved", qPrintable(path));
        remember(path, options);
    } else if (follows && isKnownRemotely(now)) {
        deleteAgain(now, options);
    }
}

void RaceRecovery::awaitMove(const QString& remotePath)
{
    {
        const auto at = now();
        QMutexLocker lock(&m_mutex);
        std::erase_if(m_editsAwaitingMove, [&](const AwaitingEdit& waiting) { return waiting.path == remotePath; });
        m_editsAwaitingMove.push_back({remotePath, at});
        if (m_editsAwaitingMove.size() > kRememberedMoves)
            m_editsAwaitingMove.pop_front();
    }
    // The move may have been made here already, while the upload waited.
    const QString now = followed(remotePath);
    const std::optional<QString> localPath = now == remotePath || !m_dependencies.localPathOf
                                                 ? std::nullopt
                                                 : m_dependencies.localPathOf(now);
    if (localPath && QFileInfo(*localPath).isFile()) {
        QV_LOG("%s moved on the server while its edit here waited; it goes up from %s", qPrintable(remotePath),
               qPrintable(now));
        upload(*localPath, now);
    }
}

QStringList RaceRecovery::takeEditsAwaitingMove(const QString& from)
{
    QStringList taken;
    const auto oldest = now() - kFollowDeletesFor;
    QMutexLocker lock(&m_mutex);
    std::erase_if(m_editsAwaitingMove, [&](const AwaitingEdit& waiting) {
        if (waiting.at < oldest)
            return true;
        if (!platform::paths::isAtOrBelow(waiting.path, from))
            return false;
        taken << waiting.path;
        return true;
    });
    return taken;
}

void RaceRecovery::remember(const QString& remotePath, const QVariantMap& options)
{
    const auto at = now();
    QMutexLocker lock(&m_mutex);
    std::erase_if(m_deletesToFollow, [&](const FollowedDelete& remembered) { return remembered.path == remotePath; });
    m_deletesToFollow.push_back({remotePath, options, at});
    if (m_deletesToFollow.size() > kRememberedMoves)
        m_deletesToFollow.pop_front();
}

std::chrono::steady_clock::time_point RaceRecovery::now() const
{
    return m_dependencies.now ? m_dependencies.now() : std::chrono::steady_clock::now();
}

void RaceRecovery::deleteAgain(const QString& remotePath, const QVariantMap& options)
{
    QV_LOG("The item of a delete made here moved with its folder on the server; it is deleted at %s",
           qPrintable(remotePath));
    auto remove = QVSyncOperation::create(QVSyncOperation::kTypeDelete, QVSyncOperation::kDirectionUpload);
    remove->setPath(remotePath);
    QVariantMap followed = options;
    followed.insert(kFollowedDeleteOption, true);
    remove->setOptions(followed);
    if (m_dependencies.schedule)
        m_dependencies.schedule(remove);
}

// A download that waited behind a move of a folder above its item (a rename
// made here that waited for the server, or the other computer's) finds the
// item at the folder's new place.
//
// Whether the server holds it there, it tells the download: the cached tree
// may not know the item there yet (a folder's listing taken while this
// computer's rename of a folder above went through puts the old names back
// in the tree for a moment).
bool RaceRecovery::downloadFromNewPlace(const QVSyncOperation& operation)
{
    return awaitRenameUnderWay(operation) || fetchFromNewPlace(operation);
}

// The server may have moved the item with this computer's rename of a folder
// above, still under way: the rename's own name there is known once it ends
// (it may have kept both under another name than asked), and the item comes
// down from there then.
bool RaceRecovery::awaitRenameUnderWay(const QVSyncOperation& operation)
{
    const QString place = followed(operation.path());
    const auto at = now();
    QMutexLocker lock(&m_mutex);
    const auto rename = std::find_if(m_renamesUnderWay.rbegin(), m_renamesUnderWay.rend(),
                                     [&](const QString& from) { return isStrictlyBelow(place, from); });
    if (rename == m_renamesUnderWay.rend())
        return false;
    QV_LOG("%s is gone from the server; it comes down once this computer's rename of %s ends", qPrintable(operation.path()),
           qPrintable(*rename));
    auto waiting = operation.copy();
    waiting->setPath(operation.path());
    waiting->setAdditionalPath(operation.additionalPath());
    m_downloadsAwaitingRename.push_back({waiting, *rename, at});
    if (m_downloadsAwaitingRename.size() > kRememberedMoves)
        m_downloadsAwaitingRename.pop_front();
    return true;
}

void RaceRecovery::fetchDownloadsAwaiting(const QString& renamedFrom)
{
    std::vector<std::shared_ptr<QVSyncOperation>> ready;
    {
        const auto oldest = now() - kFollowDeletesFor;
        QMutexLocker lock(&m_mutex);
        std::erase_if(m_downloadsAwaitingRename, [&](const AwaitingDownload& waiting) {
            if (waiting.renameFrom != renamedFrom)
                return waiting.at < oldest;
            if (waiting.at >= oldest)
                ready.push_back(waiting.operation);
            return true;
        });
    }
    for (const std::shared_ptr<QVSyncOperation>& download : ready)
        fetchFromNewPlace(*download);
}

void RaceRecovery::endRenameUnderWay(const QString& from)
{
    QMutexLocker lock(&m_mutex);
    std::erase(m_renamesUnderWay, from);
}

bool RaceRecovery::fetchFromNewPlace(const QVSyncOperation& operation)
{
    const QString now = followed(operation.path());
    const std::optional<QString> localPath =
        now == operation.path() || !m_dependencies.localPathOf ? std::nullopt : m_dependencies.localPathOf(now);
    if (!localPath) {
        QV_LOG("%s is gone from the server, and no move of a folder above it is known here", qPrintable(operation.path()));
        return false;
    }
    QV_LOG("%s moved with its folder on the server; it comes down from %s", qPrintable(operation.path()), qPrintable(now));
    auto download = operation.copy();
    download->setPath(now);
    download->setAdditionalPath(*localPath);
    if (m_dependencies.schedule)
        m_dependencies.schedule(download);
    return true;
}

bool RaceRecovery::uploadFromNewPlace(const QVSyncOperation& operation)
{
    const QString remotePath = operation.additionalPath();
    QString now = afterKeptBoth(remotePath);
    if (now == remotePath)
        now = followed(remotePath);
    if (now == remotePath || !m_dependencies.localPathOf)
        return false;
    const std::optional<QString> localPath = m_dependencies.localPathOf(now);
    if (!localPath || !QFileInfo::exists(*localPath))
        return false;
    QV_LOG("%s went along with its folder, which is now at %s; it goes up from there", qPrintable(remotePath),
           qPrintable(now));
    upload(*localPath, now);
    return true;
}

void RaceRecovery::bringBackSpared(const QString& remotePath)
{
    const std::optional<QString> localPath = m_dependencies.localPathOf ? m_dependencies.localPathOf(remotePath) : std::nullopt;
    if (!localPath)
        return;
    QV_LOG("The delete of %s spared what the other computer changed in it; that comes back here", qPrintable(remotePath));
    auto download = QVSyncOperation::createSync(QVSyncOperation::kDirectionDownload, remotePath, *localPath,
                                                {{kQVOperationOptionFreshRemotePart, true}});
    download->setPreferredConfilctReolutionMode(QVSyncOperation::kConflictModeNewerWins);
    if (m_dependencies.schedule)
        m_dependencies.schedule(download);
}

void RaceRecovery::sendAnotherWay(const QString& from, const QString& to, qint32 conflictMode,
                                  const QVSyncOperation* failed)
{
    QString nowFrom = followed(from);
    QString nowTo = followed(to);
    // A rename inside a folder this computer renamed, which the server kept
    // under another name. Followed by name, the path may have gone after an
    // earlier rename of another folder that had the name before: the server
    // holds nothing of this item there.
    const QString keptFrom = afterKeptBoth(from);
    if (nowFrom == from || (keptFrom != from && !isKnownRemotely(nowFrom))) {
        nowFrom = keptFrom;
        nowTo = afterKeptBoth(to);
    }
    if (nowFrom != from && isKnownRemotely(nowFrom)) {
        QV_LOG("%s moved with its folder on the server; its rename goes again from %s to %s", qPrintable(from),
               qPrintable(nowFrom), qPrintable(nowTo));
        renameAgain(nowFrom, nowTo, conflictMode, failed);
        return;
    }
    // The name a rename here asked for a folder may be another folder's
    // again since the server kept both (the other computer's, come down
    // here): an item there is sent from there.
    const QString followedTo = followed(to);
    uploadInstead(nowFrom, isHere(nowTo) || !isHere(followedTo) ? nowTo : followedTo);
}

bool RaceRecovery::isKnownRemotely(const QString& remotePath) const
{
    return m_dependencies.isKnownRemotely && m_dependencies.isKnownRemotely(remotePath);
}

bool RaceRecovery::isHere(const QString& remotePath) const
{
    const std::optional<QString> localPath = m_dependencies.localPathOf ? m_dependencies.localPathOf(remotePath) : std::nullopt;
    return localPath && QVLocalFiles::itemExists(*localPath);
}

void RaceRecovery::renameAgain(const QString& from, const QString& to, qint32 conflictMode,
                               const QVSyncOperation* failed)
{
    auto rename = QVSyncOperation::create(QVSyncOperation::kTypeRename, QVSyncOperation::kDirectionUpload);
    rename->setPath(from);
    rename->setAdditionalPath(to);
    rename->setPreferredConfilctReolutionMode(conflictMode);
    // What is added here under the new name waits for the rename, not only for the failed try.
    if (failed && m_dependencies.scheduleInsteadOf)
        m_dependencies.scheduleInsteadOf(rename, *failed);
    else if (m_dependencies.schedule)
        m_dependencies.schedule(rename);
}

void RaceRecovery::uploadInstead(const QString& from, const QString& remotePath)
{
    if (!isHere(remotePath)) {
        QV_LOG("The renamed item %s is no longer here; nothing to send", qPrintable(remotePath));
        return;
    }
    const std::optional<QString> localPath = m_dependencies.localPathOf(remotePath);
    QV_LOG("The server no longer has the source of the rename to %s; it goes up as a new item", qPrintable(remotePath));
    const std::optional<QString> localFrom = m_dependencies.localPathOf(from);
    if (localFrom && m_dependencies.movedHere && !QFileInfo::exists(*localFrom))
        m_dependencies.movedHere(*localFrom, *localPath);
    upload(*localPath, remotePath);
}

void RaceRecovery::upload(const QString& localPath, const QString& remotePath, bool freshListing, bool editsKeepingTime)
{
    QVariantMap options{{QVOperationOptionsDeleteInTranfer, false}, {kQVOperationOptionFreshRemotePart, freshListing}};
    if (editsKeepingTime)
        options.insert(kQVOperationOptionSendEditsKeepingTime, true);
    auto operation = QVSyncOperation::createSync(QVSyncOperation::kDirectionUpload, localPath, remotePath, options);
    operation->setPreferredConfilctReolutionMode(QVSyncOperation::kConflictModeNewerWins);
    if (m_dependencies.schedule)
        m_dependencies.schedule(operation);
}
