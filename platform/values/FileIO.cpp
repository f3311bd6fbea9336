/*
 * Reads whole files, and replaces files so that a reader finds the old content or the new, not a
 * mixture. Writing goes through a temporary file in the same folder: set the mode, write, flush,
 * close, then rename over the target and flush the folder. Failures return false through fail(),
 * which fills in the caller's Error when there is one.
 */
#include "platform/values/FileIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// mkostemp() needs the six X at the very end and overwrites them in place.
constexpr char kTemporaryMarker[] = ".tmp-XXXXXX";

constexpr qsizetype kReadBlock = 64 * 1024;

bool fail(Error* error, FileErrorCode code, const QString& what, const QString& path, int errorNumber)
{
    if (error) {
        *error = Error(kFileErrorDomain, code,
                       QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errorNumber))));
    }
    return false;
}

// write() may take fewer bytes than asked: of 10 it may take 4, and the next round offers the
// other 6. Empty input succeeds without a write.
bool writeAll(int descriptor, const QByteArray& bytes)
{
    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, next, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        next += written;
        left -= written;
    }
    return true;
}

// Makes the rename itself durable; a failure here loses nothing already
// visible, so it is not reported.
void syncFolder(const QByteArray& folder)
{
    const int descriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode, Error* error)
{
    const QFileInfo target(path);
    const QByteArray finalName = QFile::encodeName(target.absoluteFilePath());
    // Hidden, beside the target, so that the rename stays on one file system.
    QByteArray temporaryName = QFile::encodeName(target.absolutePath() + QStringLiteral("/.")
                                                 + target.fileName() + QLatin1String(kTemporaryMarker));
    // For a target /a/b.plist the file is /a/.b.plist.tmp- followed by six generated characters.
    const int descriptor = ::mkostemp(temporaryName.data(), O_CLOEXEC);
    if (descriptor < 0)
        return fail(error, kFileErrorCreate, QStringLiteral("cannot create a file beside"), path, errno);

    // mkostemp() gives access to the owner only, so the wanted mode is set explicitly, unaffected
    // by the umask. fsync() must come before the rename, or a crash could leave the final name on
    // incomplete data.
    const bool written = ::fchmod(descriptor, mode) == 0 && writeAll(descriptor, bytes) && ::fsync(descriptor) == 0;
    // Saved here because close() may change errno.
    const int writeErrno = errno;
    const bool closed = ::close(descriptor) == 0;
    const int closeErrno = errno;
    if (!written || !closed) {
        ::unlink(temporaryName.constData());
        return fail(error, kFileErrorWrite, QStringLiteral("cannot write"), path, written ? closeErrno : writeErrno);
    }
    if (::rename(temporaryName.constData(), finalName.constData()) != 0) {
        const int renameErrno = errno;
        ::unlink(temporaryName.constData());
        return fail(error, kFileErrorRename, QStringLiteral("cannot replace"), path, renameErrno);
    }
    syncFolder(QFile::encodeName(target.absolutePath()));
    return true;
}

// Takes over the descriptor and closes it on success and failure alike.
bool readToEndAndClose(int descriptor, const QString& path, QByteArray* bytes, Error* error)
{
    bytes->clear();
    for (;;) {
        const qsizetype used = bytes->size();
        // Grows by a block and is then cut back to what was read: 100000 bytes can arrive as 65536
        // and 34464. Only a read of 0 means the end; a short one does not.
        bytes->resize(used + kReadBlock);
        const ssize_t count = ::read(descriptor, bytes->data() + used, static_cast<size_t>(kReadBlock));
        if (count < 0 && errno == EINTR) {
            bytes->resize(used);
            continue;
        }
        bytes->resize(used + std::max<ssize_t>(count, 0));
        if (count == 0)
            break;
        if (count < 0) {
            const int readErrno = errno;
            ::close(descriptor);
            // On failure the caller gets no partial content.
            bytes->clear();
            return fail(error, kFileErrorRead, QStringLiteral("cannot read"), path, readErrno);
        }
    }
    ::close(descriptor);
    return true;
}

bool readWholeFile(const QString& path, QByteArray* bytes, Error* error)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        const int openErrno = errno;
        bytes->clear();
        // Has a code of its own, so that a caller can tell a missing file from one that cannot be
        // opened.
        if (openErrno == ENOENT)
            return fail(error, kFileErrorNotFound, QStringLiteral("no file"), path, openErrno);
        return fail(error, kFileErrorRead, QStringLiteral("cannot open"), path, openErrno);
    }
    return readToEndAndClose(descriptor, path, bytes, error);
}

} // namespace platform
