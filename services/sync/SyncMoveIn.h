#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QVSyncOperation;

// Moving and copying local files into the file space, through the service's
// uploading folder. The item is copied there, tagged with where it goes and
// where it came from, and uploaded from there; a move removes the original
// only once the server holds the item, also when the service was restarted in
// between (the staged item's tags say it was moved), and only when the
// original is still as it was copied: what the user changed there since is
// not on the server. A failed step stops the sequence and leaves the original
// as it was. What the uploading folder holds goes once it is on the server.
//
// Thread-safe: the bus calls come on the main thread, the ends of uploads on
// the engine's threads.
class SyncMoveIn {
public:
    struct Hooks {
        // The copy and its tags are written while the folder is not watched.
        std::function<void()> pauseWatching;
        std::function<void()> resumeWatching;
        // The folder has new items: their uploads are made and scheduled.
        std::function<void()> scanFolder;
    };

    SyncMoveIn(QString uploadingFolder, Hooks hooks);

    const QString& uploadingFolder() const { return m_uploadingFolder; }

    void copyLocalFile(const QString& path, const QString& remoteDestination);
    void moveLocalFile(const QString& path, const QString& remoteDestination);

    // The uploads of the tagged items of `folder` (the uploading folder or one
    // below it), each to the destination it carries; items `isExcluded` names
    // are left alone. The original of a moved item is remembered here before
    // its upload is made, so that the upload's end always finds it.
    std::vector<std::shared_ptr<QVSyncOperation>> uploadsOfFolder(
        const QString& folder, const std::function<bool(const QString& name)>& isExcluded);

    // After an upload ended: the original of a move goes once the server holds
    // its copy. A failed upload keeps the entry: the staged item waits for the
    // next pass, and the original goes when that one succeeds. Runs before the
    // staged item is removed, which the comparison with the original needs.
    void finishMoveIn(const QVSyncOperation& operation, bool succeeded);
    // After a successful upload: a staged item that asked for it leaves the uploading folder.
    void removeAfterUpload(const QVSyncOperation& operation);

private:
    enum class BringIn { Copy, Move };
    void bringLocalFileIn(const QString& path, const QString& remoteDestination, BringIn kind);
    bool stageLocalFile(const QString& path, const QString& staged, const QString& remoteDestination, BringIn kind);

    const QString m_uploadingFolder;
    const Hooks m_hooks;
    QMutex m_mutex;
    // Staged path -> the original that goes once the staged item is uploaded.
    QHash<QString, QString> m_movesIn;   // guarded by m_mutex
};
