#pragma once

#include "platform/error/Error.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <memory>

class QFile;

// The local-disk side of the sync operations: item attributes in the
// snapshot's vocabulary (NSFileType, NSFileSize, NSFileModificationDate),
// removal, folder creation, and the confinement of paths that the server
// chose. Links are never followed: attributes describe the link itself and a
// removal removes the link, not its target. Stateless; safe on any thread.
class QVLocalFiles {
public:
    static inline const QString kErrorDomain = QStringLiteral("QVLocalFiles");

    // Empty (and *error set) when nothing is at the path.
    static QVariantMap attributesOfItemAtPath(const QString& path, platform::Error* error = nullptr);
    static bool itemExists(const QString& path);
    static bool isDirectory(const QVariantMap& attributes);
    static bool isSymbolicLink(const QVariantMap& attributes);

    // Removes a file, a link or a whole folder.
    static bool removeItemAtPath(const QString& path, platform::Error* error = nullptr);
    // Copies a file, a link (as a link) or a whole folder to a new path; an
    // existing destination is an error. After a failure part of the copy may
    // be there, for the caller to remove.
    static bool copyItemAtPath(const QString& from, const QString& to, platform::Error* error = nullptr);
    // Creates the folder and its missing parents.
    static bool createDirectoryAtPath(const QString& path, platform::Error* error = nullptr);
    static bool setModificationDate(const QString& path, const QDateTime& date, platform::Error* error = nullptr);

    // A new, empty, exclusive file beside the destination, where a download
    // collects its bytes before it replaces the destination in one rename.
    // Its name (".download_XXXXXX.crdownload") is one the snapshot engine
    // never lists. nullptr when it cannot be created.
    static std::unique_ptr<QFile> createDownloadFileBeside(const QString& destination, QString* filePath);
    // The file a download that makes a new file collects its bytes in: one
    // in the destination's folder without a name there (O_TMPFILE) until
    // replaceItemWithFile gives it the destination's. Unlike a named one, it
    // is made without taking the folder's lock, for which the downloads into
    // one folder otherwise queue; nothing lists it, and a download that fails
    // leaves nothing behind. A named one as above when something is at the
    // destination already (it is then replaced in one rename) or the file
    // system cannot make unnamed files. *filePath reaches the file either
    // way, an unnamed one only while the handle is open; *watchedPath is
    // where a watcher of the folder hears of the file's changes (the kernel
    // reports an unnamed file's under "#" and its inode number).
    static std::unique_ptr<QFile> createDownloadFileFor(const QString& destination, QString* filePath,
                                                        QString* watchedPath);
    // Whether the path reaches an unnamed file through its open handle.
    static bool isUnnamedFilePath(const QString& path);
    // Removes a named download file; an unnamed one goes with its handle.
    static void removeDownloadFile(const QString& path);
    // Where the open download file is now: a folder above it may have been
    // renamed while the bytes came, taking the file along. `opened` (the path
    // it was made at) when that cannot be told or the file was removed.
    static QString currentPathOf(const QFile& file, const QString& opened);
    // Removes the download files that a process killed mid-download left
    // anywhere below the folder (only files named exactly as above, never
    // through a link); run before any download of this process starts.
    // Answers how many went.
    static int removeLeftoverDownloadFiles(const QString& folder);
    // Renames the complete file over the destination (never removing the
    // destination first), giving it the destination's permissions, or the
    // user's default ones when there was none. A folder is never replaced.
    // An unnamed file (createDownloadFileFor) is linked at the destination,
    // which must still be free: what was made there meanwhile is not the
    // engine's to replace, and the file is not put in place (EEXIST), unless
    // it holds the very same bytes (another download of it ended first).
    static bool replaceItemWithFile(const QString& file, const QString& destination,
                                    platform::Error* error = nullptr);

    // True when writing at `path` stays below `root`: the path is absolute,
    // lies at or below the root, has no "", "." or ".." component and no NUL,
    // and no existing folder between the root and the path is a link (which
    // could lead the write out of the root).
    static bool isConfinedBelow(const QString& root, const QString& path);
};
