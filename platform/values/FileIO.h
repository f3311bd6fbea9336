#pragma once

#include "platform/error/Error.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Whole-file reads and writes for files that other processes read and replace
// while we work on them.
namespace platform {

inline const QString kFileErrorDomain = QStringLiteral("platform.File");

enum FileErrorCode {
    kFileErrorCreate = 1, // a new file (or a lock file) could not be created
    kFileErrorWrite = 2,  // writing or flushing failed
    kFileErrorRename = 3, // the new file could not replace the target
    kFileErrorRead = 4,   // an existing file could not be read
    kFileErrorNotFound = 5,
};

// Replaces a file so that no reader ever sees it half written: the bytes go to
// a new file beside the target (created exclusively, with `mode` set before
// any byte is written), are flushed to disk, and the new file is renamed over
// the target. On failure the target is untouched and the new file removed.
// A link at the target's name is replaced by the file, not followed.
bool writeFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode, Error* error = nullptr);

// Reads an open file to its end and closes the descriptor, always. `path`
// only names the file in the error.
bool readToEndAndClose(int descriptor, const QString& path, QByteArray* bytes, Error* error = nullptr);

// The whole file. A missing file is kFileErrorNotFound, told apart by the
// open itself (asking first and opening after races with writers).
bool readWholeFile(const QString& path, QByteArray* bytes, Error* error = nullptr);

} // namespace platform
