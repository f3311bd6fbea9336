#include "services/sync/RemoteChangeApplier.h"

#include "core/sync/QVSyncOperation.h"
#include "platform/fsevents/OwnWriteMarks.h"
#include "platform/log/Log.h"
#include "platform/paths/PathContainment.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

const QString kPathKey = QStringLiteral("path");
const QString kTypeKey = QStringLiteral("type");
const QString kAdditionalPathKey = QStringLiteral("additional_path");
const QString kMetadataKey = QStringLiteral("metadata");
const QString kDirectoryKey = QStringLiteral("directory");
const QString kSymlinkKey = QStringLiteral("symlink");
const QString kSizeKey = QStringLiteral("size");
const QString kModificationTimeKey = QStringLiteral("mtime");
const QString kRemoteTrash = QStringLiteral("/Trash");
const QString kDelete = QStringLiteral("delete");
const QString kMove = QStringLiteral("move");
const QString kRename = QStringLiteral("rename");
const QString kMkdir = QStringLiteral("mkdir");
const QString kAddType = QStringLiteral("add");
const QStringList kDownloadTypes{kAddType, QStringLiteral("add_version"), QStringLiteral("update")};
const QStringList kRefusedComponents{QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("~")};

bool existsOrIsLink(const QString& localPath)
{
    const QFileInfo item(localPath);
    return item.exists() || item.isSymLink();
}

bool isPlainFile(const QString& localPath)
{
    const QFileInfo item(localPath);
    return item.isFile() && !item.isSymLink();
}

bool isFolder(const QString& localPath)
{
    const QFileInfo item(localPath);
    return item.isDir() && !item.isSymLink();
}

QVariant withoutNulls(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return value;
    QVariantMap copy;
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!it.value().isNull())
            copy.insert(it.key(), withoutNulls(it.value()));
    }
    return copy;
}

} // namespace

RemoteChangeApplier::RemoteChangeApplier(Dependencies dependencies) : m_dependencies(std::move(dependencies)) {}

std::optional<QString> RemoteChangeApplier::confinedRemotePath(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString path = value.toString();
    if (!path.startsWith(u'/'))
        return std::nullopt;
    if (path.size() == 1)
        return path;
    for (const QString& component : path.mid(1).split(u'/')) {
        if (kRefusedComponents.contains(component) || component.contains(QChar(0)))
            return std::nullopt;
    }
    return path;
}

bool RemoteChangeApplier::isInRemoteTrash(const QString& remotePath)
{
    return platform::paths::isAtOrBelow(remotePath, kRemoteTrash);
}

QVariantList RemoteChangeApplier::plistCopyOfUpdates(const QVariantList& updates)
{
    QVariantList copy;
    for (const QVariant& update : updates) {
        if (update.typeId() == QMetaType::QVariantMap)
            copy << withoutNulls(update);
    }
    return copy;
}

void RemoteChangeApplier::apply(const QVariantList& updates) const
{
    for (const QVariant& update : updates) {
        if (update.typeId() == QMetaType::QVariantMap)
            applyChange(update.toMap());
    }
}

void RemoteChangeApplier::applyChange(const QVariantMap& change) const
{
    const std::optional<QString> path = confinedRemotePath(change.value(kPathKey));
    const QString type = change.value(kTypeKey).toString();
    if (!path) {
        QV_LOG("A remote change of a path that is refused is left out: %s", qPrintable(change.value(kPathKey).toString()));
        return;
    }
    if (m_dependencies.isExcluded && m_dependencies.isExcluded(*path))
        return;
    const bool moveEntry = type == kMove || type == kRename;
    // An upload of this computer's whose note the list has not claimed yet
    // when it tells of the move of its path reached the server after the
    // move (or is yet to): its own entry comes later and takes the note.
    const bool sentSince = moveEntry && m_dependencies.holdsUploadSent && m_dependencies.holdsUploadSent(*path);
    const bool ownUpload = !sentSince && isEchoOfUploadHere(*path, type, change);
    if (moveEntry) {
        // A refused destination is no destination outside the sync folders: the entry is left out.
        const std::optional<QString> destination = confinedRemotePath(change.value(kAdditionalPathKey));
        if (destination)
            isEchoOfUploadHere(*destination, type, change);
        if (destination && m_dependencies.movedOnServer)
            m_dependencies.movedOnServer(*path, *destination);
        if (destination)
            applyMove(*path, *destination, type == kRename, sentSince);
        else
            QV_LOG("A remote %s to a path that is refused is left out: %s", qPrintable(type),
                   qPrintable(change.value(kAdditionalPathKey).toString()));
        return;
    }
    const std::optional<QString> localPath = writableLocalPath(*path);
    // The folder is made here before the race recovery hears of it: the
    // place is taken here again, and this computer's earlier rename of it no
    // longer leads what comes there later to the rename's new name.
    if (type == kMkdir && localPath)
        makeFolder(folderPlaceHere(*path, *localPath));
    if ((type == kMkdir || type == kAddType) && m_dependencies.madeOnServer)
        m_dependencies.madeOnServer(*path);
    if (!localPath || type == kMkdir)
        return;
    if (type == kDelete) {
        if (existsOrIsLink(*localPath))
            removeUnlessEditedHere(*localPath, *path);
        else
            keepRenamedHere(*path);
    } else if (ownUpload && isPlainFile(*localPath)) {
        // The file here is the one the server's was made from: nothing to compare.
    } else if (type == kAddType && !existsOrIsLink(QFileInfo(*localPath).path()) && isRenamedHere(*path)) {
        downloadToPlaceHere(*path, true);
    } else if (kDownloadTypes.contains(type) && (type == kAddType || existsOrIsLink(*localPath))) {
        download(*path, *localPath);
    } else if (kDownloadTypes.contains(type)) {
        downloadToPlaceHere(*path, false);
    }
}

bool RemoteChangeApplier::isRenamedHere(const QString& remotePath) const
{
    return m_dependencies.placeHere && m_dependencies.placeHere(remotePath) != remotePath;
}

// A folder the other computer made in a folder this computer renamed goes
// below the folder's new name here: made under the old name, it would bring
// the renamed folder back, and what comes into that place later would no
// longer follow the rename. Not when the new place's own folder is gone too,
// nor when the server holds both places (a folder made again under a name it
// had before).
QString RemoteChangeApplier::folderPlaceHere(const QString& remotePath, const QString& localPath) const
{
    if (existsOrIsLink(QFileInfo(localPath).path()))
        return localPath;
    const std::optional<QString> localHere = renamedPlaceHere(remotePath);
    return localHere && QFileInfo(QFileInfo(*localHere).path()).isDir() ? *localHere : localPath;
}

std::optional<QString> RemoteChangeApplier::renamedPlaceHere(const QString& remotePath) const
{
    if (!m_dependencies.placeHere)
        return std::nullopt;
    const QString here = m_dependencies.placeHere(remotePath);
    if (here == remotePath || (isHeldOnServer(remotePath) && isHeldOnServer(here)))
        return std::nullopt;
    return writableLocalPath(here);
}

// A new version of a file that is no longer here (deleted or renamed on this
// computer, which the server hears of in turn) brings nothing back. But a
// file whose folder this computer renamed is below the folder's new name
// here, whatever the server made of the rename yet, and no comparison of the
// renamed folder tells an edit that kept the file's size and time: the new
// version comes down there, compared. So does a new file the other computer
// added to the folder before the rename reached the server: the renamed
// folder's pass sends, and brings nothing down. Not when the server holds
// both places, nor when the old folder is here again and the list has told
// of the rename already: then the two are different files (a folder made
// again under a name it had before). Before the list tells of the rename,
// what it tells below the old name happened in the folder renamed here.
void RemoteChangeApplier::downloadToPlaceHere(const QString& remotePath, bool added) const
{
    const std::optional<QString> oldPlace = writableLocalPath(remotePath);
    const std::optional<QString> localPath = renamedPlaceHere(remotePath);
    const bool placeReady = localPath
        && (isPlainFile(*localPath) || (added && !existsOrIsLink(*localPath) && QFileInfo(QFileInfo(*localPath).path()).isDir()));
    if (!placeReady || !oldPlace)
        return;
    const bool oldFolderHereAgain = existsOrIsLink(QFileInfo(*oldPlace).path());
    if (oldFolderHereAgain && !(m_dependencies.renameHereNotListed && m_dependencies.renameHereNotListed(remotePath)))
        return;
    download(m_dependencies.followedPath ? m_dependencies.followedPath(remotePath) : remotePath, *localPath);
}

bool RemoteChangeApplier::isEchoOfUploadHere(const QString& remotePath, const QString& type,
                                             const QVariantMap& change) const
{
    const std::optional<UploadEchoes::Sent> sent =
        m_dependencies.takeUploadSent ? m_dependencies.takeUploadSent(remotePath) : std::nullopt;
    if (!sent || !kDownloadTypes.contains(type))
        return false;
    const QVariantMap metadata = change.value(kMetadataKey).toMap();
    if (metadata.value(kDirectoryKey).toBool() || metadata.value(kSymlinkKey).toBool())
        return false;
    bool sizeRead = false;
    bool timeRead = false;
    const qint64 size = metadata.value(kSizeKey).toLongLong(&sizeRead);
    const double time = metadata.value(kModificationTimeKey).toDouble(&timeRead);
    return sizeRead && timeRead && size == sent->size && qint64(std::floor(time)) == sent->modificationSeconds;
}

void RemoteChangeApplier::applyMove(const QString& from, const QString& to, bool rename, bool sentSince) const
{
    const std::optional<QString> source = writableLocalPath(from);
    const bool destinationSynced = !isInRemoteTrash(to) && !(m_dependencies.isExcluded && m_dependencies.isExcluded(to));
    const std::optional<QString> destination = destinationSynced ? writableLocalPath(to) : std::nullopt;
    const bool sourceHere = source && existsOrIsLink(*source);
    if (!destination) {
        // Into the remote trash, or out of every sync folder: the local copy goes.
        if (rename && !isInRemoteTrash(to))
            QV_LOG("Error: Local path for %s not found! Remove Source", qPrintable(to));
        if (sourceHere && !isInRemoteTrash(from))
            removeUnlessEditedHere(*source, from);
        else if (!isInRemoteTrash(from))
            keepRenamedHere(from);
        return;
    }
    if (existsOrIsLink(*destination)) {
        if (sourceHere && !isInRemoteTrash(from))
            settleMovedAway(*source, from, *destination, to);
        else if (!isInRemoteTrash(from) && isPlainFile(*destination))
            // Moved here already (this computer's own rename, as the list
            // tells it): the server's file may be a version this computer
            // never had, the other computer's edit that reached the server
            // before the rename took it along. It comes down, compared.
            download(to, *destination);
        else if (isInRemoteTrash(from))
            putBackWhereItIsHere(to, *destination);
        else if (isFolder(*destination) && !(m_dependencies.movedHereItself && m_dependencies.movedHereItself(from, to)))
            // Not this computer's own rename as the list tells it: the
            // server's folder holds what the move took along (the other
            // computer's edits among it), which comes down, compared.
            download(to, *destination, true);
        return;
    }
    // This computer's file went up to the old place after the move: it is
    // that new item, which stays where it is (a later entry of the list may
    // move it on), and the moved one, the server's older version, comes down
    // at the new place. Taken along, it would stand there for a version the
    // server does not hold.
    if (sentSince && sourceHere && isPlainFile(*source) && !isInRemoteTrash(from)) {
        QV_LOG("%s went up from here after the server moved it to %s: it stays, and the moved file comes down",
               qPrintable(from), qPrintable(to));
        download(to, *destination);
        return;
    }
    // The old place is on the server again (an upload that reached it after
    // the move, this computer's own edit among them): the item here is no
    // longer the one that moved, and the new place comes down.
    if (sourceHere && !isInRemoteTrash(from) && isHeldOnServer(from)) {
        settleMovedAway(*source, from, *destination, to);
        return;
    }
    // Moved here with its folder: at the folder's new place, and what the
    // item holds unsent goes up from its new one as below.
    if (const auto moved = !sourceHere && !isInRemoteTrash(from) ? movedWithItsFolder(from, to) : std::nullopt) {
        // The records of its last transfers are under the old name yet
        // where the folder's rename here has not reached the server.
        if (source && m_dependencies.movedHere)
            m_dependencies.movedHere(*source, moved->source);
        moveHere(moved->source, moved->destination, from, moved->remoteTo);
        return;
    }
    // Out of the remote trash (a restore), or in from outside: the item comes down.
    if (!sourceHere || isInRemoteTrash(from)) {
        download(to, *destination);
        return;
    }
    moveHere(*source, *destination, from, to);
}

// Put back where it is here: an edit whose upload found it in the trash goes
// up now. A folder put back where one of its name is here (this computer's
// own, renamed into the place after its delete spared what the other
// computer put in the old one) holds what the other computer put there too:
// what the server's tree of it holds beyond this one's comes down.
void RemoteChangeApplier::putBackWhereItIsHere(const QString& remotePath, const QString& localPath) const
{
    sendEditsAwaitingMove(remotePath, remotePath, localPath);
    if (isFolder(localPath))
        download(remotePath, localPath, true);
}

void RemoteChangeApplier::moveHere(const QString& source, const QString& destination, const QString& from,
                                   const QString& to) const
{
    const bool folder = QFileInfo(source).isDir() && !QFileInfo(source).isSymLink();
    // A file edited here and not sent yet is under the new name now, where no
    // event of its own tells of the edit (its upload under the old name finds
    // nothing any more): it goes up under the new name.
    const bool editedFile = !folder && !editedFilesAtOrBelow(source).isEmpty();
    // What was added or edited in the folder under its old name and not sent
    // yet is below the new name now, where no event of its own tells of it.
    // Such an item whose upload reached the server after the rename went to
    // the old place, which the cached tree (patched in list order) cannot
    // tell: the server's tree of the folder is what counts.
    if (!rename(source, destination))
        return;
    if (folder || editedFile)
        upload(destination, to, true);
    // The folder here under the old name need not hold all the server moved:
    // one made again here by a pass whose files the server had moved away
    // meanwhile (their absence taken into the cached tree) holds none of
    // them. Once what is new here went up, what the server's tree of the
    // folder holds beyond it comes down.
    if (folder)
        download(to, destination, true);
    sendEditsAwaitingMove(from, to, destination);
}

// An edit whose upload found its file gone from the old place (the move
// being made meanwhile) goes up from the new one: one that kept the file's
// size and time is no change to the folder's comparison. The new place may
// be the old one (the server put the item back).
void RemoteChangeApplier::sendEditsAwaitingMove(const QString& from, const QString& to, const QString& localTo) const
{
    if (!m_dependencies.editsAwaitingMove)
        return;
    for (const QString& waiting : m_dependencies.editsAwaitingMove(from)) {
        const QString below = waiting.mid(from.size());
        const QString localPath = localTo + below;
        if (QFileInfo(localPath).isFile() && !QFileInfo(localPath).isSymLink())
            sendAwaitedEdit(waiting, localPath, to + below);
    }
}

void RemoteChangeApplier::sendAwaitedEdit(const QString& waiting, const QString& localPath, const QString& remotePath) const
{
    QV_LOG("The edit of %s waited for its move and goes up from %s", qPrintable(waiting), qPrintable(remotePath));
    upload(localPath, remotePath, true);
}

std::optional<QString> RemoteChangeApplier::writableLocalPath(const QString& remotePath) const
{
    const std::optional<QString> localPath = m_dependencies.localPathOf ? m_dependencies.localPathOf(remotePath) : std::nullopt;
    if (!localPath)
        return std::nullopt;
    if (!staysInSyncFolder(*localPath)) {
        QV_LOG("A remote change that would write outside its sync folder is left out: %s", qPrintable(*localPath));
        return std::nullopt;
    }
    return localPath;
}

bool RemoteChangeApplier::staysInSyncFolder(const QString& localPath) const
{
    const std::optional<QString> root = m_dependencies.localRootOf ? m_dependencies.localRootOf(localPath) : std::nullopt;
    const QString realRoot = root ? QFileInfo(*root).canonicalFilePath() : QString();
    if (realRoot.isEmpty() || platform::paths::isAtOrBelow(*root, localPath))
        return false;
    QString folder = QFileInfo(localPath).path();
    while (!QFileInfo(folder).isDir() && platform::paths::isAtOrBelow(folder, *root))
        folder = QFileInfo(folder).path();
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    return !realFolder.isEmpty() && platform::paths::isAtOrBelow(realFolder, realRoot);
}

bool RemoteChangeApplier::asksForDownload(const QVariantMap& change)
{
    return kDownloadTypes.contains(change.value(kTypeKey).toString());
}

void RemoteChangeApplier::download(const QString& remotePath, const QString& localPath, bool freshListing) const
{
    if (!m_dependencies.schedule)
        return;
    // A file that is here now (the list tells of this computer's own uploads
    // too) is only compared and replaced: removed here meanwhile, it stays removed.
    QVariantMap options;
    if (QFileInfo(localPath).isFile())
        options.insert(kQVOperationOptionReplaceOnly, true);
    if (freshListing)
        options.insert(kQVOperationOptionFreshRemotePart, true);
    m_dependencies.schedule(
        QVSyncOperation::createSync(QVSyncOperation::kDirectionDownload, remotePath, localPath, options));
}

void RemoteChangeApplier::removeUnlessEditedHere(const QString& localPath, const QString& remotePath) const
{
    if (isHeldOnServer(remotePath)) {
        QV_LOG("%s went on the server and is there again: what the server holds there stays here", qPrintable(remotePath));
        // An edit whose upload found its file gone while the delete held it
        // (the other computer's delete that spared it) goes up where it is.
        sendEditsAwaitingMove(remotePath, remotePath, localPath);
        removeWhatTheServerLacksBelow(localPath, remotePath);
        return;
    }
    const QStringList edited = editedFilesAtOrBelow(localPath, renamedHereWithin(remotePath));
    if (edited.isEmpty()) {
        trash(localPath);
        return;
    }
    QV_LOG("%s went on the server while %lld files in it were edited here: they stay and go up again",
           qPrintable(remotePath), static_cast<long long>(edited.size()));
    const QFileInfo item(localPath);
    if (item.isDir() && !item.isSymLink()) {
        QDirIterator below(localPath, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (below.hasNext()) {
            const QString file = below.next();
            if (!edited.contains(file))
                trash(file);
        }
    }
    upload(localPath, remotePath);
}

bool RemoteChangeApplier::isHeldOnServer(const QString& remotePath) const
{
    return m_dependencies.heldOnServer && m_dependencies.heldOnServer(remotePath);
}

// A folder that went and came back was deleted with only what the delete
// spared put back: a file of this computer that no transfer knows was never
// on the server (one made here, or renamed here by a rename that did not
// reach it) and no delete could mean it. It stays and goes up.
void RemoteChangeApplier::removeWhatTheServerLacksBelow(const QString& localPath, const QString& remotePath) const
{
    const QFileInfo item(localPath);
    if (item.isSymLink() || !item.isDir())
        return;
    const QStringList names = QDir(localPath).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        removeUnlessEditedHere(localPath + u'/' + name, remotePath + u'/' + name);
}

QStringList RemoteChangeApplier::editedFilesAtOrBelow(const QString& localPath, const QStringList& keptWhole) const
{
    if (!m_dependencies.asTransferred)
        return {};
    const auto edited = [&](const QString& file) {
        const bool kept = std::any_of(keptWhole.begin(), keptWhole.end(),
                                      [&](const QString& item) { return platform::paths::isAtOrBelow(file, item); });
        return kept || !m_dependencies.asTransferred(file);
    };
    const QFileInfo item(localPath);
    if (item.isSymLink() || !item.isDir())
        return item.isFile() && !item.isSymLink() && edited(localPath) ? QStringList{localPath} : QStringList();
    QStringList found;
    QDirIterator below(localPath, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (below.hasNext()) {
        const QString file = below.next();
        if (!below.fileInfo().isSymLink() && edited(file))
            found << file;
    }
    return found;
}

QStringList RemoteChangeApplier::renamedHereWithin(const QString& remotePath) const
{
    if (!m_dependencies.renamedHereInto)
        return {};
    QStringList renamed;
    for (const QString& destination : m_dependencies.renamedHereInto(remotePath)) {
        const std::optional<QString> local = writableLocalPath(destination);
        if (local && existsOrIsLink(*local)) {
            QV_LOG("%s was renamed here and the server has not made the rename: it stays although %s went",
                   qPrintable(destination), qPrintable(remotePath));
            renamed << *local;
        }
    }
    return renamed;
}

// A folder goes up with what it holds, deleting nothing on the server.
void RemoteChangeApplier::upload(const QString& localPath, const QString& remotePath, bool freshListing) const
{
    if (!m_dependencies.schedule)
        return;
    auto operation = QVSyncOperation::create(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionUpload);
    operation->setPath(localPath);
    operation->setAdditionalPath(remotePath);
    operation->setPreferredConfilctReolutionMode(QVSyncOperation::kConflictModeNewerWins);
    QVariantMap options{{QVOperationOptionsDeleteInTranfer, false}};
    if (freshListing)
        options.insert(kQVOperationOptionFreshRemotePart, true);
    operation->setOptions(options);
    m_dependencies.schedule(operation);
}

void RemoteChangeApplier::trash(const QString& localPath) const
{
    const platform::OwnWriteMarks::Guard marks(m_dependencies.ownWrites, {localPath},
                                               platform::OwnWriteMarks::Covers::WritesAndRemovals);
    if (!m_dependencies.moveToTrash || !m_dependencies.moveToTrash(localPath))
        QV_LOG("Error in local update: %s could not go to the Trash", qPrintable(localPath));
    else if (m_dependencies.removedHere)
        m_dependencies.removedHere(localPath);
}

bool RemoteChangeApplier::rename(const QString& from, const QString& to) const
{
    const QString folder = QFileInfo(to).path();
    // Both ends: the source goes away and the destination appears, and
    // neither is news for the server, which told of the rename. A removal of
    // the destination is the user's, even one made before the marks end.
    bool renamed = false;
    {
        const platform::OwnWriteMarks::Guard source(m_dependencies.ownWrites, {from},
                                                    platform::OwnWriteMarks::Covers::WritesAndRemovals);
        const platform::OwnWriteMarks::Guard destination(m_dependencies.ownWrites, {to});
        renamed = QDir().mkpath(folder) && QDir().rename(from, to);
    }
    if (!renamed) {
        QV_LOG("Error in local update: %s could not become %s", qPrintable(from), qPrintable(to));
        return false;
    }
    if (m_dependencies.movedHere)
        m_dependencies.movedHere(from, to);
    return true;
}

void RemoteChangeApplier::keepRenamedHere(const QString& remotePath) const
{
    const QString now = m_dependencies.followedPath ? m_dependencies.followedPath(remotePath) : remotePath;
    if (now == remotePath)
        return;
    const std::optional<QString> localPath = writableLocalPath(now);
    if (!localPath || !existsOrIsLink(*localPath))
        return;
    QV_LOG("%s went on the server after it was renamed here to %s: it stays and goes up again", qPrintable(remotePath),
           qPrintable(now));
    upload(*localPath, now, true);
}

std::optional<RemoteChangeApplier::MovedWithItsFolder> RemoteChangeApplier::movedWithItsFolder(const QString& from,
                                                                                               const QString& to) const
{
    if (!m_dependencies.followedPath)
        return std::nullopt;
    QString nowFrom = m_dependencies.followedPath(from);
    QString nowTo = m_dependencies.followedPath(to);
    // A folder above renamed here by a rename the server has not made (yet):
    // the item is below the folder's new name here all the same. Not when
    // its folder is here again under the old name: that is another folder
    // (made again since, by either computer), and the move is of its item.
    const std::optional<QString> oldPlace = writableLocalPath(from);
    const bool oldFolderHere = oldPlace && existsOrIsLink(QFileInfo(*oldPlace).path());
    if (nowFrom == from && nowTo == to && m_dependencies.placeHere && !oldFolderHere) {
        nowFrom = m_dependencies.placeHere(from);
        nowTo = m_dependencies.placeHere(to);
    }
    if (nowFrom == from && nowTo == to)
        return std::nullopt;
    const std::optional<QString> source = writableLocalPath(nowFrom);
    const std::optional<QString> destination = writableLocalPath(nowTo);
    if (!source || !destination || !existsOrIsLink(*source) || existsOrIsLink(*destination))
        return std::nullopt;
    QV_LOG("%s moved here with its folder: the server's move to %s is made from %s", qPrintable(from), qPrintable(to),
           qPrintable(nowFrom));
    return MovedWithItsFolder{*source, *destination, nowTo};
}

void RemoteChangeApplier::settleMovedAway(const QString& source, const QString& from, const QString& destination,
                                          const QString& to) const
{
    QV_LOG("%s moved to %s on the server while both are here: the old place keeps only what is new here",
           qPrintable(from), qPrintable(to));
    bringEditsAlong(source, from, destination, to);
    removeTransferredAtOrBelow(source, from);
    if (existsOrIsLink(source))
        upload(source, from, true);
    // The cached tree may have put the new place together wrongly from moves
    // made in both orders. A new place that is neither here nor on the server
    // any more (moved on again later in the list) has nothing to bring.
    if (existsOrIsLink(destination) || isHeldOnServer(to))
        download(to, destination, true);
}

// An edit whose upload found its file moved away on the server waits for the
// list to tell where it went. Left at the old place, which is here again, it
// would seem as its last transfer left it where the edit kept the file's size
// and time, and go to the Trash: it goes to the new place and up from there,
// over the server's older version (which goes to the Trash here first).
// Where the new place holds an edit of this computer too, both stay and go up.
void RemoteChangeApplier::bringEditsAlong(const QString& source, const QString& from, const QString& destination,
                                          const QString& to) const
{
    if (!m_dependencies.editsAwaitingMove)
        return;
    for (const QString& waiting : m_dependencies.editsAwaitingMove(from)) {
        const QString below = waiting.mid(from.size());
        const QString edited = source + below;
        const QString target = destination + below;
        if (!isPlainFile(edited))
            continue;
        if (isPlainFile(target) && m_dependencies.asTransferred && m_dependencies.asTransferred(target))
            trash(target);
        if (existsOrIsLink(target) || !rename(edited, target)) {
            // It stays, no longer taken for what its last transfer left.
            if (m_dependencies.removedHere)
                m_dependencies.removedHere(edited);
            upload(edited, waiting, true);
            continue;
        }
        sendAwaitedEdit(waiting, target, to + below);
    }
}

void RemoteChangeApplier::removeTransferredAtOrBelow(const QString& localPath, const QString& remotePath) const
{
    const QFileInfo item(localPath);
    const bool held = isHeldOnServer(remotePath);
    if (item.isSymLink() || !item.isDir()) {
        if (!held && isPlainFile(localPath) && m_dependencies.asTransferred
            && m_dependencies.asTransferred(localPath))
            trash(localPath);
        return;
    }
    const QStringList names = QDir(localPath).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        removeTransferredAtOrBelow(localPath + u'/' + name, remotePath + u'/' + name);
    if (held)
        return;
    const platform::OwnWriteMarks::Guard marks(m_dependencies.ownWrites, {localPath},
                                               platform::OwnWriteMarks::Covers::WritesAndRemovals);
    // A folder that still holds something new stays.
    if (QDir().rmdir(localPath) && m_dependencies.removedHere)
        m_dependencies.removedHere(localPath);
}

void RemoteChangeApplier::makeFolder(const QString& localPath) const
{
    const platform::OwnWriteMarks::Guard marks(m_dependencies.ownWrites, {localPath});
    if (!QDir().mkpath(localPath))
        QV_LOG("Error in local update: the folder %s could not be made", qPrintable(localPath));
}
