#pragma once

#include "platform/error/Error.h"

#include <QString>

namespace platform {

// An exclusive lock on a lock file, held for the lifetime of the object.
//
// flock() on a descriptor of our own: the lock belongs to this open file, so it
// excludes other processes and also other FileLock objects of this process,
// on any thread. The kernel drops it when the holder exits or crashes, so a
// waiter waits only as long as the current holder's short critical section;
// that is why the wait has no time limit of its own. The lock file itself is
// created (mode 0600) when missing and never removed, since removing it would
// let two holders lock two different files.
class FileLock {
public:
    explicit FileLock(const QString& lockFilePath);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool isLocked() const { return m_descriptor >= 0; }
    // Why the lock could not be taken, when it could not.
    const Error& error() const { return m_error; }

private:
    int m_descriptor = -1;
    Error m_error;
};

} // namespace platform
