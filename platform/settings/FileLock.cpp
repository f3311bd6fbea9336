/*
 * Takes a blocking exclusive flock() in the constructor and gives it up in the destructor. Failure
 * leaves the descriptor at -1 and fills in the error, so callers must check isLocked() before
 * relying on the lock.
 */
#include "platform/settings/FileLock.h"

#include "platform/values/FileIO.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr mode_t kLockFileMode = 0600;

Error lockError(const QString& path, int errorNumber)
{
    return Error(kFileErrorDomain, kFileErrorCreate,
                 QStringLiteral("cannot lock %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errorNumber))));
}

} // namespace

FileLock::FileLock(const QString& lockFilePath)
{
    const QByteArray name = QFile::encodeName(lockFilePath);
    // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and holding the
    // lock on; O_NOFOLLOW makes the open fail if the name is a symbolic link.
    const int descriptor = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kLockFileMode);
    if (descriptor < 0) {
        m_error = lockError(lockFilePath, errno);
        return;
    }
    int result = 0;
    // A signal can interrupt the wait without the lock being taken, so EINTR tries again.
    do {
        result = ::flock(descriptor, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // errno is read before close(), which may change it.
        m_error = lockError(lockFilePath, errno);
        ::close(descriptor);
        return;
    }
    m_descriptor = descriptor;
}

FileLock::~FileLock()
{
    // Closing the descriptor releases the lock.
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

} // namespace platform
