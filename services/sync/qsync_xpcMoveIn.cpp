// Moving and copying local files into the file space. The item is copied
// into the uploading folder, tagged there with where it goes and where it
// came from, and uploaded from there; a move removes the original only once
// the server holds the item, also when the service was restarted in between
// (the staged item's tags say it was moved). A failed step stops the
// sequence and leaves the original as it was.
#include "services/sync/qsync_xpc.h"

#include "services/sync/UploadingItemAttributes.h"

#include "core/sync/QVLocalFiles.h"
#include "core/sync/QVSyncOperation.h"
#include "platform/log/Log.h"
#include "platform/paths/PathContainment.h"
#include "platform/xattr/ExtendedAttributes.h"

#include <QFileInfo>

#include <cstdio>

namespace {

const char* errorPrefix(bool move) { return move ? "Error moveItem" : "Error copyItem"; }

void printFailure(bool move, const QString& message)
{
    std::printf("%s %s\n", errorPrefix(move), qPrintable(message));
    std::fflush(stdout);
}

} // namespace

void qsync_xpc::copyLocalFile(const QString& path, const QString& remoteDestination)
{
    bringLocalFileIn(path, remoteDestination, BringIn::Copy);
}

void qsync_xpc::moveLocalFile(const QString& path, const QString& remoteDestination)
{
    bringLocalFileIn(path, remoteDestination, BringIn::Move);
}

void qsync_xpc::bringLocalFileIn(const QString& path, const QString& remoteDestination, BringIn kind)
{
    const bool move = kind == BringIn::Move;
    if (!platform::paths::isPlainAbsolutePath(remoteDestination)) {
        printFailure(move, QStringLiteral("the destination %1 is not a plain file-space path").arg(remoteDestination));
        return;
    }
    const QString name = QFileInfo(path).fileName();
    if (!QFileInfo(path).isAbsolute() || name.isEmpty() || !QVLocalFiles::itemExists(path)) {
        printFailure(move, QStringLiteral("there is no item at %1").arg(path));
        return;
    }
    // The copy and its tags are written unwatched; the folder is scanned below.
    pauseUploadingFSEvent();
    const QString staged = m_uploadingDir + u'/' + name;
    const bool stagedWell = stageLocalFile(path, staged, remoteDestination, kind);
    resumeUploadingFSEvent();
    if (!stagedWell)
        return;
    handleLocalChange(m_uploadingDir, false);
}

bool qsync_xpc::stageLocalFile(const QString& path, const QString& staged, const QString& remoteDestination,
                               BringIn kind)
{
    const bool move = kind == BringIn::Move;
    // An item of that name already waits: its tags must not be replaced.
    if (QVLocalFiles::itemExists(staged)) {
        printFailure(move, QStringLiteral("%1 already waits in the uploading folder").arg(staged));
        return false;
    }
    platform::Error error;
    if (!QVLocalFiles::copyItemAtPath(path, staged, &error)) {
        printFailure(move, error.description());
        QVLocalFiles::removeItemAtPath(staged);
        return false;
    }
    const auto origin = move ? UploadingItemAttributes::Origin::Moved : UploadingItemAttributes::Origin::Copied;
    error = UploadingItemAttributes::write(staged, remoteDestination, path, origin);
    if (!error)
        return true;
    // Without its tags the item could only be sent somewhere guessed.
    if (platform::ExtendedAttributes::isUnsupported(error))
        QV_LOG("The file system of the uploading folder keeps no user attributes: %s is not brought in",
               qPrintable(path));
    else
        QV_LOG("%s is not brought in: %s", qPrintable(path), qPrintable(error.description()));
    printFailure(move, error.description());
    QVLocalFiles::removeItemAtPath(staged);
    return false;
}

// A failed upload keeps the entry: the staged item waits for the next pass,
// and the original goes when that one succeeds.
void qsync_xpc::finishMoveIn(const QVSyncOperation& operation, bool succeeded)
{
    if (!succeeded || operation.type() != QVSyncOperation::kTypeSync
        || operation.direction() != QVSyncOperation::kDirectionUpload)
        return;
    QString original;
    {
        QMutexLocker lock(&m_mutex);
        original = m_movesIn.take(operation.path());
    }
    if (original.isEmpty())
        return;
    platform::Error error;
    if (QVLocalFiles::removeItemAtPath(original, &error))
        QV_LOG("Moved into the file space: %s", qPrintable(original));
    else
        QV_LOG("The original of a move stays: %s", qPrintable(error.description()));
}
