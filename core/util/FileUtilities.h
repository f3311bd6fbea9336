#pragma once

#include "platform/error/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// File-level operations the transfer engine needs: folder sizes, file
// digests, gzip files, tar archives, librsync patches, unique temporary files,
// the host identifier and link time stamps. Free functions over paths; each
// is safe on any thread. Failures are results (false, empty), and the delta
// operations also give a platform::Error of QVRdiffErrorDomain.

// Errors of the delta and patch operations.
inline const QString QVRdiffErrorDomain = QStringLiteral("QVRdiffErrorDomain");
enum QVRdiffErrorCode {
    kQVRdiffCannotOpenFile = -1,      // the file to compute a delta for cannot be read
    kQVRdiffCannotLoadSignature = -4, // the signature bytes do not load
    kQVRdiffBasisMissing = -5,        // the file to patch does not exist
    kQVRdiffPatchIncomplete = -6,     // librsync failed, or the delta ended early
    kQVRdiffCannotStartPatch = -7,    // the output cannot be created, or the job not begun
};

// Total size in bytes of all regular files below a folder, recursively
// (links are not followed). 0 for a file, a missing path or an empty path.
quint64 sizeOfItemAtPath(const QString& path);

// The folder's immediate sub-folders as full paths, hidden ones skipped.
QStringList directoriesAtPath(const QString& folder);

// Sets the access and modification times of the item itself (a link is not
// followed) to the date, to the microsecond. False for an invalid date or a failure.
bool lutimesItemAtPath(const QString& path, const QDateTime& date);
// The same for the file a link leads to: the only way to reach, by a path,
// a file that has none but the one /proc gives its open handle.
bool utimesFileAtPath(const QString& path, const QDateTime& date);

// Digests of a file's contents as lower-case hex (32 and 40 digits);
// empty when the file is missing or cannot be read.
QString md5EncodeFileAtPath(const QString& path);
QString sha1EncodeFileAtPath(const QString& path);

// Decompresses x.gz into x (replacing it) and removes x.gz. Every member of
// a file of several (gzip files joined end to end) is read, as gzip -dc does.
// On any failure, a cut or corrupt file or output beyond maxOutputBytes
// (when not negative) included, x.gz stays and no partial x is left.
bool gunzipItemAtPath(const QString& path, qint64 maxOutputBytes = -1);

// gzip-compresses a file at level 9 into the destination (replacing it).
bool gzipItemAtPath(const QString& source, const QString& destination);

// Writes a pax (restricted) tar archive of the folder's contents, entry names
// relative to the folder. False when the archive cannot be written or any
// single item fails (the archive is still completed with the others).
bool tarArchiveAtPath(const QString& folder, const QString& archivePath);

// Extracts a tar or GNU tar archive into the folder (created when missing),
// with real folders and links. Entries with absolute names, ".." components,
// that would write through a link, or that are devices or pipes are refused
// and end with false.
bool untarArchiveAtPath(const QString& archivePath, const QString& folder);

// This computer's identifier: derived from the machine id with an
// application-specific hash (the machine id itself stays private), as
// upper-case 8-4-4-4-12 hex. The same on every run; empty when the machine
// has no id.
QString stringWithCurrentHostUUID();

// Full paths of the folder's immediate entries (hidden ones included) whose
// names match the POSIX extended regular expression anywhere.
QStringList filesExistAtPath(const QString& folder, const QString& pattern);

// Checks its inputs only and computes no delta: a signature that does not
// load gives kQVRdiffCannotLoadSignature, an unreadable file
// kQVRdiffCannotOpenFile. Always false; the block is never called.
using DeltaBlock = std::function<void(const QByteArray& deltaPart)>;
bool computeDeltaForFileAtPath(const QString& path, const QByteArray& signatureData,
                               const DeltaBlock& block, platform::Error* error);

// Applies a librsync delta to the basis file, writing the result to
// outputPath, which is replaced only by a complete result: on failure it is left
// as it was and nothing partial is left beside it. `error` (may be null) gets
// a QVRdiffErrorDomain code.
bool patchFileAtPath(const QString& basisPath, const QByteArray& deltaData,
                     const QString& outputPath, platform::Error* error);

// Creates and opens (read-write, mode 0600, exclusively) a unique file from a
// template whose first run of X characters is replaced; what follows the run
// is kept as the suffix. A template in the shared temporary folder is created
// in this user's private temporary folder instead (same prefix and suffix).
// The returned file owns the descriptor (its fileName() is empty: the path
// goes to *computedPath when given).
// nullptr on failure.
std::unique_ptr<QFile> fileHandleWithTempPath(const QString& templatePath,
                                              QString* computedPath = nullptr);
